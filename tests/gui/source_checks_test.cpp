// The faults of the tested source in the window: 源码 rows before the page's messages, a chosen
// row selecting the faulty tag, marks in the editor, the engine's own word on styles, and the
// switch that turns it all off.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/menu.h>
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

class SourceChecksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MainWindowParts parts = MainWindowParts::Standard();
    parts.settings_path = std::string(g_get_tmp_dir()) + "/source-checks-settings.conf";
    std::remove(parts.settings_path.c_str());
    window = MainWindow::Build(std::move(parts)).release();
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }

  // Tests `page` (UTF-8) as F7 does and waits for its title and every check.
  static void Test(std::string_view page, std::string_view title) {
    window->editor().ReplaceWithPlainText(Gbk(page));
    SendKey(*window, GDK_KEY_F7);
    ASSERT_TRUE(RunUntil([&] { return window->Caption() == CaptionForTitle(Gbk(title)); })) << title;
    ASSERT_TRUE(RunUntil([] { return window->source_checks().Done(); }));
  }
  static MessageStrip& Strip() { return window->browser().message_strip(); }
  static std::string Row(int row) { return Strip().RowText(row).raw(); }
  static std::string Selected() {
    Gtk::TextIter begin, end;
    window->editor().buffer()->get_selection_bounds(begin, end);
    return window->editor().buffer()->get_text(begin, end);
  }

  static inline MainWindow* window = nullptr;
};

TEST_F(SourceChecksTest, FaultsComeFirstAtTheirPlaceAndAChosenOneSelectsItsTag) {
  Test("<title>faults</title>\n<div>\n<p>text</p>\n</span>\n<b><i>x</b></i>\n</div>\n"
       "<script>console.log('页面')</script>\n",
       "faults");
  ASSERT_TRUE(RunUntil([] { return Strip().get_visible() && Strip().Rows() >= 3; }));
  ASSERT_GE(window->source_checks().Faults().size(), 2u);
  EXPECT_TRUE(Row(0).starts_with("源码|")) << Row(0);
  EXPECT_NE(Row(0).find("span"), std::string::npos) << Row(0);
  EXPECT_TRUE(Row(0).ends_with("|第 4 行，第 1 列")) << Row(0);
  EXPECT_TRUE(Row(1).starts_with("源码|")) << Row(1);
  EXPECT_NE(Row(1).find("第 5 行"), std::string::npos) << Row(1);
  EXPECT_TRUE(Row(Strip().Rows() - 1).starts_with("日志|页面")) << "the page's messages follow";

  Strip().ActivateRow(0);
  EXPECT_EQ(Selected(), "</span>");
  EXPECT_EQ(window->editor().buffer()->get_insert()->get_iter().get_line(), 3);
  EXPECT_TRUE(window->editor().view().has_focus());
  EXPECT_TRUE(window->editor().LineMarked()) << "the eye is led to the fault's line";

  // Each fault is marked in the editor until its line is edited.
  const FaultMarks& marks = window->source_checks().marks();
  const std::size_t marked = marks.Count();
  EXPECT_EQ(marked, window->source_checks().Faults().size());
  const int stray = window->editor().buffer()->get_iter_at_line(3).get_offset();
  EXPECT_NE(marks.TextAt(stray + 2).find("span"), std::string::npos);
  EXPECT_EQ(marks.TextAt(0), "");
  auto line_end = window->editor().buffer()->get_iter_at_line(3);
  line_end.forward_to_line_end();
  window->editor().buffer()->insert(line_end, " ");
  EXPECT_FALSE(window->editor().LineMarked());
  EXPECT_EQ(marks.Count(), marked - 1);
  EXPECT_EQ(marks.TextAt(stray + 2), "");
}

