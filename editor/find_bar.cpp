#include "editor/find_bar.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>

#include "editor/editor_pane.h"
#include "editor/hidden_breaks.h"
#include "toolkit/guarded_callback.h"

namespace ostrivel {
namespace {

void SetAccessibleName(Gtk::Widget& widget, const char* name) {
  if (auto accessible = widget.get_accessible()) accessible->set_name(name);
}

bool HasProtectedText(GtkTextBuffer* buffer) {
  bool found = false;
  gtk_text_tag_table_foreach(
      gtk_text_buffer_get_tag_table(buffer),
      [](GtkTextTag* tag, gpointer data) {
        gboolean set = FALSE, editable = TRUE;
        g_object_get(tag, "editable-set", &set, "editable", &editable, nullptr);
        if (set && !editable) *static_cast<bool*>(data) = true;
      },
      &found);
  return found;
}

// Each buffer the editor shows has its own search, owned by the buffer: it ends with the buffer
// instead of when another is shown. A search that ends takes its highlighting out of the whole
// buffer at once (about a second for 600,000 matches in 50 MB); ending with its buffer, it has
// no text left to take it out of.
constexpr char kSearchOfBuffer[] = "ostrivel-search";

GtkSourceSearchContext* SearchOf(GtkSourceBuffer* buffer) {
  if (auto* search = static_cast<GtkSourceSearchContext*>(g_object_get_data(G_OBJECT(buffer), kSearchOfBuffer)))
    return search;
  const GObjectPtr<GtkSourceSearchSettings> settings(gtk_source_search_settings_new());
  gtk_source_search_settings_set_wrap_around(settings.get(), TRUE);
  gtk_source_search_settings_set_case_sensitive(settings.get(), FALSE);
  GtkSourceSearchContext* search = gtk_source_search_context_new(buffer, settings.get());
  gtk_source_search_context_set_highlight(search, FALSE);
  g_object_set_data_full(G_OBJECT(buffer), kSearchOfBuffer, search, g_object_unref);
  return search;
}

void CopySearch(GtkSourceSearchSettings* from, GtkSourceSearchSettings* to) {
  gtk_source_search_settings_set_case_sensitive(to, gtk_source_search_settings_get_case_sensitive(from));
  gtk_source_search_settings_set_at_word_boundaries(to, gtk_source_search_settings_get_at_word_boundaries(from));
  gtk_source_search_settings_set_wrap_around(to, gtk_source_search_settings_get_wrap_around(from));
  gtk_source_search_settings_set_regex_enabled(to, gtk_source_search_settings_get_regex_enabled(from));
  // A search text set again, even the same, has the whole buffer scanned again.
  if (g_strcmp0(gtk_source_search_settings_get_search_text(from), gtk_source_search_settings_get_search_text(to)) != 0)
    gtk_source_search_settings_set_search_text(to, gtk_source_search_settings_get_search_text(from));
}

// The current match's mark: a tag over the other matches' tint, and the range it lies on.
constexpr char kCurrentMatchTag[] = "ostrivel-current-match";
constexpr char kCurrentMatchStart[] = "ostrivel-current-match-start";
constexpr char kCurrentMatchEnd[] = "ostrivel-current-match-end";
constexpr char kCurrentMatchColour[] = "#ff9933";

// Over every other tag, the search's own included. The search raises its tag over the rest
// whenever it scans the text, and the colouring adds tags as it goes, so this one is raised
// again before the view is drawn.
void RaiseCurrentMatchTag(GtkTextTagTable* table) {
  GtkTextTag* tag = gtk_text_tag_table_lookup(table, kCurrentMatchTag);
  const int highest = gtk_text_tag_table_get_size(table) - 1;
  if (tag && gtk_text_tag_get_priority(tag) != highest) gtk_text_tag_set_priority(tag, highest);
}

GtkTextTag* CurrentMatchTag(GtkTextBuffer* buffer) {
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
  GtkTextTag* tag = gtk_text_tag_table_lookup(table, kCurrentMatchTag);
  if (!tag) tag = gtk_text_buffer_create_tag(buffer, kCurrentMatchTag, "background", kCurrentMatchColour, nullptr);
  RaiseCurrentMatchTag(table);
  return tag;
}

// Whether [start, end) lies in one line of the text: the editor's hidden breaks end none.
bool WithinOneTextLine(GtkTextIter start, const GtkTextIter& end) {
  GtkTextTag* hidden =
      gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(gtk_text_iter_get_buffer(&start)), "soft-break");
  while (gtk_text_iter_get_line(&start) != gtk_text_iter_get_line(&end)) {
    if (!gtk_text_iter_ends_line(&start)) gtk_text_iter_forward_to_line_end(&start);
    if (!hidden || !gtk_text_iter_has_tag(&start, hidden)) return false;
    gtk_text_iter_forward_line(&start);
  }
  return true;
}

}  // namespace

