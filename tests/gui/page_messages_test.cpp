// The strip under the page: what the page shown reports, with the way back to its line.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/textview.h>

#include <string>

#include "app/main_window.h"
#include "codepage/codepage.h"
#include "gui_test_support.h"
#include "preview/caption.h"

namespace ostrivel {
namespace {

using testing::RunUntil;
using testing::SendKey;

std::string Gbk(std::string_view utf8) { return codepage::Utf8ToCp936(utf8); }

class PageMessagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window = MainWindow::Build().release(); }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }

  // Tests `page` (UTF-8) as F7 does and waits for its title.
  static void Test(std::string_view page, std::string_view title) {
    window->editor().ReplaceWithPlainText(Gbk(page));
    SendKey(*window, GDK_KEY_F7);
    ASSERT_TRUE(RunUntil([&] { return window->Caption() == CaptionForTitle(Gbk(title)); })) << title;
  }
  static MessageStrip& Strip() { return window->browser().message_strip(); }
  static bool StripShows(int rows) { return Strip().get_visible() && Strip().Rows() >= rows; }

  static inline MainWindow* window = nullptr;
};

TEST_F(PageMessagesTest, TheStripListsThePagesMessagesAndAChosenOneLeadsToItsLine) {
  EXPECT_FALSE(Strip().get_visible()) << "no message, no strip";
  Test("<title>m</title>\n<script>console.log('中文 日志', {a: 1}); console.warn('<b>不是标记</b>')</script>\n"
       "<script>\nthrow new Error('坏了')\n</script>\n",
       "m");
  ASSERT_TRUE(RunUntil([] { return StripShows(3); }));
  EXPECT_EQ(Strip().RowText(0), "日志|中文 日志 {\"a\":1}|第 2 行");
  EXPECT_EQ(Strip().RowText(1), "警告|<b>不是标记</b>|第 2 行");
  const std::string error = Strip().RowText(2).raw();
  EXPECT_TRUE(error.starts_with("异常|")) << error;
  EXPECT_NE(error.find("坏了"), std::string::npos) << error;
  EXPECT_TRUE(error.ends_with("|第 4 行")) << error;

  Strip().ActivateRow(2);
  auto buffer = window->editor().view().get_buffer();
  EXPECT_EQ(buffer->get_insert()->get_iter().get_line(), 3);
  EXPECT_EQ(buffer->get_insert()->get_iter().get_line_offset(), 0);
  EXPECT_TRUE(window->editor().view().has_focus());

  // The next test of a quiet page empties the strip and hides it.
  Test("<title>quiet</title>", "quiet");
  EXPECT_EQ(Strip().Rows(), 0);
  EXPECT_FALSE(Strip().get_visible());
}

// Console output says where in its line it was written: choosing it puts the cursor there (the
// engine gives an uncaught error's line alone: its start, as above). The line is tinted for the
// eye until the next edit.
TEST_F(PageMessagesTest, AChosenMessageLandsAtItsColumnAndItsLineIsMarkedUntilAnEdit) {
  Test("<title>col</title>\n<script>\nvar a = 1;  console.log('logged')\n</script>\n", "col");
  ASSERT_TRUE(RunUntil([] { return StripShows(1); }));
  const PageMessage& logged = window->browser().Messages().Entries().front();
  ASSERT_EQ(logged.line, 3);
  // Where the engine puts a call: at its "(" (its name ends at column 23).
  EXPECT_EQ(logged.column, 24);
  auto buffer = window->editor().view().get_buffer();
  EditorPane& editor = window->editor();
  buffer->place_cursor(buffer->begin());
  Strip().ActivateRow(0);
  const Gtk::TextIter cursor = buffer->get_insert()->get_iter();
  EXPECT_EQ(cursor.get_line(), 2);
  EXPECT_EQ(cursor.get_line_offset(), logged.column - 1);
  EXPECT_TRUE(editor.LineMarked());
  // The tint lies over the whole width of the line, where there is no text too.
  Gdk::Rectangle place;
  editor.view().get_iter_location(cursor, place);
  int x = 0, y = 0;
  editor.view().buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, place.get_x(), place.get_y(), x, y);
  const auto right_of_line = [&] {
    return testing::MainColourIn(editor.view(), editor.view().get_allocated_width() - 40, y, 20, place.get_height());
  };
  EXPECT_EQ(right_of_line(), 0xFFF0A8u);
  buffer->insert_at_cursor(" ");
  EXPECT_FALSE(editor.LineMarked());
  EXPECT_NE(right_of_line(), 0xFFF0A8u);
}

