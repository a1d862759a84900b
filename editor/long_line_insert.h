// Text with very long lines, or a great deal of it, inserted by the user (a paste, a
// middle-click paste, a drop) goes into the editor as an opened document does: the toolkit
// lays out a paragraph as one whole at every change in it, so a line of megabytes put in as
// it is would hold the window for many seconds and hundreds of megabytes. Instead the text
// with the insert made in it is filled into a buffer of its own in steps, with the hidden
// line breaks of an Open, the same progress window after a second and its cancel; the text
// as it was before is the one step Ctrl+Z goes back to. GUI thread only.
//
// Formatting of a document's own (an opened RTF) does not come along into the new text.
#pragma once

#include <gtkmm/textbuffer.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace ostrivel {

class EditorPane;

class LongLineInserts {
 public:
  // Takes over the editor's big inserts; `parent` (may be null) is the window the progress
  // window belongs to. Both must outlive this object.
  LongLineInserts(EditorPane& editor, Gtk::Window* parent);
  ~LongLineInserts();
  LongLineInserts(const LongLineInserts&) = delete;
  LongLineInserts& operator=(const LongLineInserts&) = delete;

  // Whether inserting `utf8` as it is would be slow: it has a line longer than the editor
  // shows unbroken (kSoftBreakChars), or it is this many bytes or more.
  static bool IsBig(std::string_view utf8);
  static constexpr std::size_t kBigInsertBytes = 4u << 20;

  struct Job;  // an insert being filled

 private:
  bool Take(const Gtk::TextIter& at, std::string_view text);
  void Ended(const std::shared_ptr<Job>& job, bool shown);
  void FollowShownBuffer();

  EditorPane& editor_;
  Gtk::Window* parent_;
  std::shared_ptr<Job> job_;  // the insert being filled, if any
  int user_action_depth_ = 0;
  bool deleted_in_action_ = false;  // the user action under way has deleted text (a paste over a selection)
  bool deleted_undoable_ = false;   // ... little enough, and no hidden line break, to be put back with the paste
  bool deleted_plain_ = false;      // ... with no hidden line break: its own undo gives it back as it was
  static constexpr int kUndoableDeletionChars = 64 * 1024;
  std::vector<sigc::connection> buffer_connections_;
  sigc::connection buffer_changed_;
  sigc::connection scroll_later_;  // to the end of an insert, once the lines are laid out
};

}  // namespace ostrivel
