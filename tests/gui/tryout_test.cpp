// The tryout loop's switches in a real window: the keys and context-menu items, what each half
// shows, automatic tests of a changed text only, and the settings file read at start.
#include "app/tryout.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <glibmm/main.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/menu.h>

#include <filesystem>
#include <memory>

#include "app/main_window.h"
#include "codepage/codepage.h"
#include "file_bytes.h"
#include "gui_test_support.h"
#include "preview/caption.h"

namespace ostrivel {
namespace {

using testing::RunUntil;
using testing::SendKey;
namespace fs = std::filesystem;

std::size_t PreviewFileCount() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(g_get_tmp_dir())))
    if (entry.path().extension() == ".tmp") ++count;
  return count;
}

class TryoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The settings file goes in its own folder under the temporary directory, so the switches
    // these tests flip are written there and can be read back with ReadUserSettings.
    folder = fs::path(g_get_tmp_dir()) / "tryout-settings";
    fs::create_directories(folder);
    MainWindowParts parts = MainWindowParts::Standard();
    parts.settings_path = (folder / "settings.conf").string();
    // The window is released to a raw pointer so that every test in the suite shares it;
    // TearDownTestSuite takes ownership back.
    window = MainWindow::Build(std::move(parts)).release();
    const std::string help = CaptionForTitle(codepage::Utf8ToCp936("Ostrivel说明"));
    // The caption may change only after Build has returned, so the suite waits for the starting
    // title before any test runs against the window.
    ASSERT_TRUE(RunUntil([] { return window->Caption() == CaptionForTitle(codepage::Utf8ToCp936("Ostrivel说明")); }));
  }
  static void TearDownTestSuite() {
    // Wrapping the pointer in a unique_ptr deletes the window when this scope ends.
    std::unique_ptr<MainWindow> owned(window);
    window = nullptr;
  }
  // The window outlives each test, so auto test, colours and both zoom levels are set back, and
  // the editor gets focus again, because the key tests send their keys to whichever half has
  // focus.
  void TearDown() override {
    window->tryout().SetAutoTest(false);
    window->tryout().SetSyntaxColours(false);
    window->tryout().Zoom(Tryout::Half::Editor, 0);
    window->tryout().Zoom(Tryout::Half::Page, 0);
    window->editor().view().grab_focus();
    testing::Flush();
  }

  // The ustring is built from data and size, so a string_view with no terminating NUL is accepted.
  static void SetText(std::string_view utf8) { window->editor().view().get_buffer()->set_text(Glib::ustring(utf8.data(), utf8.size())); }
  static bool CaptionIs(std::string_view utf8_title) {
    return window->Caption() == CaptionForTitle(codepage::Utf8ToCp936(utf8_title));
  }
  // Emitting populate-popup does what a right click would do: the window's handler fills the given
  // menu. Only check items are kept, in menu order, which the label test matches by index. The
  // pointers are valid only while the caller's menu lives.
  static std::vector<Gtk::CheckMenuItem*> ContextMenuChecks(Gtk::Menu& menu) {
    g_signal_emit_by_name(window->editor().view().gobj(), "populate-popup", menu.gobj());
    std::vector<Gtk::CheckMenuItem*> checks;
    for (Gtk::Widget* child : menu.get_children())
      if (auto* check = dynamic_cast<Gtk::CheckMenuItem*>(child)) checks.push_back(check);
    return checks;
  }

  static inline MainWindow* window = nullptr;
  static inline fs::path folder;
};

TEST_F(TryoutTest, EverythingStartsAsWithoutTheSwitches) {
  EXPECT_EQ(window->tryout().settings(), UserSettings{});
  // 9 points and zoom 100 are also the values the Ctrl+0 rows of the zoom test return to.
  EXPECT_EQ(window->editor().FontPoints(), 9);
  EXPECT_EQ(window->browser().PageZoom(), 100);
  EXPECT_FALSE(gtk_source_buffer_get_highlight_syntax(GTK_SOURCE_BUFFER(window->editor().view().get_buffer()->gobj())));
}

