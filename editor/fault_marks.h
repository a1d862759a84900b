// The faults of the tested source marked where they stand in the editor: each faulty tag is
// underlined with a wavy line, and its text shows as the tooltip over it. A mark goes when its
// line is edited (the fault may be mended), when another document is shown, and at the next
// test, which brings marks of its own.
#pragma once

#include <gtkmm/textbuffer.h>

#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "sourcecheck/source_fault.h"

namespace ostrivel {

class EditorPane;

class FaultMarks {
 public:
  explicit FaultMarks(EditorPane& editor);
  ~FaultMarks();
  FaultMarks(const FaultMarks&) = delete;
  FaultMarks& operator=(const FaultMarks&) = delete;

  // Marks `faults` in the buffer shown now (its offsets are that text's), in place of the marks
  // there were.
  void Show(const std::vector<SourceFault>& faults);
  void Clear();

  // The marks standing, for tests.
  std::size_t Count() const { return marks_.size(); }
  // The text of the mark at a character offset of the shown text; empty where there is none.
  std::string TextAt(int offset) const;

 private:
  struct Mark {
    Glib::RefPtr<Gtk::TextMark> begin, end;
    std::string text;
  };

  Glib::RefPtr<Gtk::TextTag> Tag();
  void Unmark(const Mark& mark);
  void DropMarksOnLines(int first_line, int last_line);
  bool OnQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);

  EditorPane& editor_;
  Glib::RefPtr<Gtk::TextBuffer> buffer_;  // where the marks stand
  std::vector<Mark> marks_;
  std::vector<sigc::connection> buffer_connections_;
  std::vector<sigc::connection> connections_;
};

}  // namespace ostrivel
