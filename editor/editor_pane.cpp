#include "editor/editor_pane.h"

#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "codepage/codepage.h"
#include "documents/rtf_reader.h"
#include "editor/content_bytes.h"
#include "editor/document_tags.h"
#include "editor/text_colour.h"
#include "editor/memory_return.h"
#include "editor/syntax_colours.h"
#include "toolkit/glib_ptr.h"

namespace ostrivel {
namespace {

// Song-style faces for "宋体" where it is not installed.
constexpr const char* kFontFamilies =
    "\"宋体\", \"SimSun\", \"NSimSun\", \"Noto Serif CJK SC\", \"Source Han Serif SC\", "
    "\"AR PL UMing CN\", \"AR PL SungtiL GB\", serif";


// Set on a buffer whose text is written in another encoding than code page 936 (or with a
// byte order mark or LF line ends of its own): each document, kept for undo or shown, keeps
// how it is written.
constexpr const char* kEncoding = "ostrivel-encoding";

codepage::DocumentEncoding EncodingOf(GtkTextBuffer* buffer) {
  const auto* encoding = static_cast<const codepage::DocumentEncoding*>(g_object_get_data(G_OBJECT(buffer), kEncoding));
  return encoding ? *encoding : codepage::DocumentEncoding{};
}

void SetEncodingOf(GtkTextBuffer* buffer, const codepage::DocumentEncoding& encoding) {
  if (encoding == codepage::DocumentEncoding{}) {
    g_object_set_data(G_OBJECT(buffer), kEncoding, nullptr);
    return;
  }
  g_object_set_data_full(G_OBJECT(buffer), kEncoding, std::make_unique<codepage::DocumentEncoding>(encoding).release(),
                         [](gpointer data) { std::unique_ptr<codepage::DocumentEncoding>(static_cast<codepage::DocumentEncoding*>(data)); });
}

// Set on a document kept for undo whose own last step is undone with the step back to it.
constexpr const char* kUndoOnReturn = "ostrivel-undo-on-return";

// Set on the buffer shown: the editor that offers inserts to its filter.
constexpr const char* kInsertTaker = "ostrivel-insert-taker";

}  // namespace

// Text about to go into a buffer is offered to the filter of the editor that shows it. The
// handler is the buffer's first: the undo manager is made anew after it, so that text kept
// out is not recorded as inserted either.
void EditorPane::OfferInsert(GtkTextBuffer* buffer, GtkTextIter* at, gchar* text, gint length, gpointer) {
  auto* self = static_cast<EditorPane*>(g_object_get_data(G_OBJECT(buffer), kInsertTaker));
  if (!self || !self->insert_filter_ || self->stepping_) return;
  bool taken = false;
  try {
    taken = self->insert_filter_(Glib::wrap(at), std::string_view(text, static_cast<std::size_t>(length)));
  } catch (const std::exception&) {
    taken = false;
  }
  if (taken) g_signal_stop_emission_by_name(buffer, "insert-text");
}

namespace {

struct CharRange {
  int begin;
  int end;
};

// The stretches of [start, end) outside the hidden breaks (tagged `hidden`), in order.
std::vector<CharRange> OutsideHiddenBreaks(const GtkTextIter& start, const GtkTextIter& end, GtkTextTag* hidden) {
  std::vector<CharRange> ranges;
  GtkTextIter at = start;
  while (gtk_text_iter_compare(&at, &end) < 0) {
    if (gtk_text_iter_has_tag(&at, hidden)) {
      gtk_text_iter_forward_to_tag_toggle(&at, hidden);
      continue;
    }
    const int begin = gtk_text_iter_get_offset(&at);
    gtk_text_iter_forward_to_tag_toggle(&at, hidden);
    if (gtk_text_iter_compare(&at, &end) > 0) at = end;
    ranges.push_back({begin, gtk_text_iter_get_offset(&at)});
  }
  return ranges;
}

}  // namespace

// The editor's hidden line breaks are no text the user can delete. Deleted, the undo manager
// would bring one back as a plain line break, without its tag: a line break the text never
// had. So a deletion over them deletes the text around them and leaves them in place, and a
// deletion of nothing else (Backspace or Delete beside one) goes on to the next character in
// its direction. Connected before the undo manager, which records only what is deleted.
void EditorPane::KeepHiddenBreaks(GtkTextBuffer* buffer, GtkTextIter* start, GtkTextIter* end, gpointer) {
  if (g_object_get_data(G_OBJECT(buffer), kHasSoftBreaks) == nullptr) return;
  GtkTextTag* hidden = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "soft-break");
  if (hidden == nullptr) return;
  GtkTextIter probe = *start;
  const bool holds_hidden = gtk_text_iter_has_tag(&probe, hidden) ||
                            (gtk_text_iter_forward_to_tag_toggle(&probe, hidden) && gtk_text_iter_compare(&probe, end) < 0);
  if (!holds_hidden) return;
  g_signal_stop_emission_by_name(buffer, "delete-range");
  std::vector<CharRange> ranges = OutsideHiddenBreaks(*start, *end, hidden);
  int revalidate_at = gtk_text_iter_get_offset(start);
  if (ranges.empty()) {
    // Which way the key went: Backspace leaves the cursor at the range's end.
    GtkTextIter cursor;
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    GtkTextIter next = gtk_text_iter_equal(&cursor, end) ? *start : *end;
    if (gtk_text_iter_equal(&cursor, end)) {
      while (gtk_text_iter_backward_char(&next) && gtk_text_iter_has_tag(&next, hidden)) {
      }
      if (!gtk_text_iter_has_tag(&next, hidden) && gtk_text_iter_compare(&next, start) < 0) {
        ranges.push_back({gtk_text_iter_get_offset(&next), gtk_text_iter_get_offset(&next) + 1});
        revalidate_at = ranges.back().begin;
      }
    } else {
      while (!gtk_text_iter_is_end(&next) && gtk_text_iter_has_tag(&next, hidden)) gtk_text_iter_forward_char(&next);
      if (!gtk_text_iter_is_end(&next)) ranges.push_back({gtk_text_iter_get_offset(&next), gtk_text_iter_get_offset(&next) + 1});
    }
  }
  gtk_text_buffer_begin_user_action(buffer);
  for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
    GtkTextIter begin, finish;
    gtk_text_buffer_get_iter_at_offset(buffer, &begin, range->begin);
    gtk_text_buffer_get_iter_at_offset(buffer, &finish, range->end);
    gtk_text_buffer_delete(buffer, &begin, &finish);
  }
  gtk_text_buffer_end_user_action(buffer);
  // As the default handler leaves them: both at the place of the deletion.
  gtk_text_buffer_get_iter_at_offset(buffer, start, revalidate_at);
  *end = *start;
}

