#include "editor/recent_files.h"

#include <glib.h>
#include <glibmm/convert.h>
#include <gtkmm/recentmanager.h>

#include <cstdint>

#include "fileio/small_file.h"
#include "toolkit/glib_ptr.h"

namespace ostrivel {
namespace {

// The list the desktop keeps is a few hundred entries; anything far larger is not one.
constexpr std::uint64_t kMaxRecentListBytes = 16ull << 20;

std::string RecentListPath() {
  const GCharPtr path(g_build_filename(g_get_user_data_dir(), "recently-used.xbel", nullptr));
  return path.get();
}

}  // namespace

bool RecentListIsSafeToRead() {
  // Told once a run: every Open and Save would repeat it.
  static bool told = false;
  const std::string path = RecentListPath();
  const SmallFile list = CheckSmallRegularFile(path, kMaxRecentListBytes, FinalLink::kFollow);
  if (list.Read() || list.status == SmallFileStatus::kMissing) return true;
  if (!told)
    g_warning("The desktop's list of recent files %s is left alone: it %s.", path.c_str(),
              SmallFileProblem(list).c_str());
  told = true;
  return false;
}

void AddToRecentFiles(const std::string& path) {
  // The toolkit reads the whole list, blocking, the first time it is used: a FIFO there would
  // stop the window, a link to /dev/zero fill its memory.
  if (!RecentListIsSafeToRead()) return;
  try {
    Gtk::RecentManager::get_default()->add_item(Glib::filename_to_uri(path));
  } catch (const Glib::Error& error) {
    g_warning("A document cannot be added to the recent files: %s", error.what().c_str());
  }
}

}  // namespace ostrivel
