// The size the page is laid out at (Ctrl+Shift+M): the page's own scripts and media queries see
// exactly the width chosen, narrower ones in a centred frame, wider ones scaled down to fit;
// hidden, the bar leaves the page as it always was.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "gui_test_support.h"
#include "preview/caption.h"

namespace ostrivel {
namespace {

using testing::RunUntil;
using testing::SendKey;

// The page names its viewport's width and which media query holds in its title.
const std::string kPage =
    "<title>?</title><style>@media (max-width: 400px) { body { color: green } }</style>\n"
    "<script>function say() { document.title = 'w' + innerWidth + (matchMedia('(max-width: 400px)').matches ? ' narrow' : ' wide') }\n"
    "say(); addEventListener('resize', say)</script>\n";

class PageSizeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MainWindowParts parts = MainWindowParts::Standard();
    parts.settings_path = std::string(g_get_tmp_dir()) + "/page-size-settings.conf";
    std::remove(parts.settings_path.c_str());
    window = MainWindow::Build(std::move(parts)).release();
    window->editor().ReplaceWithPlainText(kPage);
    SendKey(*window, GDK_KEY_F7);
    ASSERT_TRUE(RunUntil([] { return window->Caption().starts_with("w"); }));
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }
  static bool CaptionIs(const std::string& title) {
    return RunUntil([&] { return window->Caption() == CaptionForTitle(title); });
  }

  static inline MainWindow* window = nullptr;
};

TEST_F(PageSizeTest, ThePageSeesExactlyTheWidthChosenAndTheBarSaysWhatIsInEffect) {
  BrowserPane& browser = window->browser();
  const int half = browser.element_overlay().get_allocated_width();
  ASSERT_GT(half, 300);
  ASSERT_LT(half, 1920);
  EXPECT_FALSE(browser.PageSizeShown());

  SendKey(*window, GDK_KEY_M, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_TRUE(browser.PageSizeShown());
  // The bar is made when first asked for: over the page, the keyboard in its width box.
  testing::Flush();
  Gtk::Widget* focus = window->get_focus();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(focus->is_ancestor(browser.width_bar()));
  EXPECT_LT(browser.width_bar().get_allocation().get_y(), browser.element_overlay().get_allocation().get_y());
  browser.SetPageSize({390, 0}, true);
  EXPECT_TRUE(CaptionIs("w390 narrow")) << window->Caption();
  EXPECT_EQ(browser.LaidOutSize().width, 390);
  EXPECT_TRUE(browser.width_bar().FitText().raw().starts_with("390 × ")) << browser.width_bar().FitText();

  browser.SetPageSize({1920, 1080}, true);
  EXPECT_TRUE(CaptionIs("w1920 wide")) << window->Caption();
  EXPECT_LE(browser.page_widget().get_allocated_width(), half);
  EXPECT_NE(browser.width_bar().FitText().raw().find("1920 × 1080 · 缩放 "), std::string::npos) << browser.width_bar().FitText();

  // Hidden, the bar leaves the page at the half's own width, and keeps the size for later.
  SendKey(*window, GDK_KEY_M, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_FALSE(browser.PageSizeShown());
  EXPECT_TRUE(CaptionIs("w" + std::to_string(half) + (half <= 400 ? " narrow" : " wide"))) << window->Caption();
  EXPECT_EQ((browser.PageSizeChosen()), (PageSize{1920, 1080}));
  EXPECT_EQ(browser.page_widget().get_allocated_width(), half);

  // Kept with the settings.
  SendKey(*window, GDK_KEY_M, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  EXPECT_TRUE(RunUntil([] {
    const UserSettings kept = ReadUserSettings(std::string(g_get_tmp_dir()) + "/page-size-settings.conf");
    return kept.page_width == 1920 && kept.page_height == 1080 && kept.page_size_shown;
  }));
  browser.SetPageSize({0, 0}, false);
}

// The page's context menu item of a given action, or null.
GAction* ContextMenuAction(BrowserPane& browser, const char* name) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  gboolean handled = FALSE;
  g_signal_emit_by_name(browser.web_view(), "context-menu", menu, nullptr, nullptr, &handled);
  GAction* found = nullptr;
  for (guint i = 0; i < webkit_context_menu_get_n_items(menu); ++i) {
    GAction* action = webkit_context_menu_item_get_gaction(webkit_context_menu_get_item_at_position(menu, i));
    if (action && g_strcmp0(g_action_get_name(action), name) == 0) found = action;
  }
  g_object_unref(menu);  // the pane keeps its actions
  return found;
}

TEST_F(PageSizeTest, ThePagesContextMenuOffersTheBar) {
  BrowserPane& browser = window->browser();
  ASSERT_FALSE(browser.PageSizeShown());
  GAction* action = ContextMenuAction(browser, "page-size");
  ASSERT_NE(action, nullptr);
  g_action_activate(action, nullptr);
  EXPECT_TRUE(browser.PageSizeShown());
  browser.SetPageSize({0, 0}, false);
  EXPECT_NE(ContextMenuAction(browser, "page-shot"), nullptr);
  EXPECT_NE(ContextMenuAction(browser, "page-shot-copy"), nullptr);
}

// 页面截图: the whole page, not only what is in sight, as PNG; the strip says where it went.
TEST_F(PageSizeTest, APictureOfTheWholePageIsSavedAsPng) {
  window->editor().ReplaceWithPlainText("<title>tall</title><body style='margin:0'><div style='height:3000px'></div>");
  SendKey(*window, GDK_KEY_F7);
  ASSERT_TRUE(CaptionIs("tall"));
  const std::string path = std::string(g_get_tmp_dir()) + "/page-shot-test.png";
  std::remove(path.c_str());
  std::optional<std::string> failure;
  window->browser().SavePageShot(path, [&](const std::string& said) { failure = said; });
  ASSERT_TRUE(RunUntil([&] { return failure.has_value(); }));
  EXPECT_EQ(*failure, "");
  int width = 0, height = 0;
  ASSERT_NE(gdk_pixbuf_get_file_info(path.c_str(), &width, &height), nullptr);
  EXPECT_EQ(width, window->browser().page_widget().get_allocated_width());
  EXPECT_GE(height, 3000);
  const auto& strip = window->browser().message_strip();
  ASSERT_TRUE(RunUntil([&] { return strip.Rows() > 0; }));
  EXPECT_NE(strip.RowText(strip.Rows() - 1).raw().find("页面截图已保存到"), std::string::npos);

  failure.reset();
  window->browser().SavePageShot(std::string(g_get_tmp_dir()) + "/no-such-folder/shot.png",
                                 [&](const std::string& said) { failure = said; });
  ASSERT_TRUE(RunUntil([&] { return failure.has_value(); }));
  EXPECT_NE(*failure, "") << "a picture that cannot be written says so";
  std::remove(path.c_str());
}

}  // namespace
}  // namespace ostrivel
