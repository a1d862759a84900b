/*
 * Underlines source faults in the editor's shown buffer with one shared tag and gives each fault's
 * text as a tooltip over it. Show first clears the earlier marks, then binds to the buffer shown
 * at that moment and keeps a pair of text marks per fault, so each range follows later edits.
 * Insert and erase handlers on that buffer then unmark every fault on the lines an edit touched.
 * Clear disconnects those handlers, removes the tag and marks, and forgets the buffer; it also
 * runs when the view's buffer changes and on destruction.
 */
#include "editor/fault_marks.h"

#include <gtkmm/textview.h>
#include <gtkmm/tooltip.h>

#include <algorithm>

#include "editor/editor_pane.h"

namespace ostrivel {
namespace {

constexpr const char* kTagName = "ostrivel-source-fault";

}  // namespace

FaultMarks::FaultMarks(EditorPane& editor) : editor_(editor) {
  editor_.view().set_has_tooltip(true);
  connections_.push_back(
      editor_.view().signal_query_tooltip().connect(sigc::mem_fun(*this, &FaultMarks::OnQueryTooltip), false));
  // Another document shown (an Open, an undo across one): its text is not the one checked.
  connections_.push_back(editor_.view().property_buffer().signal_changed().connect([this] { Clear(); }));
}

FaultMarks::~FaultMarks() {
  for (auto& connection : connections_) connection.disconnect();
  Clear();
}

Glib::RefPtr<Gtk::TextTag> FaultMarks::Tag() {
  // Looked up by name, so each buffer's tag table gets the tag once and Unmark finds the same one.
  Glib::RefPtr<Gtk::TextTag> tag = buffer_->get_tag_table()->lookup(kTagName);
  if (tag) return tag;
  tag = Gtk::TextTag::create(kTagName);
  tag->property_underline() = Pango::UNDERLINE_ERROR;
  Gdk::RGBA red;
  red.set_rgba(0.85, 0.1, 0.1);
  tag->property_underline_rgba() = red;
  buffer_->get_tag_table()->add(tag);
  return tag;
}

void FaultMarks::Show(const std::vector<SourceFault>& faults) {
  Clear();
  if (faults.empty()) return;
  buffer_ = editor_.buffer();
  const int chars = buffer_->get_char_count();
  const Glib::RefPtr<Gtk::TextTag> tag = Tag();
  for (const SourceFault& fault : faults) {
    // Offsets are clamped to the text; a fault with begin 10 and end 10 still covers one
    // character, [10, 11), and one starting at or past the end becomes empty and is skipped.
    const int begin = static_cast<int>(std::min<std::size_t>(fault.begin, chars));
    const int end = static_cast<int>(std::min<std::size_t>(std::max(fault.end, fault.begin + 1), chars));
    if (begin >= end) continue;
    const Gtk::TextIter from = buffer_->get_iter_at_offset(begin), to = buffer_->get_iter_at_offset(end);
    // The begin mark keeps left gravity and the end mark right gravity, so text typed at either
    // edge lands inside the range.
    Mark mark{buffer_->create_mark(from, /*left_gravity=*/true), buffer_->create_mark(to, /*left_gravity=*/false),
              fault.text};
    buffer_->apply_tag(tag, from, to);
    marks_.push_back(std::move(mark));
  }
  // An edit on a marked line takes that line's marks away: the fault there may be mended.
  buffer_connections_.push_back(buffer_->signal_insert().connect(
      [this](const Gtk::TextIter& end, const Glib::ustring& text, int) {
        // The handler runs after the insert, so `end` is past the new text; ustring::size counts
        // characters, as backward_chars does.
        const int inserted = static_cast<int>(text.size());
        Gtk::TextIter start = end;
        start.backward_chars(inserted);
        DropMarksOnLines(start.get_line(), end.get_line());
      },
      /*after=*/true));
  buffer_connections_.push_back(buffer_->signal_erase().connect(
      [this](const Gtk::TextIter& start, const Gtk::TextIter&) { DropMarksOnLines(start.get_line(), start.get_line()); },
      /*after=*/true));
}

void FaultMarks::Unmark(const Mark& mark) {
  // A mark already deleted from the buffer is skipped.
  if (mark.begin->get_deleted() || mark.end->get_deleted()) return;
  const Gtk::TextIter from = buffer_->get_iter_at_mark(mark.begin), to = buffer_->get_iter_at_mark(mark.end);
  if (from < to) buffer_->remove_tag(Tag(), from, to);
  buffer_->delete_mark(mark.begin);
  buffer_->delete_mark(mark.end);
}

void FaultMarks::Clear() {
  for (auto& connection : buffer_connections_) connection.disconnect();
  buffer_connections_.clear();
  // buffer_ is null when Show never ran or got no faults.
  if (buffer_)
    for (const Mark& mark : marks_) Unmark(mark);
  marks_.clear();
  buffer_.reset();
}

void FaultMarks::DropMarksOnLines(int first_line, int last_line) {
  std::vector<Mark> kept;
  for (Mark& mark : marks_) {
    const int begin_line = buffer_->get_iter_at_mark(mark.begin).get_line();
    const int end_line = buffer_->get_iter_at_mark(mark.end).get_line();
    if (end_line < first_line || begin_line > last_line)
      kept.push_back(std::move(mark));
    else
      Unmark(mark);
  }
  marks_ = std::move(kept);
}

std::string FaultMarks::TextAt(int offset) const {
  // Marks of a buffer no longer shown give no text.
  if (!buffer_ || buffer_ != editor_.buffer()) return {};
  for (const Mark& mark : marks_) {
    const int begin = buffer_->get_iter_at_mark(mark.begin).get_offset();
    const int end = buffer_->get_iter_at_mark(mark.end).get_offset();
    if (offset >= begin && offset < end) return mark.text;
  }
  return {};
}

bool FaultMarks::OnQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  if (marks_.empty()) return false;
  Gtk::TextIter at;
  if (keyboard) {
    at = editor_.buffer()->get_insert()->get_iter();
  } else {
    int buffer_x = 0, buffer_y = 0;
    // Pointer coordinates are in widget space and must be turned into buffer space to account for
    // scrolling.
    editor_.view().window_to_buffer_coords(Gtk::TEXT_WINDOW_WIDGET, x, y, buffer_x, buffer_y);
    editor_.view().get_iter_at_location(at, buffer_x, buffer_y);
  }
  const std::string text = TextAt(at.get_offset());
  if (text.empty()) return false;
  tooltip->set_text(text);
  return true;
}

}  // namespace ostrivel
