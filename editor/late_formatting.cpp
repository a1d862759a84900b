#include "editor/late_formatting.h"

#include <glibmm/main.h>

#include <chrono>

#include "toolkit/guarded_callback.h"

namespace ostrivel {
namespace {

// Just above the priority at which a text view lays out its lines out of sight
// (GDK_PRIORITY_REDRAW + 5), below its redrawing.
constexpr int kStepPriority = GDK_PRIORITY_REDRAW + 4;
constexpr auto kStepTime = std::chrono::milliseconds(8);
constexpr int kRangesBetweenClockReads = 64;

}  // namespace

Glib::RefPtr<Gtk::TextTag> StyleTags::For(int style) const {
  if (style == kRawByteStyle) return raw_byte;
  if (style == kCharWrapStyle) return char_wrap;
  if (style == kSoftBreakStyle) return soft_break;
  if (style >= 0 && static_cast<std::size_t>(style) < formats.size()) return formats[static_cast<std::size_t>(style)];
  return {};
}

LateFormatting::LateFormatting(Glib::RefPtr<Gtk::TextBuffer> buffer, StyleTags tags, PendingRanges ranges)
    : buffer_(std::move(buffer)), tags_(std::move(tags)), ranges_(std::move(ranges)) {
  handlers_[0] = g_signal_connect_after(buffer_->gobj(), "insert-text", G_CALLBACK(Guarded<&LateFormatting::OnInsert>), this);
  // Before the erase, while its iterators still tell what goes.
  handlers_[1] = g_signal_connect(buffer_->gobj(), "delete-range", G_CALLBACK(Guarded<&LateFormatting::OnDelete>), this);
}

void LateFormatting::Start() {
  if (buffer_ && !step_.connected())
    step_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &LateFormatting::Step), kStepPriority);
}

LateFormatting::~LateFormatting() {
  step_.disconnect();
  End();
}

void LateFormatting::OnInsert(GtkTextBuffer*, GtkTextIter* end, gchar* text, gint length, gpointer self) {
  // After the insert the iterator stands at the end of the new text.
  const auto count = static_cast<int>(g_utf8_strlen(text, length));
  static_cast<LateFormatting*>(self)->ranges_.Inserted(gtk_text_iter_get_offset(end) - count, count);
}

void LateFormatting::OnDelete(GtkTextBuffer*, GtkTextIter* start, GtkTextIter* end, gpointer self) {
  int from = gtk_text_iter_get_offset(start), to = gtk_text_iter_get_offset(end);
  if (from > to) std::swap(from, to);
  static_cast<LateFormatting*>(self)->ranges_.Erased(from, to);
}

void LateFormatting::Apply(const StyledRange& range) {
  const auto tag = tags_.For(range.style);
  if (!tag) return;
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_offset(buffer_->gobj(), &start, range.start);
  end = start;
  gtk_text_iter_forward_chars(&end, range.end - range.start);
  gtk_text_buffer_apply_tag(buffer_->gobj(), tag->gobj(), &start, &end);
}

bool LateFormatting::Step() {
  if (!buffer_) return false;
  const auto deadline = std::chrono::steady_clock::now() + kStepTime;
  for (int count = 1;; ++count) {
    const auto range = ranges_.Take();
    if (!range) {
      End();
      return false;
    }
    Apply(*range);
    if (count % kRangesBetweenClockReads == 0 && std::chrono::steady_clock::now() >= deadline) return true;
  }
}

// Lets go of the buffer; the step, when it is the caller, ends by returning false.
void LateFormatting::End() {
  if (!buffer_) return;
  for (gulong handler : handlers_)
    if (handler) g_signal_handler_disconnect(buffer_->gobj(), handler);
  buffer_.reset();
  tags_ = StyleTags{};
}

}  // namespace ostrivel
