#include "drafts/draft_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>

#include "drafts/draft_file.h"
#include "fileio/small_file.h"

namespace ostrivel {
namespace {

constexpr std::string_view kDraftSuffix = ".draft";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kPartialSuffix = ".partial";
constexpr std::size_t kIdLength = 16;
// Drafts larger than this are not a text anyone typed; they are not read into memory.
constexpr std::uint64_t kMaxDraftBytes = 1ull << 31;

struct DirCloser {
  void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// Makes the folder unless it is there; `made` tells whether this call made it.
int MakeFolder(const std::string& path, mode_t mode, bool* made = nullptr) {
  if (made) *made = false;
  if (mkdir(path.c_str(), mode) == 0) {
    if (made) *made = true;
    return 0;
  }
  if (errno != EEXIST) return errno;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

bool IsPrivateFolder(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// Where the drafts of a run are kept within `place`: the folder itself when it is the user's
// own and private (or missing, and so made private), else a private folder of their own
// inside it. A folder shared with others, or someone else's, keeps its mode: the program
// changes the mode of no folder but its own new one.
std::string DraftsWithin(const std::string& place) {
  struct stat info {};
  if (stat(place.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || IsPrivateFolder(info)) return place;
  return place + "/drafts-" + std::to_string(geteuid());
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

// The lock file is checked before it is opened and through the descriptor: only a regular
// file is a lock, and nothing at its name may hold the caller up.
constexpr int kLockOpenFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

bool IsRegular(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// A lock file that is not a regular file (a link above all) was made by no run of the
// program, and nobody holds a lock through it: it is moved aside and removed, so that a real
// one can take its place. Moving it first makes sure the entry removed is the one seen, never
// a real lock file another window has put there meanwhile (which is put back); the entry is
// removed, never what a link leads to.
bool RemoveForeignLock(const std::string& path, const std::string& aside, const struct stat& seen) {
  if (S_ISREG(seen.st_mode) || S_ISDIR(seen.st_mode)) return false;
  if (rename(path.c_str(), aside.c_str()) != 0) return false;
  struct stat moved {};
  if (lstat(aside.c_str(), &moved) == 0 && moved.st_dev == seen.st_dev && moved.st_ino == seen.st_ino &&
      !S_ISREG(moved.st_mode))
    return unlink(aside.c_str()) == 0;
  renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  return false;
}

// Gives `fd`, a file without a name written whole, the name of the draft: linked straight to
// it when there is none yet, else linked as the partial file and renamed over the draft (a
// link never replaces an entry). 0 or the errno that stopped it; no new name stays then.
int NameUnnamedFile(int fd, const std::string& target, const std::string& partial) {
  // Linking the descriptor itself needs a privilege; its entry in /proc does not.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const auto link_to = [&](const std::string& name) {
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT) return errno;  // ENOENT: no /proc here
    return linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
  };
  int error = link_to(target);
  if (error != EEXIST) return error;
  unlink(partial.c_str());  // left by a writer of this draft that was ended before its rename
  if ((error = link_to(partial))) return error;
  if (rename(partial.c_str(), target.c_str()) != 0) {
    error = errno;
    unlink(partial.c_str());
    return error;
  }
  return 0;
}

std::optional<std::string> IdOfDraftName(std::string_view name) {
  if (!name.ends_with(kDraftSuffix)) return std::nullopt;
  name.remove_suffix(kDraftSuffix.size());
  if (!IsDraftId(name)) return std::nullopt;
  return std::string(name);
}

// ".<id>.partial": a draft being written where the file system has no files without a name,
// or one whose writer was ended between naming it and the rename.
std::optional<std::string> IdOfPartialName(std::string_view name) {
  if (!name.starts_with('.') || !name.ends_with(kPartialSuffix)) return std::nullopt;
  name.remove_prefix(1);
  name.remove_suffix(kPartialSuffix.size());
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

DraftFolder::DraftFolder(std::string place) : place_(std::move(place)), path_(DraftsWithin(place_)) {}

std::string DraftFolder::PartialPath(std::string_view id) const {
  return path_ + "/." + std::string(id) + std::string(kPartialSuffix);
}

int DraftFolder::Prepare() const {
  if (path_.empty() || path_[0] != '/') return ENOENT;
  // Folders made on the way are private too, as the XDG folders should be.
  for (std::size_t slash = path_.find('/', 1); slash != std::string::npos; slash = path_.find('/', slash + 1))
    if (const int error = MakeFolder(path_.substr(0, slash), 0700)) return error;
  bool made = false;
  if (const int error = MakeFolder(path_, 0700, &made)) return error;
  // Only a folder this call made is given its mode (a umask may have taken bits from it).
  if (made) {
    UniqueFd folder(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder || fchmod(folder.Get(), 0700) != 0) return errno;
  }
  return CheckPrivate();
}

int DraftFolder::CheckPrivate() const {
  struct stat info {};
  if (path_ == place_) {
    // The user's own private folder, reached by a link or not.
    if (stat(path_.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    return IsPrivateFolder(info) ? 0 : EPERM;
  }
  // The program's own folder in a shared one: nothing but a folder of the user's, 0700, that
  // nobody else can have put there in its stead.
  if (lstat(path_.c_str(), &info) != 0) return errno;
  return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 07777) == 0700 ? 0 : EPERM;
}

std::optional<DraftLock> DraftFolder::Lock(std::string_view id) const {
  const std::string path = LockPath(id);
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct stat seen {};
    if (lstat(path.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
      if (RemoveForeignLock(path, path_ + "/.foreign-lock-" + NewDraftId(), seen)) continue;
      return std::nullopt;
    }
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | kLockOpenFlags, 0600));
    if (!fd) {
      if (errno == ELOOP) continue;  // a link put there since it was looked at
      return std::nullopt;
    }
    if (!IsRegular(fd.Get())) continue;  // swapped since it was looked at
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
  const std::string path = LockPath(id);
  struct stat seen {};
  if (lstat(path.c_str(), &seen) != 0 || !S_ISREG(seen.st_mode)) return false;
  UniqueFd fd(open(path.c_str(), O_RDONLY | kLockOpenFlags));
  if (!fd || !IsRegular(fd.Get())) return false;
  return flock(fd.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

int DraftFolder::Write(std::string_view id, std::string_view bytes, const codepage::DocumentEncoding& encoding,
                       std::string_view document) const {
  const std::string target = DraftPath(id);
  // Only the holder of the lock writes this draft, so its partial file has one writer too.
  const std::string partial = PartialPath(id);
  // Written without a name, so that a writer ended halfway leaves nothing behind.
  UniqueFd fd(open(path_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  const bool unnamed = fd.IsOpen();
  if (!unnamed) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    // This file system has no files without a name: the partial file is named from the start.
    fd.Reset(open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return errno;
  }
  int error = WriteAll(fd.Get(), DraftHeader(bytes, encoding, document));
  if (!error) error = WriteAll(fd.Get(), bytes);
  if (!error && fsync(fd.Get()) != 0) error = errno;
  if (unnamed) {
    if (!error) error = NameUnnamedFile(fd.Get(), target, partial);
    // Named whole and flushed: a close failing now changes nothing of the draft.
    fd.Reset();
    if (error) return error;
  } else {
    if (!error && ::close(fd.Release()) != 0) error = errno;
    if (!error && rename(partial.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
      fd.Reset();
      unlink(partial.c_str());
      return error;
    }
  }
  UniqueFd folder(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) fsync(folder.Get());  // the rename itself survives a power cut
  return 0;
}

void DraftFolder::Remove(std::string_view id) const { unlink(DraftPath(id).c_str()); }

std::vector<DraftOffer> DraftFolder::Offers() const {
  std::vector<DraftOffer> offers;
  // A folder that is not private (or is not there) may hold anything: nothing is read.
  if (CheckPrivate() != 0) return offers;
  std::unique_ptr<DIR, DirCloser> dir(opendir(path_.c_str()));
  if (!dir) return offers;
  while (const dirent* entry = readdir(dir.get())) {
    if (const auto writing = IdOfPartialName(entry->d_name)) {
      // What a writer that was ended left; a running one holds its lock.
      if (!InUse(*writing)) unlink(PartialPath(*writing).c_str());
      continue;
    }
    const auto id = IdOfDraftName(entry->d_name);
    if (!id || InUse(*id)) continue;
    struct stat info {};
    if (lstat(DraftPath(*id).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const auto text = ReadWhole(*id);
    if (!text) continue;
    offers.push_back({*id, info.st_mtime, text->bytes.size(), PageTitleOf(text->bytes, 40, text->encoding.encoding),
                      text->document});
  }
  std::sort(offers.begin(), offers.end(), [](const DraftOffer& a, const DraftOffer& b) {
    return a.written != b.written ? a.written > b.written : a.id < b.id;
  });
  return offers;
}

std::optional<DraftText> DraftFolder::ReadWhole(std::string_view id) const {
  const SmallFile file = ReadSmallRegularFile(DraftPath(id), kMaxDraftBytes, FinalLink::kRefuse);
  if (!file.Read()) return std::nullopt;
  return DraftBytesFromFile(file.bytes);
}

}  // namespace ostrivel