GtkSourceBuffer* EditorPane::NewSourceBuffer() {
  GtkSourceBuffer* source_buffer = gtk_source_buffer_new(nullptr);
  if (!source_buffer) throw std::runtime_error("无法创建编辑框的文本缓冲区");
  gtk_source_buffer_set_highlight_syntax(source_buffer, FALSE);
  gtk_source_buffer_set_highlight_matching_brackets(source_buffer, FALSE);
  UseEditorScheme(source_buffer);
  g_signal_connect(source_buffer, "insert-text", G_CALLBACK(&EditorPane::OfferInsert), nullptr);
  g_signal_connect(source_buffer, "delete-range", G_CALLBACK(&EditorPane::KeepHiddenBreaks), nullptr);
  gtk_source_buffer_set_undo_manager(source_buffer, nullptr);  // a new one, connected after
  return source_buffer;
}

EditorPane::EditorPane(EditorSettings settings) : settings_(std::move(settings)) {
  GtkSourceBuffer* source_buffer = NewSourceBuffer();
  buffer_ = Glib::wrap(GTK_TEXT_BUFFER(source_buffer));  // takes the reference
  GtkWidget* source_view = gtk_source_view_new_with_buffer(source_buffer);
  if (!source_view) throw std::runtime_error("无法创建编辑框");
  view_ = Gtk::manage(Glib::wrap(GTK_TEXT_VIEW(source_view)));
  view_->set_name("editor");
  scroller_.add(*view_);

  const bool multi_line = settings_.allow_multi_lines;
  view_->set_wrap_mode(multi_line && settings_.auto_next_line ? Gtk::WRAP_WORD_CHAR : Gtk::WRAP_NONE);
  scroller_.set_policy(multi_line && !settings_.auto_next_line ? Gtk::POLICY_AUTOMATIC : Gtk::POLICY_NEVER,
                       multi_line ? Gtk::POLICY_AUTOMATIC : Gtk::POLICY_NEVER);
  view_->set_accepts_tab(true);
  view_->set_editable(!settings_.read_only);
  view_->set_left_margin(2);
  view_->set_right_margin(2);

  ApplyFontAndColors();
  // The initial content is no user action: nothing to undo, no change reported.
  {
    DocumentFill fill = BeginFill();
    const PieceSink append = [&fill](DocumentPiece&& piece) {
      fill.Append(piece);
      return true;
    };
    if (settings_.content_type() == ContentType::Rtf)
      CutRtfDocument(ReadRtf(settings_.content()), append);
    else
      CutPlainText(settings_.content(), append);
    gtk_source_buffer_end_not_undoable_action(GTK_SOURCE_BUFFER(fill.buffer_->gobj()));
    buffer_ = fill.buffer_;
    view_->set_buffer(buffer_);
  }
  ApplySelection();
  ApplyBorder();
  ConnectSignals();
  buffer_->set_modified(false);
  scroller_.show_all();
  column_.pack_start(strips_, Gtk::PACK_SHRINK);
  column_.pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  strips_.show();
  column_.show();
  overlay_.add(column_);
  overlay_.show();
}