FindBar::FindBar(EditorPane& editor)
    : editor_(editor),
      buffer_(GTK_SOURCE_BUFFER(editor.view().get_buffer()->gobj())),
      context_(SearchOf(buffer_)) {
  g_signal_connect(context_, "notify::occurrences-count", G_CALLBACK(Guarded<&FindBar::OnCountNotify>), this);
  BuildWidgets();
  editor.overlay().add_overlay(bar_);
  connections_.push_back(editor.view().property_buffer().signal_changed().connect([this] { FollowShownBuffer(); }));
  connections_.push_back(editor.signal_selection_changed().connect([this] { MarkCurrentMatch(); }));
  connections_.push_back(editor.view().signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        if (IsOpen()) RaiseCurrentMatchTag(gtk_text_buffer_get_tag_table(GTK_TEXT_BUFFER(buffer_)));
        return false;
      },
      /*after=*/false));
}

// An Open shows the document in a buffer of its own, and undoing it shows the one before: the
// search follows whichever buffer the editor shows, with its settings and highlighting. The
// buffer left behind stops searching; its highlighting is taken away in the search's own idle
// steps.
void FindBar::FollowShownBuffer() {
  auto* shown = GTK_SOURCE_BUFFER(editor_.view().get_buffer()->gobj());
  if (shown == buffer_) return;
  UnmarkCurrentMatch();
  CancelPendingSearch();
  g_signal_handlers_disconnect_by_data(context_, this);
  GtkSourceSearchContext* left = context_;
  buffer_ = shown;
  context_ = SearchOf(buffer_);
  CopySearch(gtk_source_search_context_get_settings(left), settings());
  gtk_source_search_context_set_highlight(context_, gtk_source_search_context_get_highlight(left));
  GtkSourceSearchSettings* left_settings = gtk_source_search_context_get_settings(left);
  if (gtk_source_search_settings_get_search_text(left_settings))
    gtk_source_search_settings_set_search_text(left_settings, nullptr);
  g_signal_connect(context_, "notify::occurrences-count", G_CALLBACK(Guarded<&FindBar::OnCountNotify>), this);
  ShowCount();
  MarkCurrentMatch();
}

GtkSourceSearchSettings* FindBar::settings() const { return gtk_source_search_context_get_settings(context_); }

FindBar::~FindBar() {
  CancelPendingSearch();
  replacing_end_.disconnect();
  replacing_.reset();
  for (auto& connection : connections_) connection.disconnect();
  g_signal_handlers_disconnect_by_data(context_, this);
  UnmarkCurrentMatch();
  if (auto* parent = bar_.get_parent()) parent->remove(bar_);
}

