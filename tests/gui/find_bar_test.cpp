#include "editor/find_bar.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "codepage/codepage.h"
#include "editor/editor_pane.h"
#include "gui_test_support.h"

namespace ostrivel {
namespace {

using testing::RunUntil;

std::string Gbk(std::string_view utf8) { return codepage::Utf8ToCp936(utf8); }

class FindBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_ = std::make_unique<EditorPane>(EditorSettings::MainEditor());
    find_bar_ = std::make_unique<FindBar>(*editor_);
    window_.add(editor_->widget());
    window_.set_default_size(500, 300);
    window_.show_all();
    testing::Flush();
  }
  Glib::RefPtr<Gtk::TextBuffer> buffer() { return editor_->view().get_buffer(); }
  Glib::ustring Selected() {
    Gtk::TextIter start, end;
    buffer()->get_selection_bounds(start, end);
    return buffer()->get_text(start, end);
  }
  int SelectionStart() {
    Gtk::TextIter start, end;
    buffer()->get_selection_bounds(start, end);
    return start.get_offset();
  }
  bool Selects(int start, int end) {
    Gtk::TextIter first, last;
    buffer()->get_selection_bounds(first, last);
    return first.get_offset() == start && last.get_offset() == end;
  }
  // The colour most of the characters [begin, end) of one line are drawn on.
  std::uint32_t ColourOfChars(int begin, int end) {
    Gdk::Rectangle first, last;
    editor_->view().get_iter_location(buffer()->get_iter_at_offset(begin), first);
    editor_->view().get_iter_location(buffer()->get_iter_at_offset(end - 1), last);
    int x = 0, y = 0;
    editor_->view().buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, first.get_x(), first.get_y(), x, y);
    return testing::MainColourIn(editor_->view(), x, y, last.get_x() + last.get_width() - first.get_x(), first.get_height());
  }
  // Types the text into the search field and waits until the matches are counted.
  void Search(const Glib::ustring& text) {
    find_bar_->search_entry().set_text(text);
    ASSERT_TRUE(RunUntil([&] { return find_bar_->MatchCount() >= 0; }));
  }

  Gtk::Window window_;
  std::unique_ptr<EditorPane> editor_;
  std::unique_ptr<FindBar> find_bar_;
};

TEST_F(FindBarTest, CountsEveryMatchOfChineseRawByteAndLatinText) {
  // "\xFF" is no GBK text: it is kept as a raw-byte character and can be searched for.
  editor_->ReplaceWithPlainText(Gbk("网页 Page 网页\r\npage 网\xFF页 ") + "\xFF" + Gbk(" PAGE"));
  find_bar_->Open(false);
  const std::string raw_byte = Glib::ustring(1, static_cast<gunichar>(codepage::RawByteChar(0xFF))).raw();
  struct Case {
    Glib::ustring text;
    bool case_sensitive;
    int matches;
  };
  for (const Case& c : {Case{"网页", false, 2}, Case{"page", false, 3}, Case{"page", true, 1},
                        Case{"PAGE", true, 1}, Case{raw_byte, false, 2}, Case{"网" + raw_byte + "页", false, 1},
                        Case{"页\npage", false, 1}, Case{"没有", false, 0}}) {
    find_bar_->case_toggle().set_active(c.case_sensitive);
    Search(c.text);
    EXPECT_EQ(find_bar_->MatchCount(), c.matches) << c.text << (c.case_sensitive ? " (case)" : "");
    if (c.matches > 0) {
      ASSERT_TRUE(RunUntil([&] { return find_bar_->CurrentMatch() > 0; })) << c.text;
      EXPECT_EQ(Selected().casefold(), c.text.casefold());
    }
  }
}

TEST_F(FindBarTest, NextAndPreviousStepThroughTheMatchesAndWrapAround) {
  editor_->ReplaceWithPlainText(Gbk("甲 乙 甲 丙 甲"));
  find_bar_->Open(false);
  Search("甲");
  ASSERT_TRUE(RunUntil([&] { return find_bar_->CurrentMatch() == 1; }));
  EXPECT_EQ(find_bar_->count_label().get_text(), "1/3");
  for (int expected : {4, 8, 0, 4}) {
    find_bar_->FindNext();
    ASSERT_TRUE(RunUntil([&] { return SelectionStart() == expected; })) << "next to " << expected;
  }
  for (int expected : {0, 8}) {
    find_bar_->FindPrevious();
    ASSERT_TRUE(RunUntil([&] { return SelectionStart() == expected; })) << "previous to " << expected;
  }
  EXPECT_EQ(find_bar_->count_label().get_text(), "3/3");
}