EditorPane::~EditorPane() {
  g_object_set_data(G_OBJECT(buffer_->gobj()), kInsertTaker, nullptr);
  pending_open_.reset();  // an Open still running is cancelled while the view exists
  formatting_draw_.disconnect();
  colours_draw_.disconnect();
  for (auto& connection : connections_) connection.disconnect();
  for (auto& connection : buffer_connections_) connection.disconnect();
  for (gulong handler : view_handlers_)
    if (handler) g_signal_handler_disconnect(view_->gobj(), handler);
}

void EditorPane::ConnectSignals() {
  ConnectBufferSignals();
  // Ctrl+Z past the first step of a replaced document's history goes back to the document
  // before it, Ctrl+Shift+Z past the last step forward again.
  view_handlers_[0] = g_signal_connect(view_->gobj(), "undo", G_CALLBACK(+[](GtkSourceView* view, gpointer self) {
                     if (static_cast<EditorPane*>(self)->StepThroughHistory(HistoryStep::Undo)) g_signal_stop_emission_by_name(view, "undo");
                   }),
                   this);
  view_handlers_[1] = g_signal_connect(view_->gobj(), "redo", G_CALLBACK(+[](GtkSourceView* view, gpointer self) {
                     if (static_cast<EditorPane*>(self)->StepThroughHistory(HistoryStep::Redo)) g_signal_stop_emission_by_name(view, "redo");
                   }),
                   this);
  if (!settings_.allow_multi_lines) {
    connections_.push_back(view_->signal_key_press_event().connect(
        [](GdkEventKey* event) { return event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter; },
        false));
  }
}

void EditorPane::ConnectBufferSignals() {
  for (auto& connection : buffer_connections_) connection.disconnect();
  buffer_connections_.clear();
  g_object_set_data(G_OBJECT(buffer_->gobj()), kInsertTaker, this);
  buffer_connections_.push_back(buffer_->signal_changed().connect([this] {
    line_mark_.Clear();
    if (!stepping_) later_.clear();  // the user's own change: what was undone cannot come back
    content_changed_.emit();
  }));
  buffer_connections_.push_back(buffer_->signal_mark_set().connect(
      [this](const Gtk::TextBuffer::iterator&, const Glib::RefPtr<Gtk::TextBuffer::Mark>& mark) {
        if (mark == buffer_->get_insert() || mark == buffer_->get_selection_bound()) selection_changed_.emit();
      }));
  if (settings_.max_allow_length() > 0) {
    // The user may not type past the limit; whole-content replacements are not limited.
    buffer_connections_.push_back(buffer_->signal_insert().connect(
        [this](const Gtk::TextBuffer::iterator&, const Glib::ustring& text, int) {
          const auto length = static_cast<int>(buffer_->get_char_count() + text.size());
          if (length > settings_.max_allow_length() && view_->has_focus())
            g_signal_stop_emission_by_name(buffer_->gobj(), "insert-text");
        },
        /*after=*/false));
  }
}

