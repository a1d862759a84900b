#include "fileio/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "fileio/unique_fd.h"

namespace ostrivel {
namespace {

SmallFile Outcome(SmallFileStatus status, std::uint64_t limit) {
  SmallFile file;
  file.status = status;
  file.limit = limit;
  return file;
}

SmallFile Failure(int error, std::uint64_t limit) {
  SmallFile file = Outcome(error == ENOENT ? SmallFileStatus::kMissing : SmallFileStatus::kFailed, limit);
  file.error = error;
  return file;
}

SmallFile NotRegular(mode_t mode, std::uint64_t limit) {
  SmallFile file = Outcome(SmallFileStatus::kNotRegular, limit);
  file.type = mode & S_IFMT;
  return file;
}

// A name that cannot be followed to a file: a link leading nowhere is told as a link, not as
// a missing file, since somebody put it there.
SmallFile LookFailed(const std::string& path, int error, std::uint64_t limit) {
  struct stat link {};
  if (error == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    SmallFile file = NotRegular(link.st_mode, limit);
    file.error = ENOENT;
    return file;
  }
  return Failure(error, limit);
}

// Checks the entry and opens it; the descriptor is open only when the file may be read.
SmallFile OpenChecked(const std::string& path, std::uint64_t limit, FinalLink links, UniqueFd& fd) {
  const bool follow = links == FinalLink::kFollow;
  struct stat seen {};
  if ((follow ? ::stat(path.c_str(), &seen) : ::lstat(path.c_str(), &seen)) != 0) return LookFailed(path, errno, limit);
  if (!S_ISREG(seen.st_mode)) return NotRegular(seen.st_mode, limit);
  // A sparse file says how large it is before a byte of it is read.
  if (static_cast<std::uint64_t>(seen.st_size) > limit) return Outcome(SmallFileStatus::kTooLarge, limit);
  // The entry may have been swapped since it was looked at: what counts is what was opened.
  fd.Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (follow ? 0 : O_NOFOLLOW)));
  if (!fd) return errno == ELOOP && !follow ? NotRegular(S_IFLNK, limit) : LookFailed(path, errno, limit);
  struct stat opened {};
  if (::fstat(fd.Get(), &opened) != 0) return Failure(errno, limit);
  if (!S_ISREG(opened.st_mode)) return NotRegular(opened.st_mode, limit);
  if (static_cast<std::uint64_t>(opened.st_size) > limit) return Outcome(SmallFileStatus::kTooLarge, limit);
  SmallFile file = Outcome(SmallFileStatus::kRead, limit);
  file.size = static_cast<std::uint64_t>(opened.st_size);
  return file;
}

}  // namespace

SmallFile CheckSmallRegularFile(const std::string& path, std::uint64_t limit, FinalLink links) {
  UniqueFd fd;
  return OpenChecked(path, limit, links, fd);
}

SmallFile ReadSmallRegularFile(const std::string& path, std::uint64_t limit, FinalLink links) {
  UniqueFd fd;
  SmallFile file = OpenChecked(path, limit, links, fd);
  if (!file.Read()) return file;
  // One byte more than the size said, to learn whether it has grown; the buffer grows only up
  // to one byte past the limit, which is enough to know the file is too large.
  const std::uint64_t most = limit + 1;
  std::string& bytes = file.bytes;
  std::size_t have = 0;
  bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.size + 1, most)));
  for (;;) {
    if (have == bytes.size()) {
      if (have >= most) break;
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(have * 2, 4096), most)));
    }
    const ssize_t got = ::read(fd.Get(), bytes.data() + have, bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Failure(errno, limit);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  if (have > limit) return Outcome(SmallFileStatus::kTooLarge, limit);
  bytes.resize(have);
  return file;
}

std::string SmallFileProblem(const SmallFile& file) {
  switch (file.status) {
    case SmallFileStatus::kRead:
      return {};
    case SmallFileStatus::kTooLarge:
      return "holds more than " + std::to_string(file.limit) + " bytes";
    case SmallFileStatus::kMissing:
    case SmallFileStatus::kFailed:
      return std::string("cannot be read: ") + g_strerror(file.error);
    case SmallFileStatus::kNotRegular:
      break;
  }
  switch (file.type) {
    case S_IFIFO:
      return "is a FIFO, not a regular file";
    case S_IFCHR:
      return "is a character device, not a regular file";
    case S_IFBLK:
      return "is a block device, not a regular file";
    case S_IFDIR:
      return "is a folder, not a regular file";
    case S_IFSOCK:
      return "is a socket, not a regular file";
    case S_IFLNK:
      return file.error == ENOENT ? "is a symbolic link that leads to nothing" : "is a symbolic link, which is not followed here";
    default:
      return "is not a regular file";
  }
}

}  // namespace ostrivel