void FindBar::BuildWidgets() {
  bar_.get_style_context()->add_class("background");
  bar_.get_style_context()->add_class("frame");
  bar_.set_halign(Gtk::ALIGN_END);
  bar_.set_valign(Gtk::ALIGN_START);
  bar_.set_margin_end(16);  // clear of the scroll bar
  bar_.set_border_width(3);

  search_entry_.set_placeholder_text("查找");
  search_entry_.set_width_chars(10);
  SetAccessibleName(search_entry_, "查找");
  previous_button_.set_image_from_icon_name("go-up-symbolic");
  previous_button_.set_tooltip_text("上一个 (Shift+F3)");
  next_button_.set_image_from_icon_name("go-down-symbolic");
  next_button_.set_tooltip_text("下一个 (F3)");
  close_button_.set_image_from_icon_name("window-close-symbolic");
  close_button_.set_tooltip_text("关闭 (Esc)");
  for (Gtk::Button* button : {&previous_button_, &next_button_, &close_button_}) {
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_focus_on_click(false);
  }
  SetAccessibleName(previous_button_, "上一个");
  SetAccessibleName(next_button_, "下一个");
  SetAccessibleName(close_button_, "关闭查找栏");
  count_label_.set_width_chars(7);
  case_toggle_.set_tooltip_text("区分大小写");
  case_toggle_.set_focus_on_click(false);
  SetAccessibleName(case_toggle_, "区分大小写");
  search_row_.pack_start(search_entry_, Gtk::PACK_EXPAND_WIDGET);
  search_row_.pack_start(count_label_, Gtk::PACK_SHRINK);
  search_row_.pack_start(previous_button_, Gtk::PACK_SHRINK);
  search_row_.pack_start(next_button_, Gtk::PACK_SHRINK);
  search_row_.pack_start(case_toggle_, Gtk::PACK_SHRINK);
  search_row_.pack_start(close_button_, Gtk::PACK_SHRINK);

  replace_entry_.set_placeholder_text("替换为");
  replace_all_button_.set_tooltip_text("全部替换 (Ctrl+Enter)");
  replace_entry_.set_width_chars(10);
  SetAccessibleName(replace_entry_, "替换为");
  replace_row_.pack_start(replace_entry_, Gtk::PACK_EXPAND_WIDGET);
  replace_row_.pack_start(replace_button_, Gtk::PACK_SHRINK);
  replace_row_.pack_start(replace_all_button_, Gtk::PACK_SHRINK);

  bar_.pack_start(search_row_, Gtk::PACK_SHRINK);
  bar_.pack_start(replace_row_, Gtk::PACK_SHRINK);
  search_row_.show_all();
  replace_row_.show_all();
  replace_row_.set_no_show_all(true);
  replace_row_.hide();
  bar_.set_no_show_all(true);

  connections_.push_back(search_entry_.signal_changed().connect([this] { OnSearchTextChanged(); }));
  connections_.push_back(case_toggle_.signal_toggled().connect([this] {
    gtk_source_search_settings_set_case_sensitive(settings(), case_toggle_.get_active());
    Search(Direction::Forward, /*from_selection_start=*/true);
  }));
  connections_.push_back(previous_button_.signal_clicked().connect([this] { FindPrevious(); }));
  connections_.push_back(next_button_.signal_clicked().connect([this] { FindNext(); }));
  connections_.push_back(close_button_.signal_clicked().connect([this] { Close(); }));
  connections_.push_back(replace_button_.signal_clicked().connect([this] { ReplaceCurrent(); }));
  connections_.push_back(replace_all_button_.signal_clicked().connect([this] { ReplaceAll(); }));
  connections_.push_back(replace_entry_.signal_activate().connect([this] { ReplaceCurrent(); }));
}

void FindBar::Open(bool with_replace) {
  GtkTextIter start, end;
  GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer_);
  if (gtk_text_buffer_get_selection_bounds(text_buffer, &start, &end) && WithinOneTextLine(start, end)) {
    const GCharPtr selected(gtk_text_buffer_get_text(text_buffer, &start, &end, !HoldsHiddenBreaks(text_buffer)));
    search_entry_.set_text(selected.get());
  }
  replace_row_.set_visible(with_replace);
  bar_.show();
  gtk_source_search_context_set_highlight(context_, TRUE);
  ShowCount();
  MarkCurrentMatch();
  search_entry_.grab_focus();  // selects the field's text, so typing replaces it
}

void FindBar::Close() {
  bar_.hide();
  replace_row_.hide();
  gtk_source_search_context_set_highlight(context_, FALSE);
  UnmarkCurrentMatch();
  editor_.view().grab_focus();
}

