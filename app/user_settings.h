// The user's own choices for the tryout loop, kept across starts in a key file:
// 自动测试, the zoom of each half, 语法着色, 检查源码 and 显示行号. Nothing the window starts with by definition
// (silent mode, captions, the menu) is kept here.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrivel {

// Zoom steps of the page, in per cent, as browsers offer them.
inline constexpr std::array<int, 13> kPageZoomSteps = {30, 50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300};
inline constexpr int kDefaultPageZoom = 100;

// The editor's type size in points; Ctrl+0 gives back the 9-point default.
inline constexpr int kMinEditorPoints = 6;
inline constexpr int kMaxEditorPoints = 48;
inline constexpr int kDefaultEditorPoints = 9;

struct UserSettings {
  bool auto_test = false;
  int page_zoom = kDefaultPageZoom;  // per cent, one of kPageZoomSteps
  int editor_points = kDefaultEditorPoints;
  bool syntax_colours = false;
  bool source_checks = true;  // 检查源码: the faults of the tested source shown
  bool line_numbers = false;  // 显示行号: the editor's lines numbered
  int page_width = 0;         // the size the page is laid out at (CSS pixels; 0: the half's own)
  int page_height = 0;
  bool page_size_shown = false;  // the bar over the page (Ctrl+Shift+M) is shown
  bool operator==(const UserSettings&) const = default;
};

// The next zoom step in the direction given (+1 larger, -1 smaller), staying at the ends. A
// value between steps moves to the neighbouring step.
int NextPageZoom(int current, int direction);
int NextEditorPoints(int current, int direction);

// The settings a key file's text holds. Anything missing, unreadable or out of range gives
// that value's default; no text is an error.
UserSettings ParseUserSettings(std::string_view key_file_text);
std::string UserSettingsText(const UserSettings& settings);

// $XDG_CONFIG_HOME/ostrivel/settings.conf (or the toolkit's fallback for the user's
// configuration folder).
std::string UserSettingsPath();

// Reads the file at `path` (a link to a file too): only a regular file of a few kilobytes is
// read, opened without blocking. Anything else gives the defaults, with a note on stderr
// unless there is simply no file.
UserSettings ReadUserSettings(const std::string& path);

// Writes the settings so that a reader only ever sees the old file or the new one whole: a new
// file beside it, flushed, renamed over it. A settings file that is a link keeps being one: the
// file it leads to is the one replaced. The folder is made when missing. Gives the system
// error number on failure, nothing on success.
std::optional<int> WriteUserSettings(const std::string& path, const UserSettings& settings);

}  // namespace ostrivel
