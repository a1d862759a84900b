// The tryout loop's own switches, beside what the menu bar defines: 自动测试 (Shift+F7 and the
// editor's context menu), the zoom of each half (Ctrl+plus, Ctrl+minus, Ctrl+0, Ctrl+wheel),
// and 语法着色, 检查源码 and 显示行号 (the editor's context menu). While the automatic test is
// on, the files the tested page loaded from beside its document are watched as well. All are off or at their
// defaults until used, and are kept across starts in the user's settings file.
#pragma once

#include <gdk/gdk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <sigc++/connection.h>
#include <sigc++/signal.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/user_settings.h"
#include "editor/content_in_steps.h"
#include "editor/editor_pane.h"
#include "pages/test_queue.h"
#include "preview/browser_pane.h"
#include "toolkit/gui_queue.h"
#include "toolkit/latest_worker.h"

namespace ostrivel {

class Tryout {
 public:
  // The panes must outlive the tryout; automatic tests go into `tests`, which must not be used
  // by the tryout's end. The settings are read from `settings_path` and applied at once; every
  // change is written back there.
  Tryout(EditorPane& editor, BrowserPane& browser, TestQueue& tests, std::string settings_path);
  ~Tryout();
  Tryout(const Tryout&) = delete;
  Tryout& operator=(const Tryout&) = delete;

  // The half that has the keyboard, if any.
  enum class Half { Editor, Page };

  // Shift+F7 and the zoom keys; true when the key was one of them.
  bool HandleKey(const GdkEventKey& event, std::optional<Half> focused);

  void SetAutoTest(bool on);
  void SetSyntaxColours(bool on);
  void SetSourceChecks(bool on);
  void SetLineNumbers(bool on);
  // 检查源码 was turned on or off.
  sigc::signal<void(bool)>& signal_source_checks_changed() { return source_checks_changed_; }
  // Zooms a half one step in (+1) or out (-1), or back to its default (0).
  void Zoom(Half half, int direction);
  const UserSettings& settings() const { return settings_; }
  // The small mark at the editor's lower left that says 自动测试 is on; hidden while it is off.
  Gtk::Label& auto_test_mark() { return auto_test_mark_; }
  // The file of the automatic test shown last; empty before the first.
  const std::string& AutomaticTestFile() const { return tests_.QuietFile(); }

  // How long the text must rest before it is tested by itself.
  static constexpr unsigned kAutoTestDelayMs = 400;
  // How long after the last change of a setting the settings are written.
  static constexpr unsigned kSaveDelayMs = 300;

 private:
  void Apply();
  void PlaceAutoTestMark();
  void TextChanged();
  void TestNow(TestQueue::Repeat repeat = TestQueue::Repeat::kOnlyChanged);
  void IncludedFilesChanged(const std::vector<std::string>& addresses);
  void AddMenuItems(Gtk::Menu* menu);
  bool ZoomByWheel(GdkEventScroll* event, Half half);
  // The settings are written a moment after the last change (ten zoom steps make one write),
  // on a thread of their own: the window never waits for the disk.
  void Save();
  void WriteSettings();
  void SettingsWritten(std::optional<int> error);

  EditorPane& editor_;
  BrowserPane& browser_;
  std::string settings_path_;
  UserSettings settings_;
  TestQueue& tests_;
  Gtk::Label auto_test_mark_{"自动测试"};
  Glib::RefPtr<Gtk::CssProvider> mark_style_;
  sigc::connection rest_timer_;
  std::unique_ptr<ContentInSteps> reading_;  // the text of the test to come, being read
  double wheel_steps_ = 0;     // smooth scrolling's part of a step, not yet used
  bool save_failure_shown_ = false;
  sigc::connection save_timer_;
  unsigned saves_asked_ = 0;                // GUI thread
  std::atomic<unsigned> saves_written_{0};  // the latest save asked for that is on disk
  GuiQueue written_;                        // write failures, back to the window
  std::unique_ptr<LatestWorker> writer_;    // ended first of all: what it writes is ours
  sigc::signal<void(bool)> source_checks_changed_;
  std::vector<sigc::connection> connections_;
};

}  // namespace ostrivel
