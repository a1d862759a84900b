#include "drafts/draft_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>

#include "drafts/draft_file.h"

namespace ostrivel {
namespace {

constexpr std::string_view kDraftSuffix = ".draft";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::size_t kIdLength = 16;
// Drafts larger than this are not a text anyone typed; they are not read into memory.
constexpr std::uint64_t kMaxDraftBytes = 1ull << 31;

struct DirCloser {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};

int MakeFolder(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0) return 0;
  if (errno != EEXIST) return errno;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Writes all of `bytes` to `fd`, retrying short writes and EINTR; 0 or errno.
int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The whole content of a regular file that is not a link, up to `limit` bytes.
std::optional<std::string> ReadRegularFile(const std::string& path, std::uint64_t limit) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return std::nullopt;
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::nullopt;
  std::string content(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t have = 0;
  while (have < content.size()) {
    const ssize_t got = ::read(fd.Get(), content.data() + have, content.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;  // shorter than it said: being replaced or cut short
    have += static_cast<std::size_t>(got);
  }
  char extra;
  if (::read(fd.Get(), &extra, 1) != 0) return std::nullopt;  // grew while read
  return content;
}

std::optional<std::string> IdOfDraftName(std::string_view name) {
  if (!name.ends_with(kDraftSuffix)) return std::nullopt;
  name.remove_suffix(kDraftSuffix.size());
  if (!IsDraftId(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::string NewDraftId() {
  std::random_device source;
  std::uniform_int_distribution<int> digit(0, 15);
  std::string id;
  for (std::size_t i = 0; i < kIdLength; ++i) id += "0123456789abcdef"[digit(source)];
  return id;
}

bool IsDraftId(std::string_view name) {
  return name.size() == kIdLength &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void DraftLock::Release(bool remove_file) {
  if (fd_ && remove_file) unlink(path_.c_str());
  fd_.Reset();
}

std::optional<std::string> DraftFolder::FromEnvironment() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/ostrivel";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/ostrivel";
  return std::nullopt;
}

std::string DraftFolder::DraftPath(std::string_view id) const { return path_ + "/" + std::string(id) + std::string(kDraftSuffix); }
std::string DraftFolder::LockPath(std::string_view id) const { return path_ + "/" + std::string(id) + std::string(kLockSuffix); }

int DraftFolder::Prepare() const {
  if (path_.empty() || path_[0] != '/') return ENOENT;
  // Folders made on the way are private too, as the XDG folders should be.
  for (std::size_t slash = path_.find('/', 1); slash != std::string::npos; slash = path_.find('/', slash + 1))
    if (const int error = MakeFolder(path_.substr(0, slash), 0700)) return error;
  if (const int error = MakeFolder(path_, 0700)) return error;
  // A draft folder is private, whoever made it.
  struct stat info {};
  if (lstat(path_.c_str(), &info) != 0) return errno;
  if ((info.st_mode & 077) != 0 && chmod(path_.c_str(), 0700) != 0) return errno;
  return 0;
}

std::optional<DraftLock> DraftFolder::Lock(std::string_view id) const {
  const std::string path = LockPath(id);
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::nullopt;
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    // The file may have been removed by its last holder between our open and the flock; a
    // lock on a file no longer in the folder would guard nothing.
    struct stat held {}, named {};
    if (fstat(fd.Get(), &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      return DraftLock(std::move(fd), path);
  }
  return std::nullopt;
}

bool DraftFolder::InUse(std::string_view id) const {
  UniqueFd fd(open(LockPath(id).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return false;
  return flock(fd.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

int DraftFolder::Write(std::string_view id, std::string_view bytes) const {
  const std::string target = DraftPath(id);
  // Only the holder of the lock writes this draft, so its partial file has one writer too.
  const std::string partial = path_ + "/." + std::string(id) + ".partial";
  UniqueFd fd(open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return errno;
  int error = WriteAll(fd.Get(), DraftHeader(bytes));
  if (!error) error = WriteAll(fd.Get(), bytes);
  if (!error && fsync(fd.Get()) != 0) error = errno;
  if (!error && ::close(fd.Release()) != 0) error = errno;
  if (!error && rename(partial.c_str(), target.c_str()) != 0) error = errno;
  if (error) {
    fd.Reset();
    unlink(partial.c_str());
    return error;
  }
  UniqueFd folder(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) fsync(folder.Get());  // the rename itself survives a power cut
  return 0;
}

void DraftFolder::Remove(std::string_view id) const { unlink(DraftPath(id).c_str()); }

std::vector<DraftOffer> DraftFolder::Offers() const {
  std::vector<DraftOffer> offers;
  std::unique_ptr<DIR, DirCloser> dir(opendir(path_.c_str()));
  if (!dir) return offers;
  while (const dirent* entry = readdir(dir.get())) {
    const auto id = IdOfDraftName(entry->d_name);
    if (!id || InUse(*id)) continue;
    struct stat info {};
    if (lstat(DraftPath(*id).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto bytes = ReadWhole(*id);
    if (!bytes) continue;
    offers.push_back({*id, info.st_mtime, bytes->size(), PageTitleOf(*bytes)});
  }
  std::sort(offers.begin(), offers.end(), [](const DraftOffer& a, const DraftOffer& b) {
    return a.written != b.written ? a.written > b.written : a.id < b.id;
  });
  return offers;
}

std::optional<std::string> DraftFolder::ReadWhole(std::string_view id) const {
  const auto file = ReadRegularFile(DraftPath(id), kMaxDraftBytes);
  if (!file) return std::nullopt;
  return DraftBytesFromFile(*file);
}

}  // namespace ostrivel
