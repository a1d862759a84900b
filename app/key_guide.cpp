#include "app/key_guide.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/markup.h>
#include <gtkmm/accellabel.h>
#include <gtkmm/builder.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "app/error_report.h"

namespace ostrivel {
namespace {

struct Key {
  const char* accelerator;  // as GtkShortcutsShortcut reads it; several apart by blanks
  const char* title;
};

struct KeyGroup {
  const char* title;
  std::vector<Key> keys;
};

// Every key the window answers, as the menus, the main window, the find bar, the tryout's
// switches, the message strip and the drafts bar define them.
const std::vector<KeyGroup>& KeyGroups() {
  static const std::vector<KeyGroup> groups = {
      {"测试",
       {{"F7", "测试：把编辑框的文本显示为网页"},
        {"<shift>F7", "自动测试：开／关（只改样式或改了引入的样式表时，网页不重新载入）"},
        {"F1", "浏览器静默：开／关"},
        {"F12", "打开或关闭网页检查器"},
        {"<ctrl><shift>c", "选取网页元素，选中其标签"}}},
      {"编辑",
       {{"<ctrl>o", "打开文档"},
        {"<ctrl>s", "保存为 HTML 文件"},
        {"<ctrl>z", "撤销"},
        {"<ctrl><shift>z", "重做"},
        {"<ctrl>f", "查找"},
        {"<ctrl>h", "查找和替换"},
        {"F3 <shift>F3", "下一个、上一个匹配"},
        {"Return <shift>Return", "查找框中：下一个、上一个匹配"},
        {"<ctrl>Return", "“替换为”框中：全部替换"},
        {"Escape", "关闭查找栏；结束选取元素"},
        {"Tab <shift>Tab", "在编辑框与网页之间切换"},
        {"<ctrl>plus <ctrl>minus <ctrl>0", "放大、缩小、还原（Ctrl+滚轮：指针下的一半）"},
        {"<alt>f <alt>s", "打开“程序”菜单、“设置”菜单"},
        {"<ctrl>question <ctrl>F1", "显示本快捷键窗口"},
        {"<ctrl>q", "退出"}}},
      {"页面",
       {{"<ctrl><shift>m", "页面尺寸栏：按手机、平板或桌面的宽度显示网页"},
        {"Return", "在网页消息栏中：转到所选消息的行"},
        {"<ctrl>c", "在网页消息栏中：复制所选消息"}}},
      {"草稿",
       {{"<alt>r", "恢复编辑框上方提供的草稿"},
        {"<alt>d", "丢弃编辑框上方提供的草稿"}}},
  };
  return groups;
}

std::string Escaped(std::string_view text) {
  return Glib::Markup::escape_text(Glib::ustring(std::string(text))).raw();
}

std::string Property(std::string_view name, std::string_view value) {
  return "<property name=\"" + std::string(name) + "\">" + Escaped(value) + "</property>";
}

// The window as GtkBuilder reads it.
std::string GuideDefinition() {
  std::string xml = "<interface><object class=\"GtkShortcutsWindow\" id=\"guide\">" + Property("title", "快捷键") +
                    Property("modal", "False") +
                    "<child><object class=\"GtkShortcutsSection\">" + Property("visible", "True") +
                    Property("section-name", "keys") + Property("title", "快捷键") +
                    Property("max-height", "16");
  for (const KeyGroup& group : KeyGroups()) {
    xml += "<child><object class=\"GtkShortcutsGroup\">" + Property("visible", "True") + Property("title", group.title);
    for (const Key& key : group.keys)
      xml += "<child><object class=\"GtkShortcutsShortcut\">" + Property("visible", "True") +
             Property("accelerator", key.accelerator) + Property("title", key.title) + "</object></child>";
    xml += "</object></child>";
  }
  return xml + "</object></child></object></interface>";
}

// The window's own header says "Shortcuts" in the toolkit's words for the user's language; the
// labels of its title (a stack in the header) say 快捷键 whatever the language.
void TitleHeader(GtkWidget* widget, bool in_title) {
  if (in_title && GTK_IS_LABEL(widget)) gtk_label_set_text(GTK_LABEL(widget), "快捷键");
  if (!GTK_IS_CONTAINER(widget)) return;
  const bool stack = GTK_IS_STACK(widget);
  gtk_container_forall(
      GTK_CONTAINER(widget), [](GtkWidget* child, gpointer title) { TitleHeader(child, GPOINTER_TO_INT(title) != 0); },
      GINT_TO_POINTER(in_title || stack));
}

}  // namespace

KeyGuide::KeyGuide(Gtk::Window& parent, EditorPane& editor) : parent_(parent), editor_(editor) {
  connections_.push_back(editor_.view().signal_populate_popup().connect(
      [this](Gtk::Menu* menu) { RunGuarded([&] { AddMenuItem(menu); }); }));
}

KeyGuide::~KeyGuide() {
  for (auto& connection : connections_) connection.disconnect();
}

bool KeyGuide::IsGuideKey(const GdkEventKey& event) {
  const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask();
  if ((modifiers & GDK_CONTROL_MASK) == 0 || (modifiers & ~(GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0) return false;
  const bool shift = (modifiers & GDK_SHIFT_MASK) != 0;
  // The layout decides whether "?" comes as itself or as a shifted "/".
  return event.keyval == GDK_KEY_question || (event.keyval == GDK_KEY_slash && shift) ||
         ((event.keyval == GDK_KEY_F1 || event.keyval == GDK_KEY_KP_F1) && !shift);
}

void KeyGuide::Show() {
  if (!window_) Build();
  window_->present();
}

void KeyGuide::Build() {
  const auto builder = Gtk::Builder::create_from_string(GuideDefinition());
  Gtk::Window* made = nullptr;
  builder->get_widget("guide", made);
  if (!made) throw std::runtime_error("无法创建快捷键窗口");
  window_.reset(made);  // a toplevel from a builder is its taker's to delete
  window_->set_transient_for(parent_);
  if (Gtk::Widget* header = window_->get_titlebar()) TitleHeader(header->gobj(), false);
  // Closed (its × or Escape), it is hidden, to be shown again as it was.
  window_->signal_delete_event().connect([this](GdkEventAny*) {
    window_->hide();
    return true;
  });
}

void KeyGuide::AddMenuItem(Gtk::Menu* menu) {
  if (!menu) return;
  auto* separator = Gtk::make_managed<Gtk::SeparatorMenuItem>();
  separator->show();
  menu->append(*separator);
  auto* item = Gtk::make_managed<Gtk::MenuItem>("快捷键");
  if (auto* label = dynamic_cast<Gtk::AccelLabel*>(item->get_child())) label->set_accel(GDK_KEY_question, Gdk::CONTROL_MASK);
  item->signal_activate().connect([this] { RunGuarded([this] { Show(); }); });
  item->show();
  menu->append(*item);
}

}  // namespace ostrivel
