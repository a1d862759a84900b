// The window that lists the keys: Ctrl+?, Ctrl+F1 and 快捷键 in the editor's context menu show
// the main window's one guide, whose groups name every key the window answers.
#include "app/key_guide.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "gui_test_support.h"

namespace ostrivel {
namespace {

using testing::RunUntil;
using testing::SendKey;

// One guide's contents, in two views: group titles in the order the walk meets them, and shortcut
// titles keyed by their accelerator string. If two shortcuts share an accelerator, the later one
// wins, and a shortcut with no accelerator is filed under "".
struct GuideContents {
  std::vector<std::string> groups;
  std::map<std::string, std::string> titles;  // by accelerator
};

// Walks the widget tree depth first. A group's title is appended before its children are visited,
// so the expected group order in the test is the order of the tree.
void Collect(GtkWidget* widget, GuideContents& contents) {
  if (GTK_IS_SHORTCUTS_GROUP(widget)) {
    gchar* title = nullptr;
    // g_object_get hands back its own copy of a string property, which is freed after copying. A
    // null title is stored as an empty string.
    g_object_get(widget, "title", &title, nullptr);
    contents.groups.emplace_back(title ? title : "");
    g_free(title);
  }
  if (GTK_IS_SHORTCUTS_SHORTCUT(widget)) {
    gchar *title = nullptr, *accelerator = nullptr;
    g_object_get(widget, "title", &title, "accelerator", &accelerator, nullptr);
    contents.titles[accelerator ? accelerator : ""] = title ? title : "";
    g_free(title);
    g_free(accelerator);
  }
  // gtk_container_forall also reaches internal children, which gtk_container_foreach would skip.
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) { Collect(child, *static_cast<GuideContents*>(data)); },
        &contents);
}

class KeyGuideTest : public ::testing::Test {
 protected:
  // Each test gets a freshly built window with the editor view focused, as after start-up.
  void SetUp() override {
    window_ = MainWindow::Build();
    window_->editor().view().grab_focus();
  }
  Gtk::Window* Guide() { return window_->key_guide().window(); }
  // Guide() can be null before the guide is first made, so it is checked before asking about
  // visibility.
  bool GuideShown() { return Guide() && Guide()->get_visible(); }
  void CloseGuide() {
    Guide()->close();  // as its × or Escape closes it
    ASSERT_TRUE(RunUntil([&] { return !GuideShown(); }));
  }

  std::unique_ptr<MainWindow> window_;
};

TEST_F(KeyGuideTest, CtrlQuestionMarkAndCtrlF1ShowTheOneGuideWithEveryGroupOfKeys) {
  // "?" is a shifted key, so Ctrl+? arrives as the question keyval with both Control and Shift
  // held.
  SendKey(*window_, GDK_KEY_question, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  ASSERT_TRUE(RunUntil([&] { return GuideShown(); }));
  Gtk::Window* first = Guide();
  EXPECT_TRUE(GTK_IS_SHORTCUTS_WINDOW(first->gobj()));
  EXPECT_EQ(first->get_transient_for(), window_.get());

  GuideContents contents;
  Collect(GTK_WIDGET(first->gobj()), contents);
  EXPECT_EQ(contents.groups, (std::vector<std::string>{"测试", "编辑", "页面", "草稿"}));
  const std::map<std::string, std::string> expected = {
      {"<shift>F7", "自动测试"}, {"F7", "测试"},          {"F1", "浏览器静默"}, {"<ctrl>o", "打开"},
      {"<ctrl>s", "保存"},       {"<ctrl>f", "查找"},     {"F3 <shift>F3", "下一个"}, {"<ctrl>q", "退出"},
      {"<alt>r", "恢复"},        {"<alt>d", "丢弃"},      {"<ctrl><shift>c", "选取"}, {"<ctrl>question <ctrl>F1", "快捷键"},
  };
  // Each accelerator must be listed, and its title need only contain the word. Keys that share one
  // entry appear space-separated in a single accelerator string, as in "F3 <shift>F3".
  for (const auto& [accelerator, word] : expected) {
    const auto found = contents.titles.find(accelerator);
    ASSERT_NE(found, contents.titles.end()) << accelerator;
    EXPECT_NE(found->second.find(word), std::string::npos) << accelerator << ": " << found->second;
  }

  // Closed, it is hidden; Ctrl+F1 (and Ctrl+Shift+/) show the same window again, and Ctrl+F1
  // leaves silent mode alone.
  const struct {
    guint key;
    GdkModifierType state;
  } keys[] = {{GDK_KEY_F1, GDK_CONTROL_MASK}, {GDK_KEY_slash, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)}};
  for (const auto& key : keys) {
    CloseGuide();
    SendKey(*window_, key.key, key.state);
    ASSERT_TRUE(RunUntil([&] { return GuideShown(); })) << key.key;
    // The same window object each time, not a new guide per key.
    EXPECT_EQ(Guide(), first);
  }
  // F1 alone toggles silent mode; the unchecked flag shows Ctrl+F1 was not taken for F1.
  EXPECT_EQ(window_->ReadMenuItemFlag(kSilentItemPosition, MenuItemProperty::Checked), 0);
}

TEST_F(KeyGuideTest, TheEditorsContextMenuOffersTheGuide) {
  Gtk::Menu menu;
  // Emits the signal the view raises before showing its right-click menu, with an empty menu for
  // the editor's handler to fill.
  g_signal_emit_by_name(window_->editor().view().gobj(), "populate-popup", menu.gobj());
  Gtk::MenuItem* keys = nullptr;
  for (Gtk::Widget* child : menu.get_children())
    if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == "快捷键") keys = item;
  ASSERT_NE(keys, nullptr);
  keys->activate();
  EXPECT_TRUE(RunUntil([&] { return GuideShown(); }));
}

}  // namespace
}  // namespace ostrivel