void FindBar::MarkCurrentMatch() {
  GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer_);
  GtkTextIter start, end;
  const bool on_match = IsOpen() && gtk_source_search_context_get_highlight(context_) &&
                        gtk_source_search_settings_get_search_text(settings()) &&
                        gtk_text_buffer_get_selection_bounds(text_buffer, &start, &end) &&
                        (gtk_source_search_context_get_occurrence_position(context_, &start, &end) > 0 ||
                         IsMatchAcrossBreaks(start, end));
  if (GtkTextMark* marked = gtk_text_buffer_get_mark(text_buffer, kCurrentMatchStart); on_match && marked) {
    GtkTextIter marked_start, marked_end;
    gtk_text_buffer_get_iter_at_mark(text_buffer, &marked_start, marked);
    gtk_text_buffer_get_iter_at_mark(text_buffer, &marked_end, gtk_text_buffer_get_mark(text_buffer, kCurrentMatchEnd));
    if (gtk_text_iter_equal(&start, &marked_start) && gtk_text_iter_equal(&end, &marked_end)) return;
  }
  UnmarkCurrentMatch();
  if (!on_match) return;
  gtk_text_buffer_apply_tag(text_buffer, CurrentMatchTag(text_buffer), &start, &end);
  gtk_text_buffer_create_mark(text_buffer, kCurrentMatchStart, &start, TRUE);
  gtk_text_buffer_create_mark(text_buffer, kCurrentMatchEnd, &end, FALSE);
}

void FindBar::UnmarkCurrentMatch() {
  GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer_);
  GtkTextMark* start_mark = gtk_text_buffer_get_mark(text_buffer, kCurrentMatchStart);
  GtkTextMark* end_mark = gtk_text_buffer_get_mark(text_buffer, kCurrentMatchEnd);
  if (!start_mark || !end_mark) return;
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_mark(text_buffer, &start, start_mark);
  gtk_text_buffer_get_iter_at_mark(text_buffer, &end, end_mark);
  if (GtkTextTag* tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(text_buffer), kCurrentMatchTag))
    gtk_text_buffer_remove_tag(text_buffer, tag, &start, &end);
  gtk_text_buffer_delete_mark(text_buffer, start_mark);
  gtk_text_buffer_delete_mark(text_buffer, end_mark);
}

void FindBar::OnSearchTextChanged() {
  const Glib::ustring text = search_entry_.get_text();
  gtk_source_search_settings_set_search_text(settings(), text.empty() ? nullptr : text.c_str());
  ShowCount();
  // The match being typed stays selected while it grows.
  if (!text.empty()) Search(Direction::Forward, /*from_selection_start=*/true);
}

void FindBar::FindNext() { Search(Direction::Forward, false); }
void FindBar::FindPrevious() { Search(Direction::Backward, false); }

// Characters searched at once, before a search goes on in the background: a match this close
// is selected before the next key is read, one further away (or none in a long text) never
// holds the window.
constexpr int kQuickSearchChars = 100'000;

FindBar::QuickResult FindBar::QuickSearch(Direction direction, const GtkTextIter& at, GtkTextIter* start,
                                          GtkTextIter* end) const {
  const char* text = gtk_source_search_settings_get_search_text(settings());
  const GtkTextSearchFlags flags = ToolkitSearchFlags(gtk_source_search_settings_get_case_sensitive(settings()));
  GtkTextIter from = at, limit = at;
  const bool forward = direction == Direction::Forward;
  for (const bool wrapped : {false, true}) {
    if (wrapped) {
      if (!gtk_source_search_settings_get_wrap_around(settings())) return QuickResult::NotFound;
      forward ? gtk_text_buffer_get_start_iter(GTK_TEXT_BUFFER(buffer_), &from)
              : gtk_text_buffer_get_end_iter(GTK_TEXT_BUFFER(buffer_), &from);
      limit = from;
    }
    const bool whole = forward ? !gtk_text_iter_forward_chars(&limit, kQuickSearchChars)
                               : !gtk_text_iter_backward_chars(&limit, kQuickSearchChars);
    if (forward ? gtk_text_iter_forward_search(&from, text, flags, start, end, &limit)
                : gtk_text_iter_backward_search(&from, text, flags, start, end, &limit))
      return QuickResult::Found;
    if (!whole) return QuickResult::TooFar;
  }
  return QuickResult::NotFound;
}

namespace {

struct PendingSearch {
  FindBar* bar;
  GCancellable* cancellable;  // the bar's, referenced here
  bool forward;
};

}  // namespace

void FindBar::CancelPendingSearch() {
  if (pending_search_) g_cancellable_cancel(pending_search_.get());
  pending_search_.reset();
  finding_step_.disconnect();
  finding_change_.disconnect();
  finding_.reset();
}