// Shows another buffer in the view; the modified flag stays what it was. A buffer the view
// has not shown before starts at its top, which is where an Open puts the cursor: only a
// buffer coming back (undo, redo) is scrolled to its cursor, which costs a layout of the
// lines up to it.
void EditorPane::SwitchToBuffer(Glib::RefPtr<Gtk::TextBuffer> buffer, bool scroll_to_cursor) {
  const bool modified = buffer_->get_modified();
  line_mark_.Clear();
  g_object_set_data(G_OBJECT(buffer_->gobj()), kInsertTaker, nullptr);
  buffer_ = std::move(buffer);
  view_->set_buffer(buffer_);
  buffer_->set_modified(modified);
  ConnectBufferSignals();
  ColourAfterDraw();
  content_changed_.emit();
  selection_changed_.emit();
  if (scroll_to_cursor) view_->scroll_to(buffer_->get_insert());
}

// Undo and redo mirror each other: a step in the shown buffer's own history or, past its end,
// to the whole document an Open replaced (or an undo left), the shown one kept for the way
// back. True when the step was done here and the view's own handler must not run.
bool EditorPane::StepThroughHistory(HistoryStep step) {
  auto* source = GTK_SOURCE_BUFFER(buffer_->gobj());
  if (!view_->get_editable()) return false;
  const bool undo = step == HistoryStep::Undo;
  auto& from = undo ? earlier_ : later_;
  auto& to = undo ? later_ : earlier_;
  const bool keep = stepping_;
  stepping_ = true;
  if (undo ? gtk_source_buffer_can_undo(source) : gtk_source_buffer_can_redo(source)) {
    undo ? gtk_source_buffer_undo(source) : gtk_source_buffer_redo(source);
    view_->scroll_to(buffer_->get_insert());
  } else if (!from.empty()) {
    to.push_back(buffer_);
    auto other = std::move(from.back());
    from.pop_back();
    SwitchToBuffer(std::move(other), /*scroll_to_cursor=*/true);
    auto* shown = GTK_SOURCE_BUFFER(buffer_->gobj());
    if (undo && g_object_steal_data(G_OBJECT(shown), kUndoOnReturn) && gtk_source_buffer_can_undo(shown)) {
      gtk_source_buffer_undo(shown);
      view_->scroll_to(buffer_->get_insert());
    }
  }
  stepping_ = keep;
  return true;
}

void EditorPane::UndoOnReturn(const Glib::RefPtr<Gtk::TextBuffer>& kept) {
  g_object_set_data(G_OBJECT(kept->gobj()), kUndoOnReturn, GINT_TO_POINTER(1));
}