TEST_F(PageMessagesTest, RepeatsFoldAndFramesSayWhereTheyComeFromWithoutLeadingIntoTheEditor) {
  Test("<title>f</title><iframe srcdoc=\"<script>console.error('框架里')</script>\"></iframe>\n"
       "<script>for (let i = 0; i < 5; ++i) console.log('again')</script>",
       "f");
  ASSERT_TRUE(RunUntil([] { return StripShows(2) && window->browser().Messages().Received() == 6; }));
  std::string frame_row, repeat_row;
  for (int row = 0; row < Strip().Rows(); ++row) {
    const std::string text = Strip().RowText(row).raw();
    if (text.find("框架里") != std::string::npos) frame_row = text;
    if (text.find("again") != std::string::npos) repeat_row = text;
  }
  EXPECT_EQ(repeat_row, "日志|again  ×5|第 2 行");
  EXPECT_TRUE(frame_row.starts_with("错误|")) << frame_row;
  EXPECT_EQ(frame_row.find("第 "), std::string::npos) << "a frame's line is no line of the editor: " << frame_row;

  auto buffer = window->editor().view().get_buffer();
  buffer->place_cursor(buffer->end());
  for (int row = 0; row < Strip().Rows(); ++row)
    if (Strip().RowText(row).raw() == frame_row) Strip().ActivateRow(row);
  EXPECT_TRUE(buffer->get_insert()->get_iter().is_end()) << "choosing the frame's message moved the cursor";
}

TEST_F(PageMessagesTest, LateMessagesOfAnEarlierPageAreDropped) {
  Test("<title>a</title><script>setInterval(function () { console.log('A') }, 1)</script>", "a");
  ASSERT_TRUE(RunUntil([] { return StripShows(1); }));
  Test("<title>b</title><script>console.log('B'); setTimeout(function () { console.log('B2') }, 300)</script>", "b");
  ASSERT_TRUE(RunUntil([] { return window->browser().Messages().Received() >= 2; }));
  for (const PageMessage& message : window->browser().Messages().Entries()) EXPECT_NE(message.text, "A");
}

TEST_F(PageMessagesTest, APageLoggingWithoutEndKeepsTheStripBoundedAndTheWindowAnswering) {
  Test("<title>flood</title><script>var n = 0; setInterval(function () {"
       " for (var i = 0; i < 1000; ++i) console.log('message ' + (n++)) }, 100)</script>",
       "flood");
  ASSERT_TRUE(RunUntil([] { return window->browser().Messages().Received() > 5000; }));
  EXPECT_LE(window->browser().Messages().Entries().size(), 500u);
  EXPECT_LE(Strip().Rows(), 500);
  // F7 is answered while the page logs.
  Test("<title>after</title>", "after");
  EXPECT_EQ(Strip().Rows(), 0);
}

