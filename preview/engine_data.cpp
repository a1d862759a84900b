#include "preview/engine_data.h"

#include <dirent.h>
#include <ftw.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "toolkit/glib_ptr.h"

namespace ostrivel {
namespace {

constexpr std::string_view kPrefix = "ostrivel-engine-";
constexpr const char* kOwnerFile = "owner";

// The run that made a folder, from the process id it wrote; 0 when unknown.
long OwnerOf(const std::string& folder) {
  std::ifstream owner(folder + "/" + kOwnerFile);
  long pid = 0;
  return owner >> pid ? pid : 0;
}

bool IsAlive(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// Folders of runs that ended without removing theirs; a folder without a readable owner is
// left alone (it may be being made right now).
void RemoveLeftBehind(const std::string& temp_dir) {
  DIR* dir = ::opendir(temp_dir.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(kPrefix)) continue;
    const std::string folder = temp_dir + "/" + std::string(name);
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid()) continue;
    const long owner = OwnerOf(folder);
    if (owner != 0 && !IsAlive(owner)) RemoveEngineDataFolder(folder);
  }
  ::closedir(dir);
}

}  // namespace

std::string MakeEngineDataFolder(const std::string& temp_dir) {
  RemoveLeftBehind(temp_dir);
  std::string pattern = temp_dir + "/" + std::string(kPrefix) + "XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  std::ofstream owner(pattern + "/" + kOwnerFile);
  owner << ::getpid() << '\n';
  return pattern;
}

void RemoveEngineDataFolder(const std::string& folder) {
  if (folder.empty()) return;
  ::nftw(
      folder.c_str(),
      [](const char* path, const struct stat*, int type, struct FTW*) {
        if (type == FTW_DP) ::rmdir(path);
        else ::unlink(path);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace ostrivel