void FindBar::Search(Direction direction, bool from_selection_start) {
  if (!gtk_source_search_settings_get_search_text(settings())) return;
  CancelPendingSearch();
  GtkTextIter start, end, match_start, match_end;
  gtk_text_buffer_get_selection_bounds(GTK_TEXT_BUFFER(buffer_), &start, &end);
  const GtkTextIter at = direction == Direction::Forward && !from_selection_start ? end : start;
  if (HoldsHiddenBreaks(GTK_TEXT_BUFFER(buffer_))) {
    FindAcrossBreaks(direction, at);
    ShowCount();
    return;
  }
  if (gtk_text_buffer_get_char_count(GTK_TEXT_BUFFER(buffer_)) <= kQuickSearchChars) {
    // A short text is searched by the context at once, which counts its matches on the way.
    gboolean wrapped = FALSE;
    const gboolean found =
        direction == Direction::Forward
            ? gtk_source_search_context_forward(context_, &at, &match_start, &match_end, &wrapped)
            : gtk_source_search_context_backward(context_, &at, &match_start, &match_end, &wrapped);
    if (found) SelectMatch(match_start, match_end);
    ShowCount();
    return;
  }
  switch (QuickSearch(direction, at, &match_start, &match_end)) {
    case QuickResult::Found:
      SelectMatch(match_start, match_end);
      break;
    case QuickResult::NotFound:
      break;
    case QuickResult::TooFar: {
      // The search context goes on in idle steps, as it counts; the match is selected when found.
      pending_search_.reset(g_cancellable_new());
      auto* pending = new PendingSearch{this, G_CANCELLABLE(g_object_ref(pending_search_.get())),
                                        direction == Direction::Forward};
      if (pending->forward)
        gtk_source_search_context_forward_async(context_, &at, pending->cancellable, OnSearchDone, pending);
      else
        gtk_source_search_context_backward_async(context_, &at, pending->cancellable, OnSearchDone, pending);
      break;
    }
  }
  ShowCount();
}

void FindBar::OnSearchDone(GObject* context, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingSearch> pending(static_cast<PendingSearch*>(data));
  const GObjectPtr<GCancellable> cancellable(pending->cancellable);
  GtkTextIter start, end;
  gboolean wrapped = FALSE;
  GError* error = nullptr;
  auto* search = GTK_SOURCE_SEARCH_CONTEXT(context);
  const gboolean found =
      pending->forward ? gtk_source_search_context_forward_finish(search, result, &start, &end, &wrapped, &error)
                       : gtk_source_search_context_backward_finish(search, result, &start, &end, &wrapped, &error);
  g_clear_error(&error);
  // A search given up (another one, the bar's end) answers nothing: the bar may be gone.
  if (g_cancellable_is_cancelled(cancellable.get())) return;
  FindBar* bar = pending->bar;
  try {
    bar->pending_search_.reset();
    if (found) bar->SelectMatch(start, end);
    bar->ShowCount();
  } catch (...) {
    Glib::exception_handlers_invoke();
  }
}

SearchText FindBar::CurrentSearchText() const {
  const char* text = gtk_source_search_settings_get_search_text(settings());
  return SearchText(text ? text : "", gtk_source_search_settings_get_case_sensitive(settings()));
}

namespace {

// The search across hidden breaks goes on in steps of at most this long, at the priority of a
// replacement in steps (replace_in_steps.cpp): above the view's layout of lines out of sight,
// which after an Open of megabytes would hold it back for minutes.
constexpr auto kFindingStepTime = std::chrono::milliseconds(8);
constexpr int kFindingStepPriority = GDK_PRIORITY_REDRAW + 3;

}  // namespace