TEST_F(PageMessagesTest, OddTextsAreShownWholeAndLinesTheTestedTextLacksLeadNowhere) {
  // Each message on a line of its own; the eval and the new Function make code of their own,
  // thousands of lines long, and so does a script the page inserts (whose lines the engine
  // counts from its own start but names after the page).
  Test("<title>odd</title><script>\n"
       "console.log('ctl\\0rest')\n"
       "console.log('lone\\uD800rest', 'low\\uDC00end')\n"
       "console.log('\\n\\n\\nreal text')\n"
       "console.log('x'.repeat(5000))\n"
       "setTimeout(function () { eval('\\n'.repeat(5000) + \"throw new Error('eval throws')\") }, 0)\n"
       "setTimeout(function () { new Function('\\n'.repeat(3000) + \"throw new Error('function throws')\")() }, 0)\n"
       "setTimeout(function () { var s = document.createElement('script');"
       " s.textContent = '\\n'.repeat(4000) + \"console.log('inserted log'); throw new Error('inserted throws')\";"
       " document.body.appendChild(s) }, 0)\n"
       "</script>\n",
       "odd");
  ASSERT_TRUE(RunUntil([] { return StripShows(8); }));
  const auto row_with = [](std::string_view text) {
    for (int row = 0; row < Strip().Rows(); ++row)
      if (Strip().RowText(row).raw().find(text) != std::string::npos) return row;
    ADD_FAILURE() << "no row holds " << text;
    return -1;
  };
  const struct {
    const char* holding;
    std::string row;
  } shown[] = {
      {"ctl", "日志|ctl\u2400rest|第 2 行"},
      {"lone", "日志|lone\uFFFDrest low\uFFFDend|第 3 行"},
      {"real text", "日志|real text|第 4 行"},
      {"xxx", "日志|" + std::string(300, 'x') + "…|第 5 行"},
      {"eval throws", "异常|Error: eval throws|eval 或 new Function 生成的代码，第 5001 行"},
      {"function throws", "异常|Error: function throws|eval 或 new Function 生成的代码，第 3003 行"},
      {"inserted log", "日志|inserted log|第 4001 行（超出测试的文本）"},
      {"inserted throws", "异常|Error: inserted throws|第 4001 行（超出测试的文本）"},
  };
  for (const auto& row : shown) {
    const int at = row_with(row.holding);
    if (at >= 0) {
      EXPECT_EQ(Strip().RowText(at).raw(), row.row);
    }
  }

  // None of the rows of code the tested text does not hold moves the editor's cursor.
  auto buffer = window->editor().view().get_buffer();
  const int placed = buffer->get_iter_at_line_offset(1, 3).get_offset();
  for (const char* holding : {"eval throws", "function throws", "inserted log", "inserted throws"}) {
    buffer->place_cursor(buffer->get_iter_at_offset(placed));
    Strip().ActivateRow(row_with(holding));
    EXPECT_EQ(buffer->get_insert()->get_iter().get_offset(), placed) << holding;
  }
  // A line the text has still leads there.
  Strip().ActivateRow(row_with("real text"));
  EXPECT_EQ(buffer->get_insert()->get_iter().get_line(), 3);
}

TEST_F(PageMessagesTest, APageAskingForDialogsWithoutEndInSilentModeIsStoppedAndF7TestsAfresh) {
  window->browser().SetSilent(true);
  const std::string loop = "<title>loop</title><script>for (;;) { alert(1); confirm(2); prompt(3) }</script>";
  const std::string stopped_row = "程序|页面不断弹出对话框，已停止其脚本；按 F7 重新测试|";
  for (int round = 1; round <= 2; ++round) {  // the next test counts afresh, and stops it again
    window->editor().ReplaceWithPlainText(Gbk(loop));
    SendKey(*window, GDK_KEY_F7);
    ASSERT_TRUE(RunUntil([] { return StripShows(1) && window->browser().PageStoppedForDialogs(); })) << round;
    EXPECT_EQ(Strip().Rows(), 1);
    EXPECT_EQ(Strip().RowText(0).raw(), stopped_row);

    // A page with a few dialogs is answered as ever, and is heard to the end.
    Test("<title>a few</title><script>for (var i = 0; i < 5; ++i) alert(i); console.log(confirm('?'))</script>",
         "a few");
    ASSERT_TRUE(RunUntil([] { return StripShows(1); }));
    EXPECT_EQ(Strip().RowText(0).raw(), "日志|false|第 1 行");
    EXPECT_FALSE(window->browser().PageStoppedForDialogs());
  }
  window->browser().SetSilent(false);
}

}  // namespace
}  // namespace ostrivel
