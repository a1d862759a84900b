#include "pages/served_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace ostrivel {
namespace {

// Nothing is opened for reading before it is known to be a regular file: opening a FIFO waits
// for a writer, and opening a device can have effects of its own. Paths are first resolved to
// O_PATH descriptors, which open nothing.
constexpr int kLocateFlags = O_PATH | O_CLOEXEC;
constexpr int kReadFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY;

int OpenRetrying(const auto& open_call) {
  int fd;
  do fd = open_call();
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Files of the kernel's own file systems look regular but are not files a page may read.
bool OnKernelFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

std::string DescriptorLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Where an open descriptor really leads, from the kernel's own record of it.
std::string RealPathOf(int fd) {
  std::array<char, PATH_MAX> target{};
  const ssize_t length = ::readlink(DescriptorLink(fd).c_str(), target.data(), target.size() - 1);
  return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : std::string();
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// A folder that cannot be resolved (not there, not searchable) still counts as named.
std::vector<std::string> RealPaths(const std::vector<std::string>& paths) {
  std::vector<std::string> real;
  for (const std::string& path : paths) {
    std::string resolved = RealPath(path);
    real.push_back(resolved.empty() ? path : std::move(resolved));
  }
  return real;
}

bool IsBeneath(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/';
}

bool IsOtherPreview(const std::string& real_path, const std::string& real_temp_dir) {
  const std::size_t slash = real_path.rfind('/');
  if (slash == std::string::npos || !IsPreviewFileName(real_path.substr(slash + 1))) return false;
  return (slash == 0 ? std::string("/") : real_path.substr(0, slash)) == real_temp_dir;
}

// The file a located (O_PATH) descriptor stands for, opened for reading: the same inode, so
// nothing can be swapped in between the checks and the open.
std::variant<ServedFile, Refusal> OpenLocated(const UniqueFd& located) {
  struct stat status {};
  if (::fstat(located.Get(), &status) != 0) return Refusal::kUnreadable;
  if (!S_ISREG(status.st_mode) || OnKernelFileSystem(located.Get())) return Refusal::kNotRegularFile;
  UniqueFd fd(OpenRetrying([&] { return ::open(DescriptorLink(located.Get()).c_str(), kReadFlags); }));
  if (!fd || ::fstat(fd.Get(), &status) != 0) return Refusal::kUnreadable;
  return ServedFile{std::move(fd), static_cast<std::int64_t>(status.st_size)};
}

// openat2 with RESOLVE_BENEATH: the kernel refuses "..", absolute links and links that lead
// out of the root while it resolves, so nothing can swap a folder for a link in between.
int LocateBeneathRoot(int root_fd, const std::string& relative) {
  open_how how{};
  how.flags = kLocateFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return OpenRetrying([&] { return static_cast<int>(::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how)); });
}

}  // namespace

std::variant<ServedFile, Refusal> OpenPreviewFile(const std::string& path) {
  const UniqueFd located(OpenRetrying([&] { return ::open(path.c_str(), kLocateFlags | O_NOFOLLOW); }));
  if (!located) return Refusal::kUnreadable;
  return OpenLocated(located);  // a link is located as itself, and refused
}

std::variant<ServedFile, Refusal> OpenBeneath(const std::string& root, const std::string& relative,
                                              const std::string& temp_dir, const ReachRules& rules,
                                              BeneathCheck check) {
  if (relative.empty()) return Refusal::kNotRegularFile;  // the root folder itself
  if (HasHiddenSegment(relative)) return Refusal::kHidden;  // refused before anything is touched
  const UniqueFd root_fd(OpenRetrying([&] { return ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!root_fd) return Refusal::kUnreadable;
  const std::string real_root = RealPathOf(root_fd.Get());
  UniqueFd located;
  if (check == BeneathCheck::kKernelFirst) located.Reset(LocateBeneathRoot(root_fd.Get(), relative));
  else errno = ENOSYS;
  if (!located && (errno == ENOSYS || errno == EPERM)) {
    // A kernel (or sandbox) without openat2: locate, then check where the descriptor leads.
    located.Reset(OpenRetrying([&] { return ::openat(root_fd.Get(), relative.c_str(), kLocateFlags); }));
    if (located && !IsBeneath(RealPathOf(located.Get()), real_root)) return Refusal::kOutsideRoot;
  }
  if (!located) return errno == EXDEV || errno == ELOOP ? Refusal::kOutsideRoot : Refusal::kUnreadable;
  const std::string real_path = RealPathOf(located.Get());
  // Where the kernel cannot say where the file is, it is not served.
  if (!IsBeneath(real_path, real_root)) return Refusal::kOutsideRoot;
  const std::string real_temp_dir = RealPath(temp_dir);
  if (IsOtherPreview(real_path, real_temp_dir)) return Refusal::kOtherPreview;

  struct stat status {};
  if (::fstat(located.Get(), &status) != 0) return Refusal::kUnreadable;
  ServedFileFacts facts;
  facts.address_relative = relative;
  facts.real_relative = std::string_view(real_path).substr(real_root == "/" ? 1 : real_root.size() + 1);
  facts.wide_root = IsWideRoot(real_root, RealPaths(rules.home_folders), real_temp_dir);
  facts.link_count = static_cast<unsigned long>(status.st_nlink);
  facts.use = rules.use;
  if (const auto refusal = RefusalForServing(facts)) return *refusal;

  auto opened = OpenLocated(located);
  if (auto* file = std::get_if<ServedFile>(&opened)) file->embeddable = MayBeEmbedded(facts);
  return opened;
}

}  // namespace ostrivel