void EditorPane::ApplyFontAndColors() {
  if (!css_) {
    css_ = Gtk::CssProvider::create();
    view_->get_style_context()->add_provider(css_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  std::string css = std::string("textview { font-family: ") + kFontFamilies + "; font-size: " +
                    std::to_string(font_points_) + "pt; }\n";
  if (settings_.back_color() != kDefaultColor)
    css += "textview text { background-color: " + CssColor(settings_.back_color()) + "; }\n";
  if (settings_.hide_selection)
    css += "textview:not(:focus) text selection { background-color: transparent; color: inherit; }\n";
  css_->load_from_data(css);
}

void EditorPane::ApplyBorder() {
  static constexpr Gtk::ShadowType kShadows[] = {Gtk::SHADOW_NONE, Gtk::SHADOW_IN, Gtk::SHADOW_OUT,
                                                 Gtk::SHADOW_ETCHED_IN, Gtk::SHADOW_IN, Gtk::SHADOW_ETCHED_OUT};
  scroller_.set_shadow_type(kShadows[static_cast<int>(settings_.border())]);
}

void EditorPane::ApplySelection() {
  if (settings_.sel_length() < 0) {
    buffer_->select_range(buffer_->begin(), buffer_->end());
    return;
  }
  const int start = settings_.sel_start();
  buffer_->select_range(buffer_->get_iter_at_offset(start + settings_.sel_length()),
                        buffer_->get_iter_at_offset(start));
}

void EditorPane::SetBackColor(std::uint32_t color) {
  settings_.set_back_color(color);
  ApplyFontAndColors();
}

bool EditorPane::Modified() const { return buffer_->get_modified(); }

std::string EditorPane::Content() const { return ContentMaker()(); }

// Hidden text is only the line breaks the editor adds to show very long paragraphs; a
// buffer without them is read the quicker way.
bool EditorPane::ReadsHiddenText() const {
  return g_object_get_data(G_OBJECT(buffer_->gobj()), kHasSoftBreaks) == nullptr;
}

std::function<std::string()> EditorPane::ContentMaker() const {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer_->gobj(), &start, &end);
  const GCharPtr text(gtk_text_buffer_get_text(buffer_->gobj(), &start, &end, ReadsHiddenText()));
  std::vector<std::string> pieces;
  pieces.emplace_back(text.get());
  return ContentMakerFor(std::move(pieces));
}

std::function<std::string()> EditorPane::ContentMakerFor(std::vector<std::string> pieces) const {
  return [text = std::make_shared<const std::vector<std::string>>(std::move(pieces)), type = settings_.content_type(),
          encoding = Encoding()] {
    std::string bytes;
    ContentBytes::Of(type, encoding, *text, bytes);
    return bytes;
  };
}

void EditorPane::SetFontPoints(int points) {
  font_points_ = std::clamp(points, 1, 200);
  ApplyFontAndColors();
}

void EditorPane::SetSyntaxColours(bool on) {
  syntax_colours_ = on;
  colours_draw_.disconnect();
  ShowSyntaxColours(GTK_SOURCE_BUFFER(buffer_->gobj()), on);
}

// A document that comes in (an Open, undo, redo) is on the screen before its colours: working
// them out for the first lines of megabytes of text would hold its first frame back.
void EditorPane::ColourAfterDraw() {
  colours_draw_.disconnect();
  if (!syntax_colours_ || !view_->get_mapped()) {
    ShowSyntaxColours(GTK_SOURCE_BUFFER(buffer_->gobj()), syntax_colours_);
    return;
  }
  ShowSyntaxColours(GTK_SOURCE_BUFFER(buffer_->gobj()), false);
  colours_draw_ = view_->signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        colours_draw_.disconnect();
        ShowSyntaxColours(GTK_SOURCE_BUFFER(buffer_->gobj()), syntax_colours_);
        return false;
      },
      /*after=*/true);
}

namespace {

bool IsHiddenBreak(const Gtk::TextIter& newline) {
  for (const auto& tag : newline.get_tags())
    if (tag->property_invisible()) return true;
  return false;
}

// The start of the text line holding `at`, past the editor's own hidden breaks.
Gtk::TextIter TextLineStart(Gtk::TextIter at) {
  at.set_line_offset(0);
  for (Gtk::TextIter newline = at; newline.backward_char() && IsHiddenBreak(newline); newline = at)
    at.set_line(newline.get_line());
  return at;
}

// The start of the text line after the one holding `at`; the buffer's end after the last.
Gtk::TextIter NextTextLineStart(Gtk::TextIter at) {
  while (at.forward_line()) {
    Gtk::TextIter newline = at;
    newline.backward_char();
    if (!IsHiddenBreak(newline)) return at;
  }
  return at;
}

// The place `column` characters (from 1) into the text line [start, next_start), the
// editor's hidden breaks not counted; at most the line's end.
Gtk::TextIter AtColumn(Gtk::TextIter at, int column, const Gtk::TextIter& next_start) {
  Gtk::TextIter line_end = next_start;
  if (line_end.compare(at) > 0) {
    Gtk::TextIter before = line_end;
    before.backward_char();
    if (before.get_char() == '\n' && !IsHiddenBreak(before)) line_end = before;
  }
  for (int counted = 1; counted < column && at.compare(line_end) < 0; at.forward_char())
    if (!IsHiddenBreak(at)) ++counted;
  return at;
}

}  // namespace

