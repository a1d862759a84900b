// The editor's find bar: a small bar over the editor's top right corner that highlights every
// match of a text, counts them, steps to the next or previous one, and (in its replace form)
// replaces one match or all of them.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtksourceview/gtksource.h>

#include <memory>
#include <vector>

#include "editor/replace_in_steps.h"
#include "editor/search_across_breaks.h"
#include "toolkit/glib_ptr.h"

namespace ostrivel {

class EditorPane;

class FindBar {
 public:
  // Puts the (hidden) bar over the editor; the editor must outlive the bar.
  explicit FindBar(EditorPane& editor);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  // Shows the bar with the keyboard in its search field, filled with the editor's selection
  // when that is part of one line; `with_replace` adds the replace field.
  void Open(bool with_replace);
  // Hides the bar, takes the highlighting away and gives the editor the keyboard back.
  void Close();
  bool IsOpen() const { return bar_.get_visible(); }
  bool ReplaceShown() const { return replace_row_.get_visible(); }

  // Selects the next (previous) match after (before) the selection, wrapping around at the
  // end.
  void FindNext();
  void FindPrevious();
  // Replaces the match that is selected (if any) and moves to the next one.
  void ReplaceCurrent();
  // Replaces every match; the user undoes it as one step. Many matches are replaced in steps
  // of the main loop (see replace_in_steps.h); Replacing() holds meanwhile.
  void ReplaceAll();
  bool Replacing() const { return replacing_ && replacing_->Running(); }
  const ReplaceInSteps* replacing() const { return replacing_.get(); }

  // The keys of the bar: Ctrl+F, Ctrl+H, F3, Shift+F3, Escape, Enter / Shift+Enter in the
  // search field, Ctrl+Enter (全部替换) in the replace field and Tab between its fields. `focus` is the widget with the keyboard, inside the editor's half. True when
  // the key was used.
  bool HandleKey(const GdkEventKey& event, const Gtk::Widget* focus);

  // Matches in the whole text, -1 while they are still being counted.
  int MatchCount() const;
  // 1-based number of the selected match, 0 when the selection is no match.
  int CurrentMatch() const;

  Gtk::Widget& widget() { return bar_; }
  Gtk::Entry& search_entry() { return search_entry_; }
  Gtk::Entry& replace_entry() { return replace_entry_; }
  Gtk::ToggleButton& case_toggle() { return case_toggle_; }
  Gtk::Label& count_label() { return count_label_; }

 private:
  enum class Direction { Forward, Backward };
  enum class QuickResult { Found, NotFound, TooFar };
  QuickResult QuickSearch(Direction direction, const GtkTextIter& at, GtkTextIter* start, GtkTextIter* end) const;
  void CancelPendingSearch();
  static void OnSearchDone(GObject* context, GAsyncResult* result, gpointer pending);
  void BuildWidgets();
  void OnSearchTextChanged();
  void Search(Direction direction, bool from_selection_start);
  void SelectMatch(const GtkTextIter& start, const GtkTextIter& end);
  void ShowCount();
  // The selected match is marked in a stronger tint than the others, so that it stands out
  // while the keyboard is in the bar (the editor's selection shows only while it has it).
  void MarkCurrentMatch();
  void UnmarkCurrentMatch();
  void FollowShownBuffer();
  void ReplaceAllAtOnce(const Glib::ustring& replacement);
  // A text that holds the editor's hidden line breaks is searched by the bar itself, so that a
  // match across one is found too (search_across_breaks.h); a search that the first slices do
  // not end goes on in steps of the main loop.
  SearchText CurrentSearchText() const;
  void FindAcrossBreaks(Direction direction, const GtkTextIter& at);
  bool StepFindingAcrossBreaks();
  bool IsMatchAcrossBreaks(const GtkTextIter& start, const GtkTextIter& end) const;
  bool SelectionIsMatchAcrossBreaks() const;
  bool MatchEditable(const TextMatch& match) const;
  void ReplaceAcrossBreaksAtOnce(const std::vector<TextMatch>& matches, const Glib::ustring& replacement);
  static void OnCountNotify(GObject*, GParamSpec*, gpointer self);
  GtkSourceSearchSettings* settings() const;  // the shown buffer's search's

  EditorPane& editor_;
  GtkSourceBuffer* buffer_;          // the one the editor shows, not owned
  GtkSourceSearchContext* context_;  // its search, owned by the buffer

  Gtk::Box bar_{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Box search_row_{Gtk::ORIENTATION_HORIZONTAL, 2};
  Gtk::Box replace_row_{Gtk::ORIENTATION_HORIZONTAL, 2};
  Gtk::Entry search_entry_;
  Gtk::Label count_label_;
  Gtk::Button previous_button_;
  Gtk::Button next_button_;
  Gtk::ToggleButton case_toggle_{"Aa"};
  Gtk::Button close_button_;
  Gtk::Entry replace_entry_;
  Gtk::Button replace_button_{"替换"};
  Gtk::Button replace_all_button_{"全部替换"};
  GObjectPtr<GCancellable> pending_search_;  // a search going on in the background
  std::unique_ptr<SearchAcrossBreaks> finding_;  // or one across hidden breaks, in steps
  sigc::connection finding_step_;
  sigc::connection finding_change_;
  std::unique_ptr<ReplaceInSteps> replacing_;
  sigc::connection replacing_end_;
  std::vector<sigc::connection> connections_;
};

}  // namespace ostrivel
