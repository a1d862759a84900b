#include "editor/recent_files.h"

#include <glibmm/convert.h>
#include <gtkmm/recentmanager.h>

namespace ostrivel {

void AddToRecentFiles(const std::string& path) {
  try {
    Gtk::RecentManager::get_default()->add_item(Glib::filename_to_uri(path));
  } catch (const Glib::Error& error) {
    g_warning("A document cannot be added to the recent files: %s", error.what().c_str());
  }
}

}  // namespace ostrivel
