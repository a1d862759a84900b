// The window that lists every key of the tool, grouped as the work goes (测试, 编辑, 页面, 草稿):
// Ctrl+? (Ctrl+Shift+/), Ctrl+F1 and 快捷键 in the editor's context menu show it. One for the
// main window, made when first asked for; closed, it is hidden and shown again as it was.
#pragma once

#include <gdk/gdk.h>
#include <gtkmm/menu.h>
#include <gtkmm/window.h>

#include <memory>
#include <vector>

#include "editor/editor_pane.h"

namespace ostrivel {

class KeyGuide {
 public:
  // `parent` and `editor` must outlive the guide.
  KeyGuide(Gtk::Window& parent, EditorPane& editor);
  ~KeyGuide();
  KeyGuide(const KeyGuide&) = delete;
  KeyGuide& operator=(const KeyGuide&) = delete;

  // Ctrl+? and Ctrl+F1.
  static bool IsGuideKey(const GdkEventKey& event);

  void Show();
  // The guide's window once made (a GtkShortcutsWindow), for tests.
  Gtk::Window* window() { return window_.get(); }

 private:
  void Build();
  void AddMenuItem(Gtk::Menu* menu);

  Gtk::Window& parent_;
  EditorPane& editor_;
  std::unique_ptr<Gtk::Window> window_;
  std::vector<sigc::connection> connections_;
};

}  // namespace ostrivel