TEST_F(TryoutTest, TheContextMenuItemsShowAndSwitchTheirSettingsWhichAreWrittenDown) {
  const std::vector<Glib::ustring> labels = {"自动测试", "语法着色", "检查源码", "显示行号"};
  // These are index-matched with the labels; 检查源码 is the only item that is on by default.
  const std::vector<bool> defaults = {false, false, true, false};
  {
    // The menu lives only inside this block, so the settings checked below are held by the window
    // and not by the menu.
    Gtk::Menu menu;
    const auto checks = ContextMenuChecks(menu);
    ASSERT_EQ(checks.size(), labels.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
      EXPECT_EQ(checks[i]->get_label(), labels[i]);
      EXPECT_EQ(checks[i]->get_active(), defaults[i]) << labels[i];
      checks[i]->set_active(!defaults[i]);
    }
  }
  EXPECT_TRUE(window->tryout().settings().auto_test);
  EXPECT_TRUE(window->tryout().settings().syntax_colours);
  EXPECT_FALSE(window->tryout().settings().source_checks);
  EXPECT_TRUE(window->tryout().settings().line_numbers);
  EXPECT_TRUE(gtk_source_view_get_show_line_numbers(GTK_SOURCE_VIEW(window->editor().view().gobj())));
  // Written a moment later, off the window's thread.
  EXPECT_TRUE(RunUntil([&] { return ReadUserSettings((folder / "settings.conf").string()) == window->tryout().settings(); }));
  // A fresh menu shows the flipped states, so the items take their state from the window's
  // settings each time the menu is built.
  Gtk::Menu again;
  const auto checks = ContextMenuChecks(again);
  ASSERT_EQ(checks.size(), labels.size());
  for (std::size_t i = 0; i < checks.size(); ++i) EXPECT_NE(checks[i]->get_active(), defaults[i]) << labels[i];
  // TearDown does not reset these two switches, so this test puts them back itself.
  window->tryout().SetSourceChecks(true);
  window->tryout().SetLineNumbers(false);
  EXPECT_FALSE(window->editor().LineNumbers());
}

// Ten zoom steps in a row make one write of the settings, after the last, and none of them
// waits for the disk.
TEST_F(TryoutTest, SettingsAreWrittenOnceAfterARunOfChanges) {
  const std::string path = (folder / "settings.conf").string();
  // Any pending write from an earlier test finishes first. Removing the file afterwards means that
  // its next appearance can only come from a new write.
  EXPECT_TRUE(RunUntil([&] { return ReadUserSettings(path) == window->tryout().settings(); }));
  fs::remove(path);
  window->editor().view().grab_focus();
  // Each Ctrl+plus on the editor adds one point, so the font goes from 9 to 19.
  for (int step = 0; step < 10; ++step) SendKey(*window, GDK_KEY_plus, GDK_CONTROL_MASK);
  EXPECT_FALSE(fs::exists(path)) << "written while the keys were pressed";
  EXPECT_TRUE(RunUntil([&] { return fs::exists(path); }));
  EXPECT_EQ(ReadUserSettings(path), window->tryout().settings());
  // Ctrl+0 on the focused editor puts the font back to 9 points.
  for (int step = 0; step < 10; ++step) SendKey(*window, GDK_KEY_0, GDK_CONTROL_MASK);
}