void FindBar::FindAcrossBreaks(Direction direction, const GtkTextIter& at) {
  GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer_);
  finding_ = std::make_unique<SearchAcrossBreaks>(
      CurrentSearchText(), [text_buffer](int start, int end) { return ReadStretch(text_buffer, start, end); },
      gtk_text_buffer_get_char_count(text_buffer), gtk_text_iter_get_offset(&at),
      direction == Direction::Forward ? SearchAcrossBreaks::Direction::Forward : SearchAcrossBreaks::Direction::Backward,
      gtk_source_search_settings_get_wrap_around(settings()));
  while (finding_->Searched() < kQuickSearchChars && finding_->Step()) {
  }
  if (!finding_->Ended()) {
    // What a later step would find in a text that has changed meanwhile is no match of it.
    finding_change_ = editor_.view().get_buffer()->signal_changed().connect([this] { CancelPendingSearch(); });
    finding_step_ = Glib::signal_idle().connect([this] { return StepFindingAcrossBreaks(); }, kFindingStepPriority);
    return;
  }
  const std::optional<TextMatch> found = finding_->found();
  finding_.reset();
  if (!found) return;
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_offset(text_buffer, &start, found->start);
  gtk_text_buffer_get_iter_at_offset(text_buffer, &end, found->end);
  SelectMatch(start, end);
}

bool FindBar::StepFindingAcrossBreaks() {
  const auto deadline = std::chrono::steady_clock::now() + kFindingStepTime;
  while (finding_->Step() && std::chrono::steady_clock::now() < deadline) {
  }
  if (!finding_->Ended()) return true;
  const std::optional<TextMatch> found = finding_->found();
  CancelPendingSearch();
  if (found) {
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(GTK_TEXT_BUFFER(buffer_), &start, found->start);
    gtk_text_buffer_get_iter_at_offset(GTK_TEXT_BUFFER(buffer_), &end, found->end);
    SelectMatch(start, end);
  }
  ShowCount();
  return false;
}

// Whether [start, end) is a match as the search across hidden breaks finds one.
bool FindBar::IsMatchAcrossBreaks(const GtkTextIter& start, const GtkTextIter& end) const {
  GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer_);
  if (!HoldsHiddenBreaks(text_buffer) || !gtk_source_search_settings_get_search_text(settings())) return false;
  const SearchText text = CurrentSearchText();
  const int from = gtk_text_iter_get_offset(&start), to = gtk_text_iter_get_offset(&end);
  // A match is its search text's characters with a few hidden breaks at most: a longer
  // selection (all of a long text) is none, and is not read.
  if (to - from < text.Chars() || to - from > 2 * text.Chars() + 16) return false;
  return text.First(ReadStretch(text_buffer, from, to), from, from + 1) == TextMatch{from, to};
}

bool FindBar::SelectionIsMatchAcrossBreaks() const {
  GtkTextIter start, end;
  return gtk_text_buffer_get_selection_bounds(GTK_TEXT_BUFFER(buffer_), &start, &end) && IsMatchAcrossBreaks(start, end);
}

void FindBar::SelectMatch(const GtkTextIter& start, const GtkTextIter& end) {
  gtk_text_buffer_select_range(GTK_TEXT_BUFFER(buffer_), &start, &end);
  editor_.view().scroll_to(editor_.view().get_buffer()->get_insert(), 0.1);
}

void FindBar::ReplaceCurrent() {
  GtkTextIter start, end;
  GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer_);
  gtk_text_buffer_get_selection_bounds(text_buffer, &start, &end);
  if (HoldsHiddenBreaks(text_buffer)) {
    if (IsMatchAcrossBreaks(start, end) && RangeEditable(editor_.view().gobj(), start, end)) {
      const Glib::ustring replacement = replace_entry_.get_text();
      const int after = gtk_text_iter_get_offset(&start) + static_cast<int>(replacement.size());
      ReplaceMatch(text_buffer, {gtk_text_iter_get_offset(&start), gtk_text_iter_get_offset(&end)}, replacement.raw());
      GtkTextIter cursor;
      gtk_text_buffer_get_iter_at_offset(text_buffer, &cursor, after);
      gtk_text_buffer_select_range(text_buffer, &cursor, &cursor);
    }
  } else if (gtk_source_search_settings_get_search_text(settings()) &&
      gtk_source_search_context_get_occurrence_position(context_, &start, &end) > 0 &&
      RangeEditable(editor_.view().gobj(), start, end)) {
    const Glib::ustring replacement = replace_entry_.get_text();
    GError* error = nullptr;
    if (!gtk_source_search_context_replace(context_, &start, &end, replacement.c_str(), -1, &error)) {
      g_warning("替换失败：%s", error ? error->message : "");
      g_clear_error(&error);
    }
    gtk_text_buffer_select_range(GTK_TEXT_BUFFER(buffer_), &end, &end);
  }
  FindNext();
}

