#include "editor/replace_in_steps.h"

#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <glibmm/ustring.h>

#include <algorithm>
#include <cstring>

#include "editor/document_tags.h"
#include "editor/editor_pane.h"
#include "editor/hidden_breaks.h"
#include "editor/open_progress_window.h"
#include "toolkit/glib_ptr.h"

namespace ostrivel {
namespace {

using Clock = std::chrono::steady_clock;

// How long the replacement runs before its progress window shows, as for an Open.
constexpr auto kProgressDelay = std::chrono::milliseconds(1000);
// The most the GUI thread spends on the replacement in one step of the main loop.
constexpr auto kStepTime = std::chrono::milliseconds(10);
// Below input and redrawing, so a key pressed meanwhile comes first and the window is drawn
// when a frame is due; above the text view's layout of lines out of sight (GDK_PRIORITY_REDRAW
// + 5), which after an Open of megabytes goes on for minutes and would hold the steps back.
constexpr int kStepPriority = GDK_PRIORITY_REDRAW + 3;

int OffsetOf(const GtkTextIter& iter) { return gtk_text_iter_get_offset(&iter); }

GtkTextIter IterAt(const Glib::RefPtr<Gtk::TextBuffer>& buffer, int offset) {
  GtkTextIter iter;
  gtk_text_buffer_get_iter_at_offset(buffer->gobj(), &iter, offset);
  return iter;
}

// A tag with the same look and behaviour for another tag table: every property that can be
// read and written, then the "-set" flags, so that what the original leaves unset stays unset.
Glib::RefPtr<Gtk::TextTag> CopyOfTag(GtkTextTag* tag) {
  gchar* name = nullptr;
  g_object_get(tag, "name", &name, nullptr);
  const GCharPtr owned_name(name);
  auto copy = name ? Gtk::TextTag::create(name) : Gtk::TextTag::create();
  guint count = 0;
  const std::unique_ptr<GParamSpec*, GFreeDeleter> properties(
      g_object_class_list_properties(G_OBJECT_GET_CLASS(tag), &count));
  for (const bool flags : {false, true}) {
    for (guint i = 0; i < count; ++i) {
      const GParamSpec* property = properties.get()[i];
      if ((property->flags & G_PARAM_READWRITE) != G_PARAM_READWRITE || (property->flags & G_PARAM_CONSTRUCT_ONLY)) continue;
      if (std::strcmp(property->name, "name") == 0 || std::strcmp(property->name, "priority") == 0) continue;
      if (g_str_has_suffix(property->name, "-set") != flags) continue;
      GValue value = G_VALUE_INIT;
      g_value_init(&value, property->value_type);
      g_object_get_property(G_OBJECT(tag), property->name, &value);
      // An unset tab array or colour reads as null and may not be written back.
      if (!G_VALUE_HOLDS_BOXED(&value) || g_value_get_boxed(&value))
        g_object_set_property(G_OBJECT(copy->gobj()), property->name, &value);
      g_value_unset(&value);
    }
  }
  return copy;
}

}  // namespace

GtkTextSearchFlags ToolkitSearchFlags(bool case_sensitive) {
  return static_cast<GtkTextSearchFlags>(GTK_TEXT_SEARCH_TEXT_ONLY | GTK_TEXT_SEARCH_VISIBLE_ONLY |
                                         (case_sensitive ? 0 : GTK_TEXT_SEARCH_CASE_INSENSITIVE));
}

bool RangeEditable(GtkTextView* view, const GtkTextIter& start, const GtkTextIter& end) {
  const gboolean by_default = gtk_text_view_get_editable(view);
  for (GtkTextIter at = start; gtk_text_iter_compare(&at, &end) < 0; gtk_text_iter_forward_char(&at))
    if (!gtk_text_iter_editable(&at, by_default)) return false;
  return by_default || gtk_text_iter_compare(&start, &end) < 0;
}

ReplaceInSteps::ReplaceInSteps(EditorPane& editor, Gtk::Window* parent, ReplaceRequest request,
                               std::function<void(bool)> done, int slice_chars)
    : editor_(editor),
      parent_(parent),
      request_(std::move(request)),
      flags_(ToolkitSearchFlags(request_.case_sensitive)),
      replacement_chars_(static_cast<int>(g_utf8_strlen(request_.replacement.c_str(), -1))),
      slice_chars_(slice_chars),
      done_(std::move(done)),
      source_(editor.buffer()),
      target_(editor.NewBufferLikeShown()),
      total_(source_->get_char_count()),
      started_(Clock::now()) {
  // A match is the search text, give or take case folding, with hidden characters between:
  // twice its length and some leeway bounds how far one reaches.
  overhang_ = 2 * static_cast<int>(g_utf8_strlen(request_.search.c_str(), -1)) + 16;
  if (HoldsHiddenBreaks(source_->gobj())) across_breaks_.emplace(request_.search, request_.case_sensitive);

  // The document's tags, with their order, into the new text's own table: the toolkit's tags
  // (search matches, syntax colours) belong to the shown buffer and stay out.
  std::vector<GtkTextTag*> document_tags;
  gtk_text_tag_table_foreach(
      source_->get_tag_table()->gobj(),
      [](GtkTextTag* tag, gpointer data) {
        if (IsDocumentTag(tag)) static_cast<std::vector<GtkTextTag*>*>(data)->push_back(tag);
      },
      &document_tags);
  std::sort(document_tags.begin(), document_tags.end(),
            [](GtkTextTag* a, GtkTextTag* b) { return gtk_text_tag_get_priority(a) < gtk_text_tag_get_priority(b); });
  for (GtkTextTag* tag : document_tags) {
    auto copy = CopyOfTag(tag);
    MarkDocumentTag(copy->gobj());
    target_->get_tag_table()->add(copy);
    tags_.emplace_back(tag, std::move(copy));
  }

  cursor_ = source_->get_insert()->get_iter().get_offset();
  GdkRectangle visible;
  gtk_text_view_get_visible_rect(editor_.view().gobj(), &visible);
  GtkTextIter top;
  gtk_text_view_get_iter_at_location(editor_.view().gobj(), &top, visible.x, visible.y);
  top_ = gtk_text_iter_get_buffer(&top) == source_->gobj() ? OffsetOf(top) : 0;

  changed_handler_ = g_signal_connect(source_->gobj(), "changed", G_CALLBACK(+[](GtkTextBuffer*, gpointer self) {
                                        static_cast<ReplaceInSteps*>(self)->Cancel();
                                      }),
                                      this);
  buffer_switch_ = editor_.view().property_buffer().signal_changed().connect([this] { Cancel(); });
  step_ = Glib::signal_idle().connect([this] { return Step(); }, kStepPriority);
  progress_timer_ = Glib::signal_timeout().connect(
      [this] {
        ShowProgress();
        return true;
      },
      100);
}

ReplaceInSteps::~ReplaceInSteps() {
  running_ = false;
  step_.disconnect();
  progress_timer_.disconnect();
  cancel_idle_.disconnect();
  buffer_switch_.disconnect();
  if (changed_handler_) g_signal_handler_disconnect(source_->gobj(), changed_handler_);
}

void ReplaceInSteps::PresentProgress() {
  if (window_) window_->Present();
}

bool ReplaceInSteps::Step() {
  // Formatting still being applied to an opened document is part of what is copied: wait for
  // it, looking again now and then (the steps would hold it back, being above it).
  const bool waiting = editor_.FormattingPending();
  if (waiting != waiting_) {
    waiting_ = waiting;
    step_.disconnect();
    step_ = waiting ? Glib::signal_timeout().connect([this] { return Step(); }, 20)
                    : Glib::signal_idle().connect([this] { return Step(); }, kStepPriority);
    return false;
  }
  if (waiting) return true;
  try {
    const auto deadline = Clock::now() + kStepTime;
    while (from_ < total_ && Clock::now() < deadline) Slice();
  } catch (...) {  // no memory for the new text: the shown one stays, and the failure is reported
    End(false);
    throw;
  }
  if (from_ < total_) return true;
  // Nothing replaced (every match protected) is no change, and no step to undo.
  End(replaced_ > 0);
  return false;
}

bool ReplaceInSteps::FindNext(GtkTextIter from, const GtkTextIter& limit, GtkTextIter* start, GtkTextIter* end) const {
  while (gtk_text_iter_forward_search(&from, request_.search.c_str(), flags_, start, end, &limit)) {
    if (!request_.at_word_boundaries || (gtk_text_iter_starts_word(start) && gtk_text_iter_ends_word(end))) return true;
    from = *end;
  }
  return false;
}

// The editable matches in [from, to) of a text with hidden line breaks, which may run across
// them.
void ReplaceInSteps::FindAcrossBreaks(int from, int to) {
  GtkTextView* view = editor_.view().gobj();
  const TextStretch stretch = ReadStretch(source_->gobj(), from, to);
  for (const TextMatch& match : across_breaks_->All(stretch, from, to)) {
    const GtkTextIter start = IterAt(source_, match.start), end = IterAt(source_, match.end);
    if (request_.at_word_boundaries && !(gtk_text_iter_starts_word(&start) && gtk_text_iter_ends_word(&end))) continue;
    if (RangeEditable(view, start, end))
      matches_.push_back({match.start, match.end, 0, 0, stretch.HiddenIn(match.start, match.end)});
  }
}

// Copies the next slice of the shown text into the new one with its matches replaced. The
// slice ends where no match can reach over its end (or at the text's end), so the search of
// the next one takes up exactly where this one left off.
void ReplaceInSteps::Slice() {
  const int search_end = std::min(total_, from_ + std::max(slice_chars_, 4 * overhang_));
  const GtkTextIter from = IterAt(source_, from_);
  const GtkTextIter limit = IterAt(source_, search_end);
  matches_.clear();
  if (across_breaks_) {
    FindAcrossBreaks(from_, search_end);
  } else {
    GtkTextIter at = from, start, end;
    GtkTextView* view = editor_.view().gobj();
    while (FindNext(at, limit, &start, &end)) {
      if (RangeEditable(view, start, end)) matches_.push_back({OffsetOf(start), OffsetOf(end), 0, 0});
      at = end;
    }
  }
  int copy_end = search_end;
  if (search_end < total_) copy_end = std::max(search_end - overhang_, matches_.empty() ? from_ + 1 : matches_.back().end);

  const GtkTextIter copy_to = IterAt(source_, copy_end);
  const GCharPtr text(gtk_text_buffer_get_text(source_->gobj(), &from, &copy_to, TRUE));
  std::string out;
  out.reserve(std::strlen(text.get()) + matches_.size() * request_.replacement.size());
  GtkTextIter target_end;
  gtk_text_buffer_get_end_iter(target_->gobj(), &target_end);
  const int new_from = OffsetOf(target_end);
  const char* read = text.get();
  int read_offset = from_, new_offset = new_from;
  for (Match& match : matches_) {
    const char* match_start = g_utf8_offset_to_pointer(read, match.start - read_offset);
    out.append(read, match_start);
    new_offset += match.start - read_offset;
    match.new_start = new_offset;
    out += request_.replacement;
    new_offset += replacement_chars_;
    match.new_end = new_offset;
    for (const int hidden : match.hidden) {
      const char* character = g_utf8_offset_to_pointer(match_start, hidden - match.start);
      out.append(character, static_cast<std::size_t>(g_utf8_next_char(character) - character));
    }
    new_offset += static_cast<int>(match.hidden.size());
    match.new_after = new_offset;
    read = g_utf8_offset_to_pointer(match_start, match.end - match.start);
    read_offset = match.end;
  }
  out.append(read);
  gtk_text_buffer_insert(target_->gobj(), &target_end, out.data(), static_cast<int>(out.size()));

  CopyTags(from_, copy_end, new_from);
  if (cursor_ >= from_ && (cursor_ < copy_end || copy_end == total_)) new_cursor_ = NewOffsetOfPlace(cursor_, new_from);
  if (top_ >= from_ && (top_ < copy_end || copy_end == total_)) new_top_ = NewOffsetOfPlace(top_, new_from);
  replaced_ += static_cast<int>(matches_.size());
  last_ = matches_.empty() ? std::nullopt : std::optional<Match>(matches_.back());
  from_ = copy_end;
}

// An offset outside the matches, `next` being the first match after it: it moves as the text
// after the match before it does.
int ReplaceInSteps::NewOffsetAfter(std::vector<Match>::const_iterator next, int offset, int new_from) const {
  if (next == matches_.begin()) return new_from + (offset - from_);
  return std::prev(next)->new_after + (offset - std::prev(next)->end);
}

int ReplaceInSteps::HiddenBefore(const Match& match, int offset) {
  return static_cast<int>(std::lower_bound(match.hidden.begin(), match.hidden.end(), offset) - match.hidden.begin());
}

// Where the text around the matches goes in the new text. A tagged range keeps its text
// outside the matches (and the hidden breaks inside them); a replacement takes a tag only when
// the tag runs on across it (it covers the characters on both sides), which is what deleting
// the match and inserting the replacement gives in the toolkit's buffer.
int ReplaceInSteps::NewOffsetOfStart(int offset, int new_from) const {
  // The first match that ends after `offset`: a range starting inside it starts after its
  // replacement, at the first of its hidden breaks it holds.
  const auto it = std::upper_bound(matches_.begin(), matches_.end(), offset,
                                   [](int o, const Match& m) { return o < m.end; });
  if (it != matches_.end() && it->start <= offset) return it->new_end + HiddenBefore(*it, offset);
  return NewOffsetAfter(it, offset, new_from);
}

int ReplaceInSteps::NewOffsetOfEnd(int offset, int new_from) const {
  // The first match that ends at or after `offset`: a range ending inside it ends before its
  // replacement, or after the last of its hidden breaks it holds.
  const auto it = std::lower_bound(matches_.begin(), matches_.end(), offset,
                                   [](const Match& m, int o) { return m.end < o; });
  if (it != matches_.end() && it->start < offset) {
    const int hidden = HiddenBefore(*it, offset);
    return hidden > 0 ? it->new_end + hidden : it->new_start;
  }
  return NewOffsetAfter(it, offset, new_from);
}

// The cursor and the top line: inside a match they go to the end of its replacement.
int ReplaceInSteps::NewOffsetOfPlace(int offset, int new_from) const {
  const auto it = std::upper_bound(matches_.begin(), matches_.end(), offset,
                                   [](int o, const Match& m) { return o < m.end; });
  if (it != matches_.end() && it->start < offset) return it->new_end;
  return NewOffsetAfter(it, offset, new_from);
}

void ReplaceInSteps::CopyTags(int from, int to, int new_from) {
  GtkTextBuffer* target = target_->gobj();
  const GtkTextIter slice_start = IterAt(source_, from);
  for (const auto& [tag, copy] : tags_) {
    GtkTextIter at = slice_start;
    // A range that began in an earlier slice goes on from where that slice ended.
    bool before_slice = false;
    if (gtk_text_iter_has_tag(&at, tag))
      before_slice = !gtk_text_iter_starts_tag(&at, tag);
    else if (!gtk_text_iter_forward_to_tag_toggle(&at, tag) || OffsetOf(at) >= to)
      continue;
    for (;;) {
      const int start = OffsetOf(at);
      GtkTextIter range_end = at;
      gtk_text_iter_forward_to_tag_toggle(&range_end, tag);
      const int end = std::min(OffsetOf(range_end), to);
      int new_start = before_slice ? new_from : NewOffsetOfStart(start, new_from);
      if (before_slice && last_ && last_->end == from) {
        // The slice starts just after a match: its replacement takes the tag when the tag
        // ran on across it from before.
        GtkTextIter range_start = slice_start;
        gtk_text_iter_backward_to_tag_toggle(&range_start, tag);
        if (OffsetOf(range_start) < last_->start) new_start = last_->new_start;
      }
      const int new_end = NewOffsetOfEnd(end, new_from);
      if (new_start < new_end) {
        GtkTextIter a, b;
        gtk_text_buffer_get_iter_at_offset(target, &a, new_start);
        gtk_text_buffer_get_iter_at_offset(target, &b, new_end);
        gtk_text_buffer_apply_tag(target, copy->gobj(), &a, &b);
      }
      before_slice = false;
      at = range_end;
      if (OffsetOf(at) >= to || !gtk_text_iter_forward_to_tag_toggle(&at, tag) || OffsetOf(at) >= to) break;
    }
  }
}

void ReplaceInSteps::ShowProgress() {
  if (!window_) {
    if (!parent_ || Clock::now() - started_ < kProgressDelay) return;
    const Glib::ustring search = request_.search, replacement = request_.replacement;
    const auto shortened = [](const Glib::ustring& text) {
      return text.size() > 40 ? text.substr(0, 40) + "…" : text;
    };
    // The window's own signal must not destroy it: the cancel ends the replacement just after.
    window_ = std::make_unique<OpenProgressWindow>(
        parent_, "正在替换…",
        Glib::ustring::compose("全部替换“%1”为“%2”", shortened(search), shortened(replacement)).raw(), [this] {
          if (!cancel_idle_.connected())
            cancel_idle_ = Glib::signal_idle().connect(
                [this] {
                  Cancel();
                  return false;
                },
                kStepPriority);
        });
  }
  window_->SetProgress(Progress());
}

// Shows the new text (when it is complete), then reports; `done` is the last thing that
// happens here.
void ReplaceInSteps::End(bool show) {
  if (!running_) return;
  running_ = false;
  step_.disconnect();
  progress_timer_.disconnect();
  cancel_idle_.disconnect();
  buffer_switch_.disconnect();
  g_signal_handler_disconnect(source_->gobj(), changed_handler_);
  changed_handler_ = 0;
  window_.reset();
  if (show) {
    const int length = target_->get_char_count();
    editor_.ShowReplacement(std::move(target_), std::clamp(new_cursor_.value_or(length), 0, length),
                            std::clamp(new_top_.value_or(0), 0, length));
  }
  target_.reset();
  tags_.clear();
  auto done = std::move(done_);
  if (done) done(show);
}

}  // namespace ostrivel