// The small mark in the editor's corner is drawn while 自动测试 is on, and only then.
TEST_F(TryoutTest, ShiftF7SwitchesAutomaticTestsFromEitherHalfAndAMarkSaysWhenTheyAreOn) {
  Gtk::Label& mark = window->tryout().auto_test_mark();
  // This samples the editor's main colour inside the mark's rectangle, translated into editor
  // coordinates. A change after the mark hides shows that it was really drawn.
  const auto colour_under_mark = [&] {
    int x = 0, y = 0;
    mark.translate_coordinates(window->editor().widget(), 0, 0, x, y);
    return testing::MainColourIn(window->editor().widget(), x, y, mark.get_allocated_width(), mark.get_allocated_height());
  };
  EXPECT_FALSE(mark.get_visible());
  SendKey(*window, GDK_KEY_F7, GDK_SHIFT_MASK);
  EXPECT_TRUE(window->tryout().settings().auto_test);
  // Being visible does not mean the mark has been laid out, so sampling waits until it is mapped
  // and wider than one pixel.
  ASSERT_TRUE(RunUntil([&] { return mark.get_mapped() && mark.get_allocated_width() > 1; }));
  const std::uint32_t shown = colour_under_mark();
  // Focus moves to the page so that the second Shift+F7 shows the key works from that half too.
  window->browser().page_widget().grab_focus();
  SendKey(*window, GDK_KEY_F7, GDK_SHIFT_MASK);
  EXPECT_FALSE(window->tryout().settings().auto_test);
  EXPECT_FALSE(mark.get_visible());
  EXPECT_NE(colour_under_mark(), shown);
}

TEST_F(TryoutTest, ZoomKeysZoomOnlyTheHalfWithTheFocus) {
  // Each row runs on the state the previous row left. The editor goes 9→10→11→12→11 points, the
  // page goes 100→110→100→90 in steps of ten, editor Ctrl+0 gives 9 while the page stays at 90,
  // and page Ctrl+0 gives 100.
  struct Case {
    bool page_focused;
    guint key;
    int points, zoom;
  } const cases[] = {
      {false, GDK_KEY_plus, 10, 100}, {false, GDK_KEY_equal, 11, 100}, {false, GDK_KEY_KP_Add, 12, 100},
      {false, GDK_KEY_minus, 11, 100}, {true, GDK_KEY_plus, 11, 110}, {true, GDK_KEY_KP_Subtract, 11, 100},
      {true, GDK_KEY_minus, 11, 90},   {false, GDK_KEY_0, 9, 90},     {true, GDK_KEY_0, 9, 100},
  };
  for (const auto& c : cases) {
    if (c.page_focused)
      window->browser().page_widget().grab_focus();
    else
      window->editor().view().grab_focus();
    SendKey(*window, c.key, GDK_CONTROL_MASK);
    EXPECT_EQ(window->editor().FontPoints(), c.points) << gdk_keyval_name(c.key);
    EXPECT_EQ(window->browser().PageZoom(), c.zoom) << gdk_keyval_name(c.key);
    // WebKit's level is the percentage divided by 100, so 110 becomes 1.1.
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(window->browser().web_view()), c.zoom / 100.0);
  }
}

TEST_F(TryoutTest, ColoursLeaveADocumentWithItsOwnFormattingAlone) {
  auto highlighted = [] {
    return gtk_source_buffer_get_highlight_syntax(GTK_SOURCE_BUFFER(window->editor().view().get_buffer()->gobj())) != FALSE;
  };
  // A document that comes in is coloured once it has been drawn.
  auto drawn = [] {
    // The handler is connected after the default one (the true argument) and returns false, so
    // drawing carries on. The connection is dropped once a single draw has been seen.
    bool done = false;
    auto connection = window->editor().view().signal_draw().connect(
        [&done](const Cairo::RefPtr<Cairo::Context>&) { return done = true, false; }, true);
    window->editor().view().queue_draw();
    const bool ok = RunUntil([&done] { return done; });
    connection.disconnect();
    testing::Flush();
    return ok;
  };
  window->tryout().SetSyntaxColours(true);
  EXPECT_TRUE(highlighted());
  // The document's own formatting turns highlighting off even while the switch is on.
  window->editor().ReplaceWithRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\b <b>bold</b>\\b0\\par}");
  ASSERT_TRUE(drawn());
  EXPECT_FALSE(highlighted());
  window->editor().ReplaceWithPlainText("<p>plain</p>");
  ASSERT_TRUE(drawn());
  EXPECT_TRUE(highlighted());
  // Undoing the plain-text replacement brings the RTF document back, and highlighting goes off
  // with it.
  SendKey(*window, GDK_KEY_z, GDK_CONTROL_MASK);  // back to the RTF document
  ASSERT_TRUE(drawn());
  EXPECT_FALSE(highlighted());
  // With the switch off, plain text is not coloured either.
  window->tryout().SetSyntaxColours(false);
  window->editor().ReplaceWithPlainText("<p>plain</p>");
  ASSERT_TRUE(drawn());
  EXPECT_FALSE(highlighted());
}

