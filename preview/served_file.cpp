#include "preview/served_file.h"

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

namespace ostrivel {
namespace {

// O_NONBLOCK: opening a FIFO must not wait for a writer (it is refused right after).
constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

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

std::variant<ServedFile, Refusal> CheckedRegularFile(UniqueFd fd) {
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return Refusal::kUnreadable;
  if (!S_ISREG(status.st_mode) || OnKernelFileSystem(fd.Get())) return Refusal::kNotRegularFile;
  // Reads block normally from here on: WebKit reads the stream off the GUI thread.
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK);
  return ServedFile{std::move(fd), static_cast<std::int64_t>(status.st_size)};
}

// Where an open descriptor really leads, from the kernel's own record of it.
std::string RealPathOf(int fd) {
  std::array<char, PATH_MAX> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
  return length > 0 ? std::string(target.data(), static_cast<std::size_t>(length)) : std::string();
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

bool IsBeneath(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.starts_with('/');
  return path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/';
}

// openat2 with RESOLVE_BENEATH: the kernel refuses "..", absolute links and links that lead
// out of the root while it resolves, so nothing can swap a folder for a link in between.
int OpenBeneathRoot(int root_fd, const std::string& relative) {
  open_how how{};
  how.flags = kReadFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return OpenRetrying([&] { return static_cast<int>(::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how)); });
}

}  // namespace

std::variant<ServedFile, Refusal> OpenPreviewFile(const std::string& path) {
  UniqueFd fd(OpenRetrying([&] { return ::open(path.c_str(), kReadFlags | O_NOFOLLOW); }));
  if (!fd) return Refusal::kUnreadable;
  return CheckedRegularFile(std::move(fd));
}

std::variant<ServedFile, Refusal> OpenBeneath(const std::string& root, const std::string& relative,
                                              const std::string& temp_dir) {
  if (relative.empty()) return Refusal::kNotRegularFile;  // the root folder itself
  const UniqueFd root_fd(OpenRetrying([&] { return ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
  if (!root_fd) return Refusal::kUnreadable;
  UniqueFd fd(OpenBeneathRoot(root_fd.Get(), relative));
  const std::string real_root = RealPathOf(root_fd.Get());
  if (!fd && (errno == ENOSYS || errno == EPERM)) {
    // A kernel (or sandbox) without openat2: open, then check where the descriptor leads.
    fd.Reset(OpenRetrying([&] { return ::openat(root_fd.Get(), relative.c_str(), kReadFlags); }));
    if (fd && !IsBeneath(RealPathOf(fd.Get()), real_root)) return Refusal::kOutsideRoot;
  }
  if (!fd) return errno == EXDEV || errno == ELOOP ? Refusal::kOutsideRoot : Refusal::kUnreadable;

  const std::string real = RealPathOf(fd.Get());
  const std::size_t slash = real.rfind('/');
  if (slash != std::string::npos && IsPreviewFileName(real.substr(slash + 1))) {
    const std::string folder = slash == 0 ? std::string("/") : real.substr(0, slash);
    if (folder == RealPath(temp_dir)) return Refusal::kOtherPreview;
  }
  return CheckedRegularFile(std::move(fd));
}

}  // namespace ostrivel
