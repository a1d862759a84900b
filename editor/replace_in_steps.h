// Replacing every match of a long text without holding the window.
//
// The new text is built into a buffer of its own, a slice per main-loop step: the text between
// the matches is copied over with the document's own tags (formatting, protection, hidden line
// breaks), the replacements go in between. The shown text is not touched meanwhile, so F7
// tests it as it is, a cancel leaves it exactly as it was, and the finished text is shown the
// way an Open shows a document: Ctrl+Z swaps the old buffer back in at once (one step, whatever
// the number of matches) and Ctrl+Shift+Z the new one, with no action replayed one by one.
//
// The user's own changes win: any change to the shown text (typing, a drop, an undo) or another
// buffer shown (an Open) gives the replacement up, so no edit is ever lost or applied to a text
// that no longer matches what was searched. After about a second the progress window of an
// Open shows how far it is and offers 取消 (Escape, closing it). GUI thread only.
#pragma once

#include <gtk/gtk.h>
#include <gtkmm/textbuffer.h>
#include <gtkmm/window.h>
#include <sigc++/connection.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/search_across_breaks.h"

namespace ostrivel {

class EditorPane;
class OpenProgressWindow;

// Whether the user may change [start, end): protected text of an RTF document may not be
// changed by the user, by a replacement neither.
bool RangeEditable(GtkTextView* view, const GtkTextIter& start, const GtkTextIter& end);

// The flags of GtkSourceView's plain-text search, which the find bar's search context uses.
GtkTextSearchFlags ToolkitSearchFlags(bool case_sensitive);

// What is searched for and what replaces it, matched as the find bar's search context matches
// (GtkSourceView's plain-text search: visible text only, case as set, word boundaries as set);
// in a text with the editor's hidden line breaks, as the bar matches there, across them
// (search_across_breaks.h).
struct ReplaceRequest {
  std::string search;       // UTF-8, not empty
  std::string replacement;  // UTF-8
  bool case_sensitive = false;
  bool at_word_boundaries = false;
};

class ReplaceInSteps {
 public:
  // Starts at once in the editor's shown buffer. `done` runs on the GUI thread when the
  // replacement has ended: true when the new text is shown. It may destroy this object only
  // later (from another main-loop callback). Not called when the object is destroyed first,
  // which gives the replacement up. `parent` (may be null) owns the progress window.
  // `slice_chars` is for tests that need many slices of a small text.
  ReplaceInSteps(EditorPane& editor, Gtk::Window* parent, ReplaceRequest request, std::function<void(bool)> done,
                 int slice_chars = kSliceChars);
  ~ReplaceInSteps();
  ReplaceInSteps(const ReplaceInSteps&) = delete;
  ReplaceInSteps& operator=(const ReplaceInSteps&) = delete;

  // Leaves the shown text as it is; `done(false)` follows at once.
  void Cancel() { End(false); }
  bool Running() const { return running_; }
  int Replaced() const { return replaced_; }
  // How much of the shown text has been gone through, from 0 to 1.
  double Progress() const { return total_ > 0 ? static_cast<double>(from_) / total_ : 1.0; }
  // Brings the progress window (when it shows) to the front.
  void PresentProgress();

  // Characters of the shown text looked at in one slice; a step takes slices until its time is up.
  static constexpr int kSliceChars = 16 * 1024;

 private:
  struct Match {
    int start, end;                  // in the shown text
    int new_start, new_end;          // of the replacement in the new text
    // The hidden line breaks inside the match (their offsets in the shown text) stay, just after
    // its replacement, as a replacement in place leaves them; the text after the match follows.
    std::vector<int> hidden = {};
    int new_after = 0;
  };
  bool Step();
  void Slice();
  bool FindNext(GtkTextIter from, const GtkTextIter& limit, GtkTextIter* start, GtkTextIter* end) const;
  void FindAcrossBreaks(int from, int to);
  void CopyTags(int from, int to, int new_from);
  int NewOffsetAfter(std::vector<Match>::const_iterator next, int offset, int new_from) const;
  int NewOffsetOfStart(int offset, int new_from) const;
  int NewOffsetOfEnd(int offset, int new_from) const;
  int NewOffsetOfPlace(int offset, int new_from) const;
  static int HiddenBefore(const Match& match, int offset);
  void ShowProgress();
  void End(bool show);

  EditorPane& editor_;
  Gtk::Window* parent_;
  ReplaceRequest request_;
  GtkTextSearchFlags flags_;
  std::optional<SearchText> across_breaks_;  // for a text with hidden line breaks
  int replacement_chars_;
  int overhang_;  // how far a match may reach past the end of a slice's search
  int slice_chars_;
  std::function<void(bool)> done_;
  Glib::RefPtr<Gtk::TextBuffer> source_;  // the shown text, read only
  Glib::RefPtr<Gtk::TextBuffer> target_;  // the new text
  std::vector<std::pair<GtkTextTag*, Glib::RefPtr<Gtk::TextTag>>> tags_;  // the source's and their copies
  int total_;                      // characters of the shown text
  int from_ = 0;                   // where the next slice starts in it
  std::optional<Match> last_;      // the previous slice's last match
  std::vector<Match> matches_;     // of the slice being copied
  int cursor_, top_;               // in the shown text
  std::optional<int> new_cursor_, new_top_;
  int replaced_ = 0;
  bool running_ = true;
  bool waiting_ = false;  // for formatting of an opened document still being applied
  std::chrono::steady_clock::time_point started_;
  gulong changed_handler_ = 0;
  sigc::connection buffer_switch_;
  sigc::connection step_;
  sigc::connection progress_timer_;
  sigc::connection cancel_idle_;
  std::unique_ptr<OpenProgressWindow> window_;
};

}  // namespace ostrivel