void EditorPane::ShowTextLine(int line, int column) {
  Gtk::TextIter start = buffer_->begin();
  if (g_object_get_data(G_OBJECT(buffer_->gobj()), kHasSoftBreaks) == nullptr) {
    start = buffer_->get_iter_at_line(std::max(line, 1) - 1);
  } else {
    // The editor's own hidden breaks are no lines of the text.
    for (int seen = 1; seen < line && start.forward_line();) {
      Gtk::TextIter newline = start;
      newline.backward_char();
      if (!IsHiddenBreak(newline)) ++seen;
    }
  }
  const Gtk::TextIter next_start = NextTextLineStart(start);
  buffer_->place_cursor(AtColumn(start, column, next_start));
  line_mark_.Show(buffer_, start, next_start);
  view_->scroll_to(buffer_->get_insert(), 0.0, 0.0, 0.3);
  view_->grab_focus();
}

void EditorPane::MarkLineAt(int offset) {
  const Gtk::TextIter start = TextLineStart(buffer_->get_iter_at_offset(offset));
  line_mark_.Show(buffer_, start, NextTextLineStart(start));
}

void EditorPane::SetLineNumbers(bool on) { gtk_source_view_set_show_line_numbers(GTK_SOURCE_VIEW(view_->gobj()), on); }

bool EditorPane::LineNumbers() const {
  return gtk_source_view_get_show_line_numbers(GTK_SOURCE_VIEW(view_->gobj())) != FALSE;
}

void EditorPane::SelectAndShow(int begin, int end) {
  buffer_->select_range(buffer_->get_iter_at_offset(end), buffer_->get_iter_at_offset(begin));
  view_->scroll_to(buffer_->get_insert(), 0.0, 0.0, 0.3);
  view_->grab_focus();
}

Glib::ustring EditorPane::TextSlice(int start_offset, int end_offset) const {
  return buffer_->get_text(buffer_->get_iter_at_offset(start_offset), buffer_->get_iter_at_offset(end_offset),
                           ReadsHiddenText());
}

DocumentFill EditorPane::BeginFill() const {
  DocumentFill fill(Glib::wrap(GTK_TEXT_BUFFER(NewSourceBuffer())), view_->get_wrap_mode());
  fill.SetEncoding(Encoding());
  return fill;
}

void EditorPane::ShowFilled(DocumentFill fill) {
  SetEncodingOf(fill.buffer_->gobj(), fill.encoding_);
  gtk_source_buffer_end_not_undoable_action(GTK_SOURCE_BUFFER(fill.buffer_->gobj()));
  fill.buffer_->place_cursor(fill.buffer_->begin());
  KeepShownForUndo();
  std::erase_if(late_formatting_, [](const auto& formatting) { return formatting->Done(); });
  const bool format_later = !fill.later_.Empty();
  if (format_later)
    late_formatting_.push_back(std::make_unique<LateFormatting>(fill.buffer_, std::move(fill.tags_), std::move(fill.later_)));
  SwitchToBuffer(std::move(fill.buffer_), /*scroll_to_cursor=*/false);
  if (!format_later) return;
  // The document's first lines are on the screen before the rest is formatted.
  if (view_->get_mapped()) {
    StartFormattingAfterDraw();
  } else {
    late_formatting_.back()->Start();
  }
}

