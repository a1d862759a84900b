#include "app/user_settings.h"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fileio/small_file.h"
#include "fileio/small_file_write.h"
#include "toolkit/glib_ptr.h"

namespace ostrivel {
namespace {

constexpr const char* kGroup = "Tryout";
constexpr const char* kAutoTestKey = "AutoTest";
constexpr const char* kPageZoomKey = "PageZoom";
constexpr const char* kEditorPointsKey = "EditorPoints";
constexpr const char* kSyntaxColoursKey = "SyntaxColours";
constexpr const char* kSourceChecksKey = "SourceChecks";
constexpr const char* kPageWidthKey = "PageWidth";
constexpr const char* kPageHeightKey = "PageHeight";
constexpr const char* kPageSizeShownKey = "PageSizeShown";
constexpr int kMostPageLength = 7680;

// A kept page length, or 0 where it is none or out of range.
int PageLength(std::optional<int> value) {
  return value && *value >= 200 && *value <= kMostPageLength ? *value : 0;
}
constexpr const char* kLineNumbersKey = "LineNumbers";

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const noexcept { g_key_file_free(file); }
};
using KeyFilePtr = std::unique_ptr<GKeyFile, KeyFileDeleter>;

struct ErrorDeleter {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;

std::optional<bool> ReadBool(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
  if (error) {
    ErrorPtr owned(error);
    return std::nullopt;
  }
  return value != FALSE;
}

std::optional<int> ReadInt(GKeyFile* file, const char* key) {
  GError* error = nullptr;
  const gint value = g_key_file_get_integer(file, kGroup, key, &error);
  if (error) {
    ErrorPtr owned(error);
    return std::nullopt;
  }
  return value;
}

// A settings file is a few lines; anything larger is not one of ours.
constexpr std::uint64_t kMaxSettingsBytes = 64 * 1024;

bool IsPageZoomStep(int value) {
  return std::find(kPageZoomSteps.begin(), kPageZoomSteps.end(), value) != kPageZoomSteps.end();
}

// The file a settings file kept as a link (a dotfiles folder) stands for, in `target`: the
// new text replaces that file, and the link stays. 0, or the error that stops it: a link
// leading nowhere or round in a loop, or one leading to anything but a regular file (a
// device such as /dev/null is never replaced by a file).
int FileBehindLinks(const std::string& path, std::string& target) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
    target = path;
    return 0;
  }
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return errno;
  if (::stat(real.get(), &entry) != 0) return errno;
  if (S_ISDIR(entry.st_mode)) return EISDIR;
  if (!S_ISREG(entry.st_mode)) return EINVAL;
  target = real.get();
  return 0;
}

}  // namespace

int NextPageZoom(int current, int direction) {
  if (direction > 0) {
    const auto next = std::upper_bound(kPageZoomSteps.begin(), kPageZoomSteps.end(), current);
    return next == kPageZoomSteps.end() ? kPageZoomSteps.back() : *next;
  }
  const auto next = std::lower_bound(kPageZoomSteps.begin(), kPageZoomSteps.end(), current);
  return next == kPageZoomSteps.begin() ? kPageZoomSteps.front() : *std::prev(next);
}

int NextEditorPoints(int current, int direction) {
  return std::clamp(current + (direction > 0 ? 1 : -1), kMinEditorPoints, kMaxEditorPoints);
}

UserSettings ParseUserSettings(std::string_view key_file_text) {
  UserSettings settings;
  KeyFilePtr file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_data(file.get(), key_file_text.data(), key_file_text.size(), G_KEY_FILE_NONE, &error)) {
    ErrorPtr owned(error);
    return settings;
  }
  settings.auto_test = ReadBool(file.get(), kAutoTestKey).value_or(false);
  settings.syntax_colours = ReadBool(file.get(), kSyntaxColoursKey).value_or(false);
  settings.source_checks = ReadBool(file.get(), kSourceChecksKey).value_or(true);
  settings.page_width = PageLength(ReadInt(file.get(), kPageWidthKey));
  settings.page_height = settings.page_width > 0 ? PageLength(ReadInt(file.get(), kPageHeightKey)) : 0;
  settings.page_size_shown = settings.page_width > 0 && ReadBool(file.get(), kPageSizeShownKey).value_or(false);
  settings.line_numbers = ReadBool(file.get(), kLineNumbersKey).value_or(false);
  if (const auto zoom = ReadInt(file.get(), kPageZoomKey); zoom && IsPageZoomStep(*zoom)) settings.page_zoom = *zoom;
  if (const auto points = ReadInt(file.get(), kEditorPointsKey);
      points && *points >= kMinEditorPoints && *points <= kMaxEditorPoints)
    settings.editor_points = *points;
  return settings;
}

std::string UserSettingsText(const UserSettings& settings) {
  KeyFilePtr file(g_key_file_new());
  g_key_file_set_boolean(file.get(), kGroup, kAutoTestKey, settings.auto_test);
  g_key_file_set_integer(file.get(), kGroup, kPageZoomKey, settings.page_zoom);
  g_key_file_set_integer(file.get(), kGroup, kEditorPointsKey, settings.editor_points);
  g_key_file_set_boolean(file.get(), kGroup, kSyntaxColoursKey, settings.syntax_colours);
  g_key_file_set_boolean(file.get(), kGroup, kSourceChecksKey, settings.source_checks);
  g_key_file_set_integer(file.get(), kGroup, kPageWidthKey, settings.page_width);
  g_key_file_set_integer(file.get(), kGroup, kPageHeightKey, settings.page_height);
  g_key_file_set_boolean(file.get(), kGroup, kPageSizeShownKey, settings.page_size_shown);
  g_key_file_set_boolean(file.get(), kGroup, kLineNumbersKey, settings.line_numbers);
  gsize length = 0;
  const GCharPtr text(g_key_file_to_data(file.get(), &length, nullptr));
  return text ? std::string(text.get(), length) : std::string();
}

std::string UserSettingsPath() {
  const GCharPtr path(
      g_build_filename(g_get_user_config_dir(), "ostrivel", "settings.conf", nullptr));
  return path.get();
}

UserSettings ReadUserSettings(const std::string& path) {
  // Read before the window shows: a FIFO, a device or a huge file at this name must neither
  // hold the start up nor fill the memory, and a link into a dotfiles folder is read through.
  const SmallFile file = ReadSmallRegularFile(path, kMaxSettingsBytes, FinalLink::kFollow);
  if (file.Read()) return ParseUserSettings(file.bytes);
  // No file is the first start, nothing to tell.
  if (file.status != SmallFileStatus::kMissing)
    g_warning("The settings file %s is not read, the defaults are used: it %s.", path.c_str(),
              SmallFileProblem(file).c_str());
  return {};
}

std::optional<int> WriteUserSettings(const std::string& path, const UserSettings& settings) {
  const GCharPtr folder(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return errno;
  std::string target;
  if (const int error = FileBehindLinks(path, target)) return error;
  if (const int error = WriteSmallFileWhole(target, UserSettingsText(settings))) return error;
  return std::nullopt;
}

}  // namespace ostrivel