// Up to this many matches of a short text are replaced in the shown text at once, as one user
// action of its undo history: quick, and the undo replays no more than this.
constexpr int kMatchesReplacedAtOnce = 1000;

void FindBar::ReplaceAll() {
  const char* search = gtk_source_search_settings_get_search_text(settings());
  if (!search) return;
  if (replacing_ && replacing_->Running()) {
    replacing_->PresentProgress();
    return;
  }
  const Glib::ustring replacement = replace_entry_.get_text();
  // A long text is gone through in steps even for a few matches: finding them is what takes
  // the time there.
  GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer_);
  const int chars = gtk_text_buffer_get_char_count(text_buffer);
  const bool short_text = chars <= kQuickSearchChars;
  if (HoldsHiddenBreaks(text_buffer)) {
    if (short_text) {
      const auto matches = CurrentSearchText().All(ReadStretch(text_buffer, 0, chars), 0, chars);
      if (matches.size() <= kMatchesReplacedAtOnce) {
        ReplaceAcrossBreaksAtOnce(matches, replacement);
        return;
      }
    }
  } else {
    int count = short_text ? gtk_source_search_context_get_occurrences_count(context_) : -1;
    if (count < 0 && short_text) {
      // Still being counted, but quick to count here.
      const GtkTextSearchFlags flags = ToolkitSearchFlags(gtk_source_search_settings_get_case_sensitive(settings()));
      GtkTextIter from, start, end;
      gtk_text_buffer_get_start_iter(text_buffer, &from);
      for (count = 0; count <= kMatchesReplacedAtOnce && gtk_text_iter_forward_search(&from, search, flags, &start, &end, nullptr); ++count)
        from = end;
    }
    if (count >= 0 && count <= kMatchesReplacedAtOnce) {
      ReplaceAllAtOnce(replacement);
      return;
    }
  }
  ReplaceRequest request;
  request.search = search;
  request.replacement = replacement.raw();
  request.case_sensitive = gtk_source_search_settings_get_case_sensitive(settings());
  request.at_word_boundaries = gtk_source_search_settings_get_at_word_boundaries(settings());
  replacing_end_.disconnect();
  replacing_.reset();
  auto* parent = dynamic_cast<Gtk::Window*>(editor_.widget().get_toplevel());
  replacing_ = std::make_unique<ReplaceInSteps>(editor_, parent, std::move(request), [this](bool) {
    ShowCount();
    // The replacement is still on the stack: it goes in the next turn of the main loop.
    replacing_end_ = Glib::signal_idle().connect(
        [this] {
          replacing_.reset();
          return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
  });
}

void FindBar::ReplaceAllAtOnce(const Glib::ustring& replacement) {
  GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer_);
  GError* error = nullptr;
  if (!HasProtectedText(text_buffer)) {
    gtk_source_search_context_replace_all(context_, replacement.c_str(), -1, &error);
  } else {
    // Match by match, leaving protected text alone; still one step to undo.
    gtk_source_search_settings_set_wrap_around(settings(), FALSE);
    gtk_text_buffer_begin_user_action(text_buffer);
    GtkTextIter from, start, end;
    gtk_text_buffer_get_start_iter(text_buffer, &from);
    gboolean wrapped = FALSE;
    while (!error && gtk_source_search_context_forward(context_, &from, &start, &end, &wrapped)) {
      if (RangeEditable(editor_.view().gobj(), start, end))
        gtk_source_search_context_replace(context_, &start, &end, replacement.c_str(), -1, &error);
      from = end;
    }
    gtk_text_buffer_end_user_action(text_buffer);
    gtk_source_search_settings_set_wrap_around(settings(), TRUE);
  }
  if (error) {
    g_warning("全部替换失败：%s", error->message);
    g_error_free(error);
  }
  ShowCount();
}

bool FindBar::MatchEditable(const TextMatch& match) const {
  GtkTextIter start, end;
  gtk_text_buffer_get_iter_at_offset(GTK_TEXT_BUFFER(buffer_), &start, match.start);
  gtk_text_buffer_get_iter_at_offset(GTK_TEXT_BUFFER(buffer_), &end, match.end);
  return RangeEditable(editor_.view().gobj(), start, end);
}