TEST_F(TryoutTest, AChangedTextIsTestedByItselfAndAnUnchangedOneNever) {
  window->tryout().SetAutoTest(true);
  SetText("<title>auto one</title>");
  ASSERT_TRUE(RunUntil([] { return CaptionIs("auto one"); }));
  // This is the baseline count, which already includes the file of the first automatic test.
  const std::size_t files = PreviewFileCount();
  const std::string first = window->tryout().AutomaticTestFile();
  ASSERT_TRUE(fs::exists(first));
  // The same text again (changed and changed back) is not tested again.
  SetText("<title>auto two</title>");
  SetText("<title>auto one</title>");
  bool waited = false;
  // The callback sets waited and returns false, so it fires only once. Three delays give an
  // automatic test time to run if one were due.
  auto timer = Glib::signal_timeout().connect([&] { return !(waited = true); }, 3 * Tryout::kAutoTestDelayMs);
  ASSERT_TRUE(RunUntil([&] { return waited; }));
  testing::Flush();
  EXPECT_EQ(window->tryout().AutomaticTestFile(), first);
  EXPECT_EQ(PreviewFileCount(), files);
  // A text tested with F7 is not tested again by itself either; the next change is.
  SetText("<title>by hand</title>");
  window->DispatchCommand(20001);
  ASSERT_TRUE(RunUntil([] { return CaptionIs("by hand"); }));
  SetText("<title>auto three</title>");
  ASSERT_TRUE(RunUntil([] { return CaptionIs("auto three"); }));
  // The earlier automatic test's file is gone; the F7 file stays.
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(PreviewFileCount(), files + 1);
}

// The page's own script, run to the end: its value as text.
std::string PageAnswer(WebKitWebView* view, const char* script) {
  // The callback writes into this stack object, so the function waits for done before it returns.
  struct Answer {
    bool done = false;
    std::string text;
  } answer;
  webkit_web_view_evaluate_javascript(
      view, script, -1, nullptr, nullptr, nullptr,
      [](GObject* object, GAsyncResult* result, gpointer data) {
        auto* answer = static_cast<Answer*>(data);
        // Passing a null error means a failed script yields null here; the text then stays empty
        // and callers see "".
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr)) {
          char* text = jsc_value_to_string(value);
          answer->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        answer->done = true;
      },
      &answer);
  EXPECT_TRUE(RunUntil([&] { return answer.done; }));
  return answer.text;
}

