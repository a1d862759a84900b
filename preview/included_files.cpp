/*
 * Keeps, for each file path the page loaded, the set of addresses it was loaded through and, while
 * watching, a file monitor, and turns the monitors' change events into one callback per burst.
 * Loaded adds paths up to kMostWatched, and SetWatching creates or cancels the monitors. OnChanged
 * filters the events and maps the monitor back to its path. Changed collects the paths and arms
 * two timers, and BurstEnded gathers the addresses of every changed path for the callback. Forget
 * drops the files but keeps the watching flag as it was.
 */
#include "preview/included_files.h"

#include <glibmm/main.h>

#include "toolkit/guarded_callback.h"

namespace ostrivel {

IncludedFiles::IncludedFiles(std::function<void(std::vector<std::string>)> changed) : changed_(std::move(changed)) {}

IncludedFiles::~IncludedFiles() { SetWatching(false); }

// Turning on gives each remembered file without a monitor one. Turning off disconnects this
// object's handlers before cancelling, so no event reaches it afterwards, and drops the pending
// paths and both timers so that no burst is reported.
void IncludedFiles::SetWatching(bool on) {
  watching_ = on;
  for (auto& [path, file] : files_) {
    if (on) {
      Watch(path, file);
    } else if (file.monitor) {
      g_signal_handlers_disconnect_by_data(file.monitor.get(), this);
      g_file_monitor_cancel(file.monitor.get());
      file.monitor.reset();
    }
  }
  if (!on) {
    changed_paths_.clear();
    quiet_timer_.disconnect();
    longest_timer_.disconnect();
  }
}

void IncludedFiles::Forget() {
  // SetWatching(false) clears the flag; it is put back so that the files of the next page are
  // watched if watching was on.
  const bool watching = watching_;
  SetWatching(false);
  files_.clear();
  watching_ = watching;
}

void IncludedFiles::Loaded(const std::string& address, const std::string& path) {
  auto found = files_.find(path);
  if (found == files_.end()) {
    // A new path beyond kMostWatched is ignored, while a path already known still gains the
    // address.
    if (files_.size() >= kMostWatched) return;
    found = files_.emplace(path, File{}).first;
  }
  found->second.addresses.insert(address);
  if (watching_) Watch(path, found->second);
}

// A file that does not exist (yet) is watched as well: writing it is a change.
void IncludedFiles::Watch(const std::string& path, File& file) {
  if (file.monitor) return;
  const GObjectPtr<GFile> watched(g_file_new_for_path(path.c_str()));
  file.monitor.reset(g_file_monitor_file(watched.get(), G_FILE_MONITOR_NONE, nullptr, nullptr));
  if (!file.monitor) return;  // a file system that cannot be watched: the page is tested as the text changes
  g_file_monitor_set_rate_limit(file.monitor.get(), 100);
  g_signal_connect(file.monitor.get(), "changed", G_CALLBACK(Guarded<&IncludedFiles::OnChanged>), this);
}

void IncludedFiles::OnChanged(GFileMonitor* monitor, GFile*, GFile*, GFileMonitorEvent event, IncludedFiles* self) {
  switch (event) {
    case G_FILE_MONITOR_EVENT_CHANGED:
    case G_FILE_MONITOR_EVENT_CHANGES_DONE_HINT:
    case G_FILE_MONITOR_EVENT_DELETED:
    case G_FILE_MONITOR_EVENT_CREATED:
    case G_FILE_MONITOR_EVENT_MOVED:
    case G_FILE_MONITOR_EVENT_RENAMED:
    case G_FILE_MONITOR_EVENT_MOVED_IN:
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
      break;
    default:
      return;  // attributes, unmounts
  }
  // The monitor is matched back to its path by a linear search; one that is no longer in the map
  // is ignored.
  for (const auto& [path, file] : self->files_)
    if (file.monitor.get() == monitor) return self->Changed(path);
}

void IncludedFiles::Changed(const std::string& path) {
  changed_paths_.insert(path);
  // Each change restarts the quiet timer, so a burst ends 200 ms after its last write. The longest
  // timer is armed once per burst, so writes every 100 ms still end it 2000 ms after the first.
  quiet_timer_.disconnect();
  quiet_timer_ = Glib::signal_timeout().connect([this] { BurstEnded(); return false; }, kQuietMs);
  if (!longest_timer_.connected())
    longest_timer_ = Glib::signal_timeout().connect([this] { BurstEnded(); return false; }, kLongestWaitMs);
}

void IncludedFiles::BurstEnded() {
  quiet_timer_.disconnect();
  longest_timer_.disconnect();
  // A path forgotten since it changed contributes nothing; if no address is left, the callback is
  // not called.
  std::vector<std::string> addresses;
  for (const std::string& path : changed_paths_) {
    const auto found = files_.find(path);
    if (found != files_.end()) addresses.insert(addresses.end(), found->second.addresses.begin(), found->second.addresses.end());
  }
  changed_paths_.clear();
  if (!addresses.empty() && changed_) changed_(std::move(addresses));
}

}  // namespace ostrivel