TEST_F(FindBarTest, ReplaceChangesTheSelectedMatchAndReplaceAllIsOneUndoStep) {
  const std::string original = Gbk("旧 a 旧 b 旧");
  editor_->ReplaceWithPlainText(original);
  find_bar_->Open(true);
  EXPECT_TRUE(find_bar_->ReplaceShown());
  Search("旧");
  ASSERT_TRUE(RunUntil([&] { return find_bar_->CurrentMatch() == 1; }));
  find_bar_->replace_entry().set_text("新的");
  find_bar_->ReplaceCurrent();
  EXPECT_EQ(editor_->Content(), Gbk("新的 a 旧 b 旧"));
  ASSERT_TRUE(RunUntil([&] { return SelectionStart() == 5; }));  // on to the next match

  auto* source_buffer = GTK_SOURCE_BUFFER(buffer()->gobj());
  const std::string before_all = editor_->Content();
  find_bar_->ReplaceAll();
  EXPECT_EQ(editor_->Content(), Gbk("新的 a 新的 b 新的"));
  gtk_source_buffer_undo(source_buffer);
  EXPECT_EQ(editor_->Content(), before_all);
  gtk_source_buffer_undo(source_buffer);
  EXPECT_EQ(editor_->Content(), original);
}

TEST_F(FindBarTest, ReplacingLeavesProtectedTextOfADocumentAlone) {
  editor_->ReplaceWithRtf("{\\rtf1\\ansi old {\\protect old} old}");
  ASSERT_EQ(editor_->Content(), "old old old");
  find_bar_->Open(true);
  find_bar_->replace_entry().set_text("new");
  Search("old");
  ASSERT_EQ(find_bar_->MatchCount(), 3);

  // The protected match is passed over by Replace and by Replace all, which stays one step.
  buffer()->select_range(buffer()->get_iter_at_offset(4), buffer()->get_iter_at_offset(7));
  find_bar_->ReplaceCurrent();
  EXPECT_EQ(editor_->Content(), "old old old");
  find_bar_->ReplaceAll();
  EXPECT_EQ(editor_->Content(), "new old new");
  gtk_source_buffer_undo(GTK_SOURCE_BUFFER(buffer()->gobj()));
  EXPECT_EQ(editor_->Content(), "old old old");
}

TEST_F(FindBarTest, OpensWithTheSelectedWordAndEscapeGivesTheEditorTheKeyboardBack) {
  editor_->ReplaceWithPlainText(Gbk("一行 选中 文字\r\n第二行"));
  buffer()->select_range(buffer()->get_iter_at_offset(3), buffer()->get_iter_at_offset(5));
  find_bar_->Open(false);
  EXPECT_TRUE(find_bar_->IsOpen());
  EXPECT_FALSE(find_bar_->ReplaceShown());
  EXPECT_EQ(find_bar_->search_entry().get_text(), "选中");
  EXPECT_EQ(window_.get_focus(), &find_bar_->search_entry());

  GdkEventKey escape{};
  escape.type = GDK_KEY_PRESS;
  escape.keyval = GDK_KEY_Escape;
  GdkEventKey tab = escape;
  tab.keyval = GDK_KEY_Tab;
  EXPECT_TRUE(find_bar_->HandleKey(tab, &find_bar_->search_entry()));  // no replace field to go to
  EXPECT_EQ(window_.get_focus(), &find_bar_->search_entry());
  EXPECT_TRUE(find_bar_->HandleKey(escape, &find_bar_->search_entry()));
  EXPECT_FALSE(find_bar_->IsOpen());
  EXPECT_EQ(window_.get_focus(), &editor_->view());
  EXPECT_FALSE(find_bar_->HandleKey(escape, &editor_->view()));  // a closed bar leaves Escape alone

  // A selection over several lines is no search text.
  buffer()->select_range(buffer()->begin(), buffer()->end());
  find_bar_->Open(false);
  EXPECT_EQ(find_bar_->search_entry().get_text(), "选中");
}

