#include "editor/document_fill.h"

#include <gtksourceview/gtksource.h>

#include "editor/document_tags.h"
#include "editor/syntax_colours.h"
#include "editor/text_colour.h"

namespace ostrivel {
namespace {

// Song-style faces ("宋体" where it is installed) for a text tag, as a Pango family list.
constexpr const char* kPangoFontFamilies =
    "宋体,SimSun,NSimSun,Noto Serif CJK SC,Source Han Serif SC,AR PL UMing CN,AR PL SungtiL GB,serif";

// A format's tag. Over a document's base format (which lies under the whole text with the
// lowest priority), a tag sets explicitly what differs from it, normal weight included.
Glib::RefPtr<Gtk::TextTag> FormatTag(const RtfCharFormat& format, const std::optional<RtfCharFormat>& base) {
  auto tag = Gtk::TextTag::create();
  if (!format.font_family.empty())
    tag->property_family() = format.font_family;
  else if (base && !base->font_family.empty())
    tag->property_family() = kPangoFontFamilies;
  tag->property_size_points() = format.size_half_points / 2.0;
  if (format.bold || (base && base->bold)) tag->property_weight() = format.bold ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL;
  if (format.italic || (base && base->italic)) tag->property_style() = format.italic ? Pango::STYLE_ITALIC : Pango::STYLE_NORMAL;
  if (format.underline || (base && base->underline))
    tag->property_underline() = format.underline ? Pango::UNDERLINE_SINGLE : Pango::UNDERLINE_NONE;
  if (format.strike || (base && base->strike)) tag->property_strikethrough() = format.strike;
  if (format.color) tag->property_foreground() = CssColor(*format.color);
  if (format.background) tag->property_background() = CssColor(*format.background);
  if (format.is_protected) tag->property_editable() = false;
  return tag;
}

}  // namespace

DocumentFill::DocumentFill(Glib::RefPtr<Gtk::TextBuffer> buffer, Gtk::WrapMode view_wrap) : buffer_(std::move(buffer)) {
  // Bytes that were not text when loaded are shown highlighted, so the user sees that the
  // file holds something unusual there; they are written back unchanged.
  tags_.raw_byte = buffer_->create_tag("raw-byte");
  tags_.raw_byte->property_background() = "#ffd75f";
  tags_.raw_byte->property_foreground() = "#a00000";
  // Only a view that wraps at words needs paragraphs with endless words wrapped at characters.
  tags_.char_wrap = buffer_->create_tag("char-wrap");
  if (view_wrap == Gtk::WRAP_WORD || view_wrap == Gtk::WRAP_WORD_CHAR) tags_.char_wrap->property_wrap_mode() = Gtk::WRAP_CHAR;
  tags_.soft_break = buffer_->create_tag("soft-break");
  tags_.soft_break->property_invisible() = true;
  for (const auto& tag : {tags_.raw_byte, tags_.char_wrap, tags_.soft_break}) MarkDocumentTag(tag->gobj());
  // Filling a buffer nobody has seen is no user action: the step to undo is the whole fill.
  gtk_source_buffer_begin_not_undoable_action(GTK_SOURCE_BUFFER(buffer_->gobj()));
}

// Hidden line breaks change what the text reads as, protection what may be edited, and
// wrapping at characters keeps endless words from costing the layout dearly: those are
// never left for later.
bool DocumentFill::LooksOnly(int style) const {
  if (style == kRawByteStyle) return true;
  return style >= 0 && static_cast<std::size_t>(style) < protected_formats_.size() &&
         !protected_formats_[static_cast<std::size_t>(style)];
}

// The offset from which look-only ranges wait: the start of line kEagerLines, once the
// fill has got that far (a piece starting at `piece_start` is being appended).
int DocumentFill::EagerEnd(const DocumentPiece& piece, int piece_start) {
  if (eager_end_) return *eager_end_;
  int chars = 0;
  for (const char c : piece.utf8) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    if (c == '\n' && ++lines_filled_ == kEagerLines) {
      eager_end_ = piece_start + chars;
      return *eager_end_;
    }
  }
  return piece_start + piece.chars;
}

// The whole piece goes in at once, then the tags of its ranges. Tagging splits the text's
// segments in a line, at a cost growing with the segments the line has: the pieces hold at
// most kMaxRangesPerLine ranges in a line, and lines of at most kSoftBreakChars characters.
void DocumentFill::Append(const DocumentPiece& piece) {
  if (piece.encoding) encoding_ = *piece.encoding;
  auto table = buffer_->get_tag_table();
  for (const RtfCharFormat& format : piece.new_formats) {
    // The base format is the first a document names, so its tag has the lowest priority.
    if (piece.base_style && !base_format_) base_format_ = format;
    MarkAsFormatted(buffer_->gobj());
    tags_.formats.push_back(FormatTag(format, tags_.formats.empty() ? std::nullopt : base_format_));
    MarkDocumentTag(tags_.formats.back()->gobj());
    protected_formats_.push_back(format.is_protected);
    table->add(tags_.formats.back());
  }
  GtkTextBuffer* buffer = buffer_->gobj();
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  const int base = gtk_text_iter_get_offset(&end);
  gtk_text_buffer_insert(buffer, &end, piece.utf8.data(), static_cast<int>(piece.utf8.size()));
  GtkTextIter from, to;
  gtk_text_buffer_get_iter_at_offset(buffer, &to, base);
  if (const auto tag = piece.base_style ? tags_.For(*piece.base_style) : Glib::RefPtr<Gtk::TextTag>()) {
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_apply_tag(buffer, tag->gobj(), &to, &end);
  }
  const int eager_end = EagerEnd(piece, base);
  int to_offset = base;
  for (const StyledRange& range : piece.ranges) {
    if (base + range.start >= eager_end && LooksOnly(range.style)) {
      later_.Add({base + range.start, base + range.end, range.style});
      continue;
    }
    const auto tag = tags_.For(range.style);
    if (!tag) continue;
    // Ranges come in order of their start, mostly close together: walk one iterator along.
    from = to;
    gtk_text_iter_forward_chars(&from, base + range.start - to_offset);
    to = from;
    gtk_text_iter_forward_chars(&to, range.end - range.start);
    to_offset = base + range.end;
    GtkTextIter start = from;
    if (range.style == kCharWrapStyle) gtk_text_iter_set_line_offset(&start, 0);
    if (range.style == kSoftBreakStyle) g_object_set_data(G_OBJECT(buffer), kHasSoftBreaks, GINT_TO_POINTER(1));
    gtk_text_buffer_apply_tag(buffer, tag->gobj(), &start, &to);
  }
  bytes_filled_ += piece.utf8.size();
}

}  // namespace ostrivel