TEST_F(SourceChecksTest, TheEngineSaysWhichStylesItDrops) {
  Test("<title>styles</title>\n<style>\np { colr: red; color: yelow }\n"
       "@supports (not-a-property: 1) { p { colr: blue } }\n"
       "div { color: red\n  background: blue; -moz-appearance: none; width: 100 }\n</style>\n"
       "<p style=\"margin: 0; paddin: 1px\">x</p>\n",
       "styles");
  std::vector<std::string> rows;
  for (int row = 0; row < Strip().Rows(); ++row) rows.push_back(Row(row));
  ASSERT_EQ(rows.size(), 4u) << ::testing::PrintToString(rows);
  EXPECT_NE(rows[0].find("colr"), std::string::npos) << rows[0];
  EXPECT_TRUE(rows[0].ends_with("|第 3 行，第 5 列")) << rows[0];
  EXPECT_NE(rows[1].find("yelow"), std::string::npos) << rows[1];
  EXPECT_NE(rows[2].find("分号"), std::string::npos) << rows[2];
  EXPECT_TRUE(rows[2].ends_with("|第 5 行，第 7 列")) << rows[2];
  EXPECT_NE(rows[3].find("paddin"), std::string::npos) << rows[3];
  // No doctype: the page is in quirks mode, where "width: 100" is taken, as the engine says.
  Strip().ActivateRow(0);
  EXPECT_EQ(Selected(), "colr: red");
}

TEST_F(SourceChecksTest, AValidPageGivesNoRowAndTheSwitchTurnsTheChecksOff) {
  Test("<title>fine</title>\n<my-card><template><b>t</b></template></my-card>\n<ul><li>a<li>b</ul>\n"
       "<svg><circle r=\"1\"/></svg><br/><input disabled>\n",
       "fine");
  EXPECT_EQ(Strip().Rows(), 0);
  EXPECT_FALSE(Strip().get_visible());

  // 检查源码 in the editor's context menu turns the checks off.
  Gtk::Menu menu;
  g_signal_emit_by_name(window->editor().view().gobj(), "populate-popup", menu.gobj());
  Gtk::CheckMenuItem* item = nullptr;
  for (Gtk::Widget* child : menu.get_children())
    if (auto* check = dynamic_cast<Gtk::CheckMenuItem*>(child); check && check->get_label() == "检查源码") item = check;
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->get_active());
  item->set_active(false);
  EXPECT_FALSE(window->tryout().settings().source_checks);
  Test("<title>off</title>\n</span>\n<style>p { colr: red }</style>\n", "off");
  EXPECT_EQ(Strip().Rows(), 0);
  EXPECT_EQ(window->source_checks().marks().Count(), 0u);
  window->tryout().SetSourceChecks(true);
  Test("<title>on</title>\n</span>\n", "on");
  EXPECT_EQ(Strip().Rows(), 1);
}

// A resource that failed to load names the address as the source wrote it and leads to it; a
// message of a file the page included says so and where the file lies.
TEST_F(SourceChecksTest, AFailedLoadLeadsToItsAddressAndAnIncludedFileSaysWhereItLies) {
  const std::string folder = std::string(g_get_tmp_dir()) + "/source-checks-folder";
  g_mkdir_with_parents(folder.c_str(), 0700);
  g_file_set_contents((folder + "/app.js").c_str(), "\nconsole.log('from app')\n", -1, nullptr);
  window->browser().SetDocumentFolder(folder);
  Test("<title>load</title>\n<p>x</p>\n<script src=\"vedor/b.js\"></script>\n<script src=app.js></script>\n", "load");
  int failed = -1, included = -1;
  ASSERT_TRUE(RunUntil([&] {
    for (int row = 0; row < Strip().Rows(); ++row) {
      if (Row(row).find("Failed to load resource") != std::string::npos) failed = row;
      if (Row(row).find("from app") != std::string::npos) included = row;
    }
    return failed >= 0 && included >= 0;
  }));
  EXPECT_TRUE(Row(failed).ends_with("|“vedor/b.js”，第 3 行")) << Row(failed);
  EXPECT_TRUE(Row(included).ends_with("|引入的文件 app.js:2")) << Row(included);
  EXPECT_EQ(Strip().IncludedPlace(included), folder + "/app.js:2");
  EXPECT_EQ(Strip().IncludedPlace(failed), "");
  Strip().ActivateRow(failed);
  EXPECT_EQ(Selected(), "vedor/b.js");
  window->browser().SetDocumentFolder("");
}

}  // namespace
}  // namespace ostrivel