TEST_F(FindBarTest, TheBarLiesInsideTheEditorsRectangle) {
  find_bar_->Open(true);
  ASSERT_TRUE(RunUntil([&] { return find_bar_->widget().get_mapped() && find_bar_->widget().get_allocated_width() > 1; }));
  const Gtk::Allocation pane = editor_->widget().get_allocation();
  const Gtk::Allocation bar = find_bar_->widget().get_allocation();
  EXPECT_GE(bar.get_x(), pane.get_x());
  EXPECT_LE(bar.get_x() + bar.get_width(), pane.get_x() + pane.get_width());
  EXPECT_GE(bar.get_y(), pane.get_y());
  EXPECT_LE(bar.get_y() + bar.get_height(), pane.get_y() + pane.get_height());
}

// Every match is tinted on the editor's own background, with 语法着色 off and on, and the
// selected one stands out from the others while the keyboard is in the bar; the tint goes
// with the bar.
TEST_F(FindBarTest, MatchesAreTintedAndTheCurrentOneStandsOut) {
  editor_->SetBackColor(0x00FFAAFF);
  editor_->ReplaceWithPlainText("<p class=a>class</p>\r\n<b class=c>");
  struct Stretch {
    int begin, end;
  };
  const Stretch plain{16, 20}, current{3, 8}, other{11, 16}, last{24, 29};
  for (const bool colours : {false, true}) {
    SCOPED_TRACE(colours ? "coloured" : "plain");
    editor_->SetSyntaxColours(colours);
    buffer()->place_cursor(buffer()->begin());
    find_bar_->Open(false);
    Search("class");
    ASSERT_TRUE(RunUntil([&] { return find_bar_->CurrentMatch() == 1; }));
    const std::uint32_t background = ColourOfChars(plain.begin, plain.end);
    EXPECT_EQ(background, 0xFFAAFFu);
    // The search tints what is on the screen as it is drawn.
    EXPECT_TRUE(RunUntil([&] { return ColourOfChars(other.begin, other.end) != background; }));
    const std::uint32_t match = ColourOfChars(other.begin, other.end);
    EXPECT_EQ(ColourOfChars(last.begin, last.end), match);
    EXPECT_NE(ColourOfChars(current.begin, current.end), background);
    EXPECT_NE(ColourOfChars(current.begin, current.end), match);
    find_bar_->FindNext();  // the mark moves with the selection
    ASSERT_TRUE(RunUntil([&] { return find_bar_->CurrentMatch() == 2; }));
    EXPECT_EQ(ColourOfChars(current.begin, current.end), match);
    EXPECT_NE(ColourOfChars(other.begin, other.end), match);
    find_bar_->Close();
    EXPECT_TRUE(RunUntil([&] { return ColourOfChars(last.begin, last.end) == background; }));
    find_bar_->search_entry().set_text("");
  }
}

// In a long text, a match far from the cursor (or none) is looked for while the window goes on:
// typing the search text returns before the text is searched through, and the match is
// selected once found; a search given up for another one leaves no trace.
TEST_F(FindBarTest, AFarMatchOfALongTextIsFoundWhileTheWindowGoesOn) {
  std::string text;
  while (text.size() < 3'000'000) text += "plain text, nothing to find here\r\n";
  editor_->ReplaceWithPlainText(text + "needle");
  const int needle = editor_->buffer()->get_char_count() - 6;
  find_bar_->Open(false);
  int turns = 0;
  auto tick = Glib::signal_timeout().connect([&turns] { return ++turns, true; }, 1);
  for (const char* typed : {"n", "ne", "nee", "needle"}) {
    find_bar_->search_entry().set_text(typed);
    EXPECT_NE(SelectionStart(), needle) << typed;  // not searched through yet
  }
  const int turns_before = turns;
  ASSERT_TRUE(RunUntil([&] { return SelectionStart() == needle && Selected() == "needle"; }));
  EXPECT_GT(turns, turns_before);
  ASSERT_TRUE(RunUntil([&] { return find_bar_->MatchCount() == 1; }));
  EXPECT_EQ(find_bar_->count_label().get_text(), "1/1");
  find_bar_->search_entry().set_text("nothing at all");
  EXPECT_TRUE(RunUntil([&] { return find_bar_->MatchCount() == 0; }));
  EXPECT_EQ(find_bar_->count_label().get_text(), "无匹配");
  tick.disconnect();
}

