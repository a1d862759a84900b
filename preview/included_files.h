// The files beneath the document's folder that the page shown has loaded (its style sheets,
// scripts, pictures), watched on disk while asked to, so that a change made outside the program
// (another editor, a build tool) reaches the page without a key being pressed. GUI thread only.
#pragma once

#include <gio/gio.h>
#include <sigc++/connection.h>

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "toolkit/glib_ptr.h"

namespace ostrivel {

class IncludedFiles {
 public:
  // `changed` gets the addresses through which the page loaded the files that changed: once
  // for a burst of writes, a moment after the last of them.
  explicit IncludedFiles(std::function<void(std::vector<std::string> addresses)> changed);
  ~IncludedFiles();
  IncludedFiles(const IncludedFiles&) = delete;
  IncludedFiles& operator=(const IncludedFiles&) = delete;

  // Off: nothing is watched (the files loaded are still remembered for when it is on again).
  void SetWatching(bool on);
  bool Watching() const { return watching_; }
  // A new page: the files of the one before are forgotten.
  void Forget();
  // The page loaded `path` through `address`.
  void Loaded(const std::string& address, const std::string& path);
  std::size_t Count() const { return files_.size(); }

  // A page that loads more files than this has the first ones watched.
  static constexpr std::size_t kMostWatched = 300;
  // A burst ends when the files have been quiet this long, or has lasted the longest wait.
  static constexpr unsigned kQuietMs = 200;
  static constexpr unsigned kLongestWaitMs = 2000;

 private:
  struct File {
    GObjectPtr<GFileMonitor> monitor;
    std::set<std::string> addresses;
  };
  void Watch(const std::string& path, File& file);
  static void OnChanged(GFileMonitor* monitor, GFile* file, GFile* other, GFileMonitorEvent event, IncludedFiles* self);
  void Changed(const std::string& path);
  void BurstEnded();

  std::function<void(std::vector<std::string>)> changed_;
  std::map<std::string, File> files_;  // by path
  std::set<std::string> changed_paths_;
  bool watching_ = false;
  sigc::connection quiet_timer_, longest_timer_;
};

}  // namespace ostrivel