void FindBar::ReplaceAcrossBreaksAtOnce(const std::vector<TextMatch>& matches, const Glib::ustring& replacement) {
  GtkTextBuffer* text_buffer = GTK_TEXT_BUFFER(buffer_);
  gtk_text_buffer_begin_user_action(text_buffer);
  // The last first: the matches before it keep their offsets.
  for (auto match = matches.rbegin(); match != matches.rend(); ++match)
    if (MatchEditable(*match)) ReplaceMatch(text_buffer, *match, replacement.raw());
  gtk_text_buffer_end_user_action(text_buffer);
  ShowCount();
}

int FindBar::MatchCount() const {
  if (!gtk_source_search_settings_get_search_text(settings())) return 0;
  return gtk_source_search_context_get_occurrences_count(context_);
}

int FindBar::CurrentMatch() const {
  GtkTextIter start, end;
  if (!gtk_text_buffer_get_selection_bounds(GTK_TEXT_BUFFER(buffer_), &start, &end)) return 0;
  return std::max(gtk_source_search_context_get_occurrence_position(context_, &start, &end), 0);
}

// The count moves on as the search gets through the text: a selected match may be known as one
// only now.
void FindBar::OnCountNotify(GObject*, GParamSpec*, gpointer self) {
  auto* bar = static_cast<FindBar*>(self);
  bar->ShowCount();
  bar->MarkCurrentMatch();
}

void FindBar::ShowCount() {
  const int count = MatchCount();
  if (search_entry_.get_text().empty()) {
    count_label_.set_text("");
  } else if (count < 0) {
    count_label_.set_text("正在查找…");
  } else if (const int current = CurrentMatch(); current > 0) {
    count_label_.set_text(Glib::ustring::compose("%1/%2", current, count));
  } else if (SelectionIsMatchAcrossBreaks()) {
    // One across a hidden break, which the search context neither finds nor counts.
    count_label_.set_text(Glib::ustring::compose("至少 %1 处", count + 1));
  } else if (count == 0) {
    count_label_.set_text("无匹配");
  } else {
    count_label_.set_text(Glib::ustring::compose("共 %1 处", count));
  }
}

bool FindBar::HandleKey(const GdkEventKey& event, const Gtk::Widget* focus) {
  const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event.keyval);
  if (modifiers == GDK_CONTROL_MASK && (key == GDK_KEY_f || key == GDK_KEY_h)) {
    Open(key == GDK_KEY_h);
    return true;
  }
  const bool shift = modifiers == GDK_SHIFT_MASK;
  if (event.keyval == GDK_KEY_F3 && (modifiers == 0 || shift)) {
    if (search_entry_.get_text().empty()) {
      Open(false);
      return true;
    }
    if (!IsOpen()) {  // the last search again, with its bar showing where it stands
      bar_.show();
      gtk_source_search_context_set_highlight(context_, TRUE);
      MarkCurrentMatch();
    }
    shift ? FindPrevious() : FindNext();
    return true;
  }
  if (!IsOpen()) return false;
  if (event.keyval == GDK_KEY_Escape && modifiers == 0) {
    Close();
    return true;
  }
  // Tab keeps to the bar's two fields; it leaves the editor's half only from the text.
  const bool tab = event.keyval == GDK_KEY_Tab || event.keyval == GDK_KEY_KP_Tab || event.keyval == GDK_KEY_ISO_Left_Tab;
  if (tab && (focus == &search_entry_ || focus == &replace_entry_)) {
    if (ReplaceShown()) (focus == &search_entry_ ? replace_entry_ : search_entry_).grab_focus();
    return true;
  }
  const bool enter =
      event.keyval == GDK_KEY_Return || event.keyval == GDK_KEY_KP_Enter || event.keyval == GDK_KEY_ISO_Enter;
  if (enter && focus == &replace_entry_ && modifiers == GDK_CONTROL_MASK) {
    ReplaceAll();
    return true;
  }
  if (enter && focus == &search_entry_ && (modifiers == 0 || shift)) {
    shift ? FindPrevious() : FindNext();
    return true;
  }
  return false;
}

}  // namespace ostrivel
