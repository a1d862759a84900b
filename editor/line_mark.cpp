/*
 * Tints a stretch of lines with one named tag, and takes the tint away after kShownMs or when
 * Clear is called. Two marks follow the stretch through edits, so Clear removes the tag from where
 * the text now is.
 */
#include "editor/line_mark.h"

#include <glibmm/main.h>

namespace ostrivel {
namespace {

constexpr const char* kTagName = "ostrivel-line-mark";

Glib::RefPtr<Gtk::TextTag> MarkTag(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
  const auto table = buffer->get_tag_table();
  // Each tag table gets the tag once; later calls find it by name.
  Glib::RefPtr<Gtk::TextTag> tag = table->lookup(kTagName);
  if (!tag) {
    tag = buffer->create_tag(kTagName);
    // The whole width of the line, as far as the text is wrapped.
    tag->property_paragraph_background() = LineMark::kColour;
  }
  return tag;
}

}  // namespace

LineMark::~LineMark() { Clear(); }

void LineMark::Show(const Glib::RefPtr<Gtk::TextBuffer>& buffer, const Gtk::TextIter& start, const Gtk::TextIter& end) {
  Clear();
  buffer_ = buffer;
  buffer_->apply_tag(MarkTag(buffer_), start, end);
  // Left gravity at the start and right gravity at the end keep text typed at either edge inside
  // the marks.
  start_ = buffer_->create_mark(start, /*left_gravity=*/true);
  end_ = buffer_->create_mark(end, /*left_gravity=*/false);
  fade_ = Glib::signal_timeout().connect(
      [this] {
        Clear();
        // False ends the timeout after its single run.
        return false;
      },
      kShownMs);
}

void LineMark::Clear() {
  fade_.disconnect();
  if (!buffer_) return;
  if (const auto tag = buffer_->get_tag_table()->lookup(kTagName))
    buffer_->remove_tag(tag, start_->get_iter(), end_->get_iter());
  buffer_->delete_mark(start_);
  buffer_->delete_mark(end_);
  start_.reset();
  end_.reset();
  buffer_.reset();
}

}  // namespace ostrivel
