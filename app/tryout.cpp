/*
 * Applies the tryout switches: the settings read at construction are pushed into the editor and
 * browser panes, and the panes' signals (edits, page size, changed included files, the context
 * menu, Ctrl+wheel) are routed here. An edit restarts a rest timer; when it fires, the text is
 * read in idle-time slices and handed to the test queue. Every setting change goes through Save,
 * which restarts a short timer whose expiry gives a copy of the settings to a worker thread. The
 * destructor stops that worker and writes on the GUI thread if the latest save asked for is not
 * yet on disk.
 */
#include "app/tryout.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/main.h>
#include <gtkmm/accellabel.h>
#include <gtkmm/checkmenuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <cmath>

#include "app/error_report.h"
#include "fileio/error_reason.h"

namespace ostrivel {
namespace {

bool IsZoomIn(guint key) { return key == GDK_KEY_plus || key == GDK_KEY_equal || key == GDK_KEY_KP_Add; }
bool IsZoomOut(guint key) { return key == GDK_KEY_minus || key == GDK_KEY_underscore || key == GDK_KEY_KP_Subtract; }
// With Num Lock off, keypad 0 reports Insert, so both keypad keysyms reset the zoom.
bool IsZoomReset(guint key) { return key == GDK_KEY_0 || key == GDK_KEY_KP_0 || key == GDK_KEY_KP_Insert; }

Gtk::CheckMenuItem* CheckItem(const char* label, bool active) {
  // Made managed so the menu it is appended to owns it; shown here because a widget added to a
  // menu stays hidden until shown.
  auto* item = Gtk::make_managed<Gtk::CheckMenuItem>(label);
  item->set_active(active);
  item->show();
  return item;
}

// Runs `work` once, `ms` from now, with what it throws reported.
sigc::connection GuardedTimeout(unsigned ms, std::function<void()> work) {
  // Returning false removes the timeout, so `work` runs once; the connection lets the caller
  // cancel it before it fires.
  return Glib::signal_timeout().connect(
      [work = std::move(work)] {
        RunGuarded(work);
        return false;
      },
      ms);
}

}  // namespace

Tryout::Tryout(EditorPane& editor, BrowserPane& browser, TestQueue& tests, std::string settings_path)
    : editor_(editor),
      browser_(browser),
      settings_path_(std::move(settings_path)),
      settings_(ReadUserSettings(settings_path_)),
      tests_(tests),
      writer_(std::make_unique<LatestWorker>()) {
  // Placed before Apply, which sets the mark's visibility from the settings.
  PlaceAutoTestMark();
  Apply();
  connections_.push_back(editor_.signal_content_changed().connect([this] { TextChanged(); }));
  connections_.push_back(browser_.signal_page_size_changed().connect([this] {
    const PageSize size = browser_.PageSizeChosen();
    settings_.page_width = size.width;
    settings_.page_height = size.height;
    // A width of 0 means no chosen size, so the size then never counts as shown.
    settings_.page_size_shown = browser_.PageSizeShown() && size.width > 0;
    Save();
  }));
  connections_.push_back(browser_.signal_included_files_changed().connect([this](std::vector<std::string> addresses) {
    RunGuarded([&] { IncludedFilesChanged(addresses); });
  }));
  connections_.push_back(editor_.view().signal_populate_popup().connect([this](Gtk::Menu* menu) {
    RunGuarded([&] { AddMenuItems(menu); });
  }));
  // Connected before the default handler so that Ctrl+wheel zooms the half instead of scrolling
  // it.
  connections_.push_back(editor_.view().signal_scroll_event().connect(
      [this](GdkEventScroll* event) { return RunGuarded(true, [&] { return ZoomByWheel(event, Half::Editor); }); },
      /*after=*/false));
  connections_.push_back(browser_.page_widget().signal_scroll_event().connect(
      [this](GdkEventScroll* event) { return RunGuarded(true, [&] { return ZoomByWheel(event, Half::Page); }); },
      /*after=*/false));
}

Tryout::~Tryout() {
  if (auto* parent = auto_test_mark_.get_parent()) parent->remove(auto_test_mark_);
  save_timer_.disconnect();
  // The save timer is already cut, so no new write can be queued while the worker is joined.
  writer_.reset();  // a write under way ends; one still waiting is done here
  // Example: saves 1 to 3 were asked but the worker last wrote the snapshot taken at save 2; 2
  // differs from 3, so the settings are written here, synchronously.
  if (saves_written_ != saves_asked_) {
    if (const auto error = WriteUserSettings(settings_path_, settings_))
      g_warning("the settings could not be written to %s: %s", settings_path_.c_str(), g_strerror(*error));
  }
  // Dropped so that no automatic test reaches the queue after the tryout ends.
  rest_timer_.disconnect();
  reading_.reset();
  for (auto& connection : connections_) connection.disconnect();
}

// Small and in a corner, clear of the text's start and of the encoding's label at the right;
// the mouse goes through it to the text.
void Tryout::PlaceAutoTestMark() {
  auto_test_mark_.set_name("auto-test-mark");
  mark_style_ = Gtk::CssProvider::create();
  mark_style_->load_from_data(
      "#auto-test-mark { background-color: rgba(0, 100, 0, 0.8); color: #ffffff; padding: 0 4px;"
      " border-radius: 3px; font-size: 8pt; }");
  auto_test_mark_.get_style_context()->add_provider(mark_style_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  auto_test_mark_.set_halign(Gtk::ALIGN_START);
  auto_test_mark_.set_valign(Gtk::ALIGN_END);
  auto_test_mark_.set_margin_start(4);
  auto_test_mark_.set_margin_bottom(4);
  auto_test_mark_.set_no_show_all(true);
  editor_.overlay().add_overlay(auto_test_mark_);
  editor_.overlay().set_overlay_pass_through(auto_test_mark_, true);
}

void Tryout::Apply() {
  auto_test_mark_.set_visible(settings_.auto_test);
  browser_.WatchIncludedFiles(settings_.auto_test);
  editor_.SetFontPoints(settings_.editor_points);
  editor_.SetSyntaxColours(settings_.syntax_colours);
  editor_.SetLineNumbers(settings_.line_numbers);
  browser_.SetPageZoom(settings_.page_zoom);
  browser_.SetPageSize({settings_.page_width, settings_.page_height}, settings_.page_size_shown);
}

bool Tryout::HandleKey(const GdkEventKey& event, std::optional<Half> focused) {
  // The default mask drops lock keys such as Caps Lock and Num Lock, so they never stop a
  // shortcut.
  const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask();
  if (event.keyval == GDK_KEY_F7 && modifiers == GDK_SHIFT_MASK) {
    SetAutoTest(!settings_.auto_test);
    return true;
  }
  // Ctrl alone, or with Shift where the layout puts "+" on a shifted key.
  if (!focused || (modifiers & ~GDK_SHIFT_MASK) != GDK_CONTROL_MASK) return false;
  // 2 stands for a key that is none of the zoom keys.
  const int direction = IsZoomIn(event.keyval) ? 1 : IsZoomOut(event.keyval) ? -1 : IsZoomReset(event.keyval) ? 0 : 2;
  if (direction == 2) return false;
  Zoom(*focused, direction);
  return true;
}

bool Tryout::ZoomByWheel(GdkEventScroll* event, Half half) {
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return false;
  double steps = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP: steps = 1; break;
    case GDK_SCROLL_DOWN: steps = -1; break;
    // A smooth scroll upward has a negative delta_y, which becomes a positive step (zoom in).
    case GDK_SCROLL_SMOOTH: steps = -event->delta_y; break;
    default: return true;  // sideways: no zoom, and no scroll with Ctrl held either
  }
  // A touchpad reports a step in many small parts.
  wheel_steps_ += steps;
  // Example: three touchpad parts of -0.4 each give 0.4, 0.8, then 1.2: one zoom in, with 0.2 kept
  // for the next event. The remainder is shared by both halves.
  while (std::abs(wheel_steps_) >= 1) {
    const int direction = wheel_steps_ > 0 ? 1 : -1;
    wheel_steps_ -= direction;
    Zoom(half, direction);
  }
  return true;
}

void Tryout::Zoom(Half half, int direction) {
  if (half == Half::Page) {
    // 0 resets to the default; otherwise the next step is taken, which stays at the first or last
    // step at the ends.
    settings_.page_zoom = direction == 0 ? kDefaultPageZoom : NextPageZoom(settings_.page_zoom, direction);
    browser_.SetPageZoom(settings_.page_zoom);
  } else {
    // The editor's size moves one point and is clamped to the allowed range.
    settings_.editor_points = direction == 0 ? kDefaultEditorPoints : NextEditorPoints(settings_.editor_points, direction);
    editor_.SetFontPoints(settings_.editor_points);
  }
  Save();
}

void Tryout::SetAutoTest(bool on) {
  settings_.auto_test = on;
  auto_test_mark_.set_visible(on);
  browser_.WatchIncludedFiles(on);
  Save();
  // A test pending from an earlier change is dropped either way; turning off leaves none.
  rest_timer_.disconnect();
  reading_.reset();
  // Turned on, the text as it stands is tested once it has rested, as after a change.
  if (on) TextChanged();
}

void Tryout::SetSyntaxColours(bool on) {
  settings_.syntax_colours = on;
  editor_.SetSyntaxColours(on);
  Save();
}

void Tryout::SetLineNumbers(bool on) {
  settings_.line_numbers = on;
  editor_.SetLineNumbers(on);
  Save();
}

void Tryout::SetSourceChecks(bool on) {
  // No save or signal when the state is already the requested one.
  if (settings_.source_checks == on) return;
  settings_.source_checks = on;
  Save();
  source_checks_changed_.emit(on);
}

void Tryout::TextChanged() {
  if (!settings_.auto_test) return;
  // Every change restarts the wait, so only kAutoTestDelayMs of quiet starts a test; a read
  // already under way is dropped.
  rest_timer_.disconnect();
  reading_.reset();
  rest_timer_ = GuardedTimeout(kAutoTestDelayMs, [this] { TestNow(); });
}

void Tryout::TestNow(TestQueue::Repeat repeat) {
  if (!settings_.auto_test) return;
  // The text is read in slices in idle time; turning it into bytes and writing the file
  // happen on the test queue's thread.
  reading_ = std::make_unique<ContentInSteps>(editor_, [this, repeat](std::function<std::string()> make_bytes) {
    // Checked again because the read ends later, in idle time, and the switch may have been turned
    // off meanwhile.
    if (settings_.auto_test) tests_.TestQuietly(std::move(make_bytes), editor_.ContentCharset(), repeat);
  });
}

// A file the tested page loaded changed on disk: style sheets alone are loaded afresh in the
// page shown; anything else (a script, a picture) tests the page again, as a change of the text
// would.
void Tryout::IncludedFilesChanged(const std::vector<std::string>& addresses) {
  if (!settings_.auto_test) return;
  // When another page is shown, its style sheets cannot stand for the tested page's, so the whole
  // page is tested again.
  if (!browser_.ShowsTestedPage()) return TestNow(TestQueue::Repeat::kEvenUnchanged);
  browser_.ReloadStyleSheets(addresses, [this](bool reloaded) {
    // Reloading the sheets failed: a full test follows even though the text is unchanged.
    if (!reloaded) TestNow(TestQueue::Repeat::kEvenUnchanged);
  });
}

void Tryout::AddMenuItems(Gtk::Menu* menu) {
  if (!menu) return;
  auto* separator = Gtk::make_managed<Gtk::SeparatorMenuItem>();
  separator->show();
  menu->append(*separator);

  auto* auto_test = CheckItem("自动测试", settings_.auto_test);
  // This only shows Shift+F7 in the label; the key itself is handled by HandleKey.
  if (auto* label = dynamic_cast<Gtk::AccelLabel*>(auto_test->get_child())) label->set_accel(GDK_KEY_F7, Gdk::SHIFT_MASK);
  // set_active ran in CheckItem before this connection, so building the menu fires no toggle.
  auto_test->signal_toggled().connect([this, auto_test] { RunGuarded([&] { SetAutoTest(auto_test->get_active()); }); });
  menu->append(*auto_test);

  auto* colours = CheckItem("语法着色", settings_.syntax_colours);
  colours->signal_toggled().connect([this, colours] { RunGuarded([&] { SetSyntaxColours(colours->get_active()); }); });
  menu->append(*colours);

  auto* checks = CheckItem("检查源码", settings_.source_checks);
  checks->set_tooltip_text("测试时检查 HTML 与 CSS 的错误，列在网页下方的消息栏中");
  checks->signal_toggled().connect([this, checks] { RunGuarded([&] { SetSourceChecks(checks->get_active()); }); });
  menu->append(*checks);

  auto* numbers = CheckItem("显示行号", settings_.line_numbers);
  numbers->signal_toggled().connect([this, numbers] { RunGuarded([&] { SetLineNumbers(numbers->get_active()); }); });
  menu->append(*numbers);
}

void Tryout::Save() {
  // The count lets the destructor tell whether the latest request reached the disk.
  ++saves_asked_;
  save_timer_.disconnect();
  save_timer_ = GuardedTimeout(kSaveDelayMs, [this] { WriteSettings(); });
}

void Tryout::WriteSettings() {
  // The settings are copied into the job so the worker writes a fixed snapshot while the GUI
  // thread goes on changing settings_; `asked` records which request that snapshot answers.
  writer_->Run([this, settings = settings_, asked = saves_asked_](std::stop_token) {
    const auto error = WriteUserSettings(settings_path_, settings);
    // Atomic because it is set on the worker and read on the GUI thread in the destructor.
    if (!error) saves_written_ = asked;
    // The outcome goes back to the GUI thread, where the error box may be shown.
    written_.Post([this, error] { SettingsWritten(error); });
  });
}

void Tryout::SettingsWritten(std::optional<int> error) {
  // Success, or a failure already reported: nothing to show.
  if (!error || save_failure_shown_) return;
  // Told once: a box at every zoom step would be worse than the setting forgotten.
  save_failure_shown_ = true;
  ShowErrorBox(ErrorBoxParent(), {"Ostrivel", "无法保存设置",
                                  "设置文件 " + DisplayFileName(settings_path_) + " 无法写入：" +
                                      ErrorReasonUtf8(*error) + "。本次的设置在下次启动时不再有效。"});
}

}  // namespace ostrivel