// A line of 30,000 characters is shown with a hidden line break every 10,000 characters: a
// match across one is found forward and backward, wrapping around, selected whole and marked,
// and replacing it (the match selected, or all of them) leaves exactly the text with it
// replaced, one step to undo.
TEST_F(FindBarTest, AMatchAcrossAHiddenLineBreakIsFoundAndReplaced) {
  const std::string before(9997, 'a'), after(19997, 'b');
  const std::string text = before + "needle" + after;
  editor_->ReplaceWithPlainText(text);
  const int start = 9997, end = 10004;  // the hidden break inside
  ASSERT_EQ(buffer()->get_text(buffer()->get_iter_at_offset(start), buffer()->get_iter_at_offset(end), true), "nee\ndle");
  find_bar_->Open(true);
  find_bar_->search_entry().set_text("NEEDLE");
  ASSERT_TRUE(RunUntil([&] { return Selects(start, end); }));
  EXPECT_EQ(editor_->TextSlice(start, end), "needle");
  // The search context leaves it out of its count.
  EXPECT_TRUE(RunUntil([&] { return find_bar_->count_label().get_text() == "至少 1 处"; }));
  const auto current_match = buffer()->get_tag_table()->lookup("ostrivel-current-match");
  ASSERT_TRUE(current_match);
  EXPECT_TRUE(buffer()->get_iter_at_offset(start).has_tag(current_match));
  EXPECT_TRUE(buffer()->get_iter_at_offset(end - 1).has_tag(current_match));

  struct Step {
    int cursor;
    bool forward;
  };
  for (const Step& step : {Step{0, true}, Step{30001, false}, Step{end, true}, Step{start, false}, Step{start + 1, true}}) {
    buffer()->place_cursor(buffer()->get_iter_at_offset(step.cursor));
    step.forward ? find_bar_->FindNext() : find_bar_->FindPrevious();
    EXPECT_TRUE(RunUntil([&] { return Selects(start, end); }))
        << (step.forward ? "next from " : "previous from ") << step.cursor;
  }

  find_bar_->replace_entry().set_text("针");
  find_bar_->ReplaceCurrent();
  EXPECT_TRUE(editor_->Content() == before + Gbk("针") + after);
  gtk_source_buffer_undo(GTK_SOURCE_BUFFER(buffer()->gobj()));
  EXPECT_TRUE(editor_->Content() == text);
  find_bar_->ReplaceAll();
  EXPECT_TRUE(editor_->Content() == before + Gbk("针") + after);
  gtk_source_buffer_undo(GTK_SOURCE_BUFFER(buffer()->gobj()));
  EXPECT_TRUE(editor_->Content() == text);

  // Selected, it is what the bar opens with.
  buffer()->select_range(buffer()->get_iter_at_offset(start), buffer()->get_iter_at_offset(end));
  find_bar_->Close();
  find_bar_->Open(false);
  EXPECT_EQ(find_bar_->search_entry().get_text(), "needle");
}

// In a long text with hidden line breaks, which the bar searches itself, a far match is looked
// for while the window goes on, too.
TEST_F(FindBarTest, AFarMatchAcrossAHiddenLineBreakIsFoundWhileTheWindowGoesOn) {
  constexpr int kBefore = 300 * 10'000 - 3;  // "needle" across the 300th hidden break
  std::string line;
  while (line.size() < kBefore) line += "plain text, nothing to find here ";
  line.resize(kBefore);
  editor_->ReplaceWithPlainText(line + "needle");
  const int start = kBefore + 299, end = start + 7;
  ASSERT_EQ(buffer()->get_text(buffer()->get_iter_at_offset(start), buffer()->get_iter_at_offset(end), true), "nee\ndle");
  find_bar_->Open(false);
  int turns = 0;
  auto tick = Glib::signal_timeout().connect([&turns] { return ++turns, true; }, 1);
  find_bar_->search_entry().set_text("needle");
  EXPECT_FALSE(Selects(start, end));  // not searched through yet
  const int turns_before = turns;
  ASSERT_TRUE(RunUntil([&] { return Selects(start, end); }));
  EXPECT_GT(turns, turns_before);
  tick.disconnect();
}

}  // namespace
}  // namespace ostrivel