// A change of style only reaches the page shown without a reload; the page loading itself
// afterwards gets the newest text, not the one it was first loaded from (whose file is gone).
TEST_F(TryoutTest, AStyleOnlyChangeKeepsThePageAndItsOwnReloadGetsTheNewestText) {
  WebKitWebView* view = window->browser().web_view();
  const std::string page = "<title>styled</title><style>p{color:#ff0000}</style>"
                           "<p style=\"margin:1px\">x</p><script>var loadedAt = Math.random();</script>";
  window->tryout().SetAutoTest(true);
  SetText(page);
  ASSERT_TRUE(RunUntil([] { return CaptionIs("styled"); }));
  ASSERT_TRUE(RunUntil([&] { return window->browser().ShowsTestedPage(); }));
  // loadedAt is drawn at random once per load, so an unchanged value shows that the page was not
  // loaded again.
  const std::string loaded_at = PageAnswer(view, "String(loadedAt)");
  const std::string first_file = window->tryout().AutomaticTestFile();

  std::string changed = page;
  // The replaced lengths, 7 and 10, are those of "#ff0000" and "margin:1px".
  changed.replace(changed.find("#ff0000"), 7, "#00ff00");
  changed.replace(changed.find("margin:1px"), 10, "margin:7px");
  SetText(changed);
  const char* styles = "getComputedStyle(document.querySelector('p')).color + ' ' + "
                       "getComputedStyle(document.querySelector('p')).marginTop";
  ASSERT_TRUE(RunUntil([&] { return PageAnswer(view, styles) == "rgb(0, 255, 0) 7px"; }));
  EXPECT_EQ(PageAnswer(view, "String(loadedAt)"), loaded_at) << "the page was loaded again";
  // The automatic test still writes a new file even though the page is not reloaded.
  EXPECT_NE(window->tryout().AutomaticTestFile(), first_file);

  window->tryout().SetAutoTest(false);
  webkit_web_view_reload(view);
  // With auto test off, the page's own reload must give a new loadedAt and finish loading before
  // the styles are checked.
  ASSERT_TRUE(RunUntil([&] { return PageAnswer(view, "String(loadedAt)") != loaded_at && !webkit_web_view_is_loading(view); }));
  EXPECT_EQ(PageAnswer(view, styles), "rgb(0, 255, 0) 7px");
}

// Two elements alike but for their text, put in another order by the page's script: a change of
// the first one's style cannot be given to the page by its place, so the page is loaded again
// and the change lands on the element it was written on.
TEST_F(TryoutTest, AStyleChangeOnAPageWhoseScriptMovedItsElementsLoadsThePage) {
  WebKitWebView* view = window->browser().web_view();
  const std::string page = "<title>moved</title><p style=\"color:#ff0000\">a</p><p style=\"color:#ff0000\">b</p>"
                           "<script>var loadedAt = Math.random();</script>";
  window->tryout().SetAutoTest(true);
  SetText(page);
  ASSERT_TRUE(RunUntil([] { return CaptionIs("moved"); }));
  ASSERT_TRUE(RunUntil([&] { return window->browser().ShowsTestedPage(); }));
  const std::string loaded_at = PageAnswer(view, "String(loadedAt)");
  // Appending the first paragraph to the body moves it to the end, so the order becomes b, a.
  ASSERT_EQ(PageAnswer(view, "document.body.append(document.querySelector('p')); 'moved'"), "moved");

  std::string changed = page;
  changed.replace(changed.find("#ff0000"), 7, "#00ff00");
  SetText(changed);
  ASSERT_TRUE(RunUntil([&] { return PageAnswer(view, "String(loadedAt)") != loaded_at && !webkit_web_view_is_loading(view); }));
  // After the reload the order is back to the source order, a then b, and only a, whose colour was
  // edited, is green.
  EXPECT_EQ(PageAnswer(view, "[...document.querySelectorAll('p')].map(p => p.textContent + ' ' + getComputedStyle(p).color).join()"),
            "a rgb(0, 255, 0),b rgb(255, 0, 0)");
}

TEST(TryoutSettingsFile, AreAppliedWhenTheWindowIsBuilt) {
  const fs::path folder = fs::path(g_get_tmp_dir()) / "tryout-start";
  fs::create_directories(folder);
  const std::string path = (folder / "settings.conf").string();
  // A nullopt return means the write succeeded.
  ASSERT_EQ(WriteUserSettings(path, {false, 150, 14, true}), std::nullopt);
  MainWindowParts parts = MainWindowParts::Standard();
  parts.settings_path = path;
  const auto window = MainWindow::Build(std::move(parts));
  // These checks follow Build directly with no loop iteration, so the file is applied while the
  // window is being built.
  EXPECT_EQ(window->editor().FontPoints(), 14);
  EXPECT_EQ(window->browser().PageZoom(), 150);
  EXPECT_TRUE(gtk_source_buffer_get_highlight_syntax(GTK_SOURCE_BUFFER(window->editor().view().get_buffer()->gobj())));
}

}  // namespace
}  // namespace ostrivel