Glib::RefPtr<Gtk::TextBuffer> EditorPane::NewBufferLikeShown() const {
  auto buffer = Glib::wrap(GTK_TEXT_BUFFER(NewSourceBuffer()));
  if (!ReadsHiddenText()) g_object_set_data(G_OBJECT(buffer->gobj()), kHasSoftBreaks, GINT_TO_POINTER(1));
  if (IsFormatted(buffer_->gobj())) MarkAsFormatted(buffer->gobj());
  SetEncodingOf(buffer->gobj(), Encoding());
  // Nobody has seen the new text being built: the step to undo is the whole of it.
  gtk_source_buffer_begin_not_undoable_action(GTK_SOURCE_BUFFER(buffer->gobj()));
  return buffer;
}

void EditorPane::ShowReplacement(Glib::RefPtr<Gtk::TextBuffer> buffer, int cursor_offset, int top_offset) {
  gtk_source_buffer_end_not_undoable_action(GTK_SOURCE_BUFFER(buffer->gobj()));
  buffer->place_cursor(buffer->get_iter_at_offset(cursor_offset));
  KeepShownForUndo();
  SwitchToBuffer(std::move(buffer), /*scroll_to_cursor=*/false);
  buffer_->set_modified(true);
  // The lines the user was looking at stay in place.
  auto top = buffer_->create_mark(buffer_->get_iter_at_offset(top_offset));
  view_->scroll_to(top, 0.0, 0.0, 0.0);
  buffer_->delete_mark(top);
}

// The shown document is kept as the step Ctrl+Z goes back to.
void EditorPane::KeepShownForUndo() {
  // Once a big document leaves the history its memory goes back to the system, whichever way
  // it came in (an Open, 全部替换, a big paste) or is replaced.
  if (buffer_->get_char_count() >= kBigDocumentChars) ReturnMemoryWhenFreed(G_OBJECT(buffer_->gobj()));
  earlier_.push_back(buffer_);
  // The oldest documents go first once too much is kept; the latest one always stays.
  std::size_t kept_chars = 0;
  for (auto it = earlier_.rbegin(); it != earlier_.rend(); ++it) {
    kept_chars += static_cast<std::size_t>((*it)->get_char_count());
    if (it != earlier_.rbegin() && (kept_chars > kMaxKeptChars || it - earlier_.rbegin() >= static_cast<long>(kMaxKeptDocuments))) {
      earlier_.erase(earlier_.begin(), it.base());
      break;
    }
  }
  later_.clear();
}

void EditorPane::StartFormattingAfterDraw() {
  if (formatting_draw_.connected()) return;
  formatting_draw_ = view_->signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        formatting_draw_.disconnect();
        for (auto& formatting : late_formatting_) formatting->Start();
        return false;
      },
      /*after=*/true);
}

bool EditorPane::FormattingPending() const {
  return std::any_of(late_formatting_.begin(), late_formatting_.end(), [](const auto& formatting) { return !formatting->Done(); });
}

void EditorPane::ReplaceWithPlainText(std::string_view bytes, const codepage::DocumentEncoding& encoding) {
  DocumentFill fill = BeginFill();
  CutPlainText(
      bytes,
      [&fill](DocumentPiece&& piece) {
        fill.Append(piece);
        return true;
      },
      kPieceBytes, encoding);
  ShowFilled(std::move(fill));
}

codepage::DocumentEncoding EditorPane::Encoding() const { return EncodingOf(buffer_->gobj()); }

codepage::TextEncoding EditorPane::ContentCharset() const {
  return ContentBytes(settings_.content_type(), Encoding()).Charset();
}

void EditorPane::SetEncoding(const codepage::DocumentEncoding& encoding) {
  if (encoding == Encoding()) return;
  SetEncodingOf(buffer_->gobj(), encoding);
  content_changed_.emit();
}

void EditorPane::ReplaceWithRtf(std::string_view rtf) { ReplaceWithDocument(ReadRtf(rtf)); }

void EditorPane::ReplaceWithDocument(const RtfDocument& document) {
  DocumentFill fill = BeginFill();
  fill.SetEncoding({});  // a formatted document is the program's own text
  CutRtfDocument(document, [&fill](DocumentPiece&& piece) {
    fill.Append(piece);
    return true;
  });
  ShowFilled(std::move(fill));
}

}  // namespace ostrivel
