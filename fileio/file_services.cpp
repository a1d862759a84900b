#include "fileio/file_services.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <random>
#include <memory>
#include <variant>
#include <utility>
#include <vector>

#include "fileio/error_reason.h"
#include "fileio/extended_attributes.h"
#include "fileio/file_system_calls.h"
#include "fileio/unique_fd.h"

namespace ostrivel {
namespace {

// Moves once per MakeTempFileName call and wraps at 2^32. Only the GUI thread names files,
// but an atomic costs nothing here and keeps a stray caller from corrupting it.
std::atomic<std::uint32_t> g_temp_name_counter{0};

// How often WriteNewTempFile takes a fresh name after losing the race for one.
constexpr int kNewTempFileAttempts = 100;
// How often a save draws a new name for its temporary file beside the target.
constexpr int kSaveTempAttempts = 100;
// Links followed before a chain counts as a loop (the kernel's own limit).
constexpr int kMaxLinkHops = 40;
// The longest name one directory entry may have on Linux file systems.
constexpr std::size_t kMaxEntryName = 255;

bool HoldsZeroByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

std::string HexTmpName(std::uint32_t number) {
  std::array<char, 8> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number, 16).ptr;
  return std::string(digits.data(), end) + ".tmp";
}

std::uint32_t MillisecondsSinceBoot() {
  timespec now{};
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
  return static_cast<std::uint32_t>(ms);  // modulo 2^32, as the tick count wraps
}

bool EntryExists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// Opens with EINTR retried (an open can be interrupted while it waits on a slow device).
int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  const auto& calls = ActiveFileSystemCalls();
  int fd;
  do {
    fd = calls.open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of `bytes`, going on after partial writes and interruptions. Gives 0 or the
// error that stopped it.
int WriteAll(int fd, std::string_view bytes) {
  const auto& calls = ActiveFileSystemCalls();
  while (!bytes.empty()) {
    const ssize_t written = calls.write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes nothing without an error would loop for ever; a full device is
    // the only plausible cause.
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// Closes and reports the result: some file systems only report a failed write here.
int CloseChecked(UniqueFd fd) {
  if (ActiveFileSystemCalls().close(fd.Release()) != 0) return errno;
  return 0;
}

// ---- Saving --------------------------------------------------------------------------------

SaveResult Success() {
  SaveResult result;
  result.ok = true;
  return result;
}

SaveResult Failure(int error, std::string reason) {
  SaveResult result;
  result.error = error;
  result.reason = std::move(reason);
  return result;
}

// A failure whose reason is the system's error, said in Chinese.
SaveResult SystemFailure(int error) { return Failure(error, ErrorReasonUtf8(error)); }

struct SplitPath {
  std::string directory;  // "." for a bare name
  std::string name;       // the last component
};

SplitPath SplitDirectory(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// The file a save replaces: the end of the link chain that starts at the chosen path.
struct SaveTarget {
  std::string path;
  std::optional<struct stat> status;  // nullopt when no entry exists there yet
  int error = 0;                      // set when the chain cannot be followed
};

std::optional<std::string> ReadLinkText(const std::string& link, off_t size_hint) {
  std::vector<char> buffer(static_cast<std::size_t>(size_hint > 0 ? size_hint : 64) + 1);
  for (;;) {
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length < 0) return std::nullopt;
    // A full buffer may mean the text was cut; the link can have changed since lstat.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

SaveTarget FollowLinkChain(const std::string& chosen) {
  std::string path = chosen;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno == ENOENT) return {path, std::nullopt, 0};
      return {path, std::nullopt, errno};
    }
    if (!S_ISLNK(status.st_mode)) return {path, status, 0};
    const auto link_text = ReadLinkText(path, status.st_size);
    if (!link_text) return {path, std::nullopt, errno};
    // A relative link is read from the folder that holds the link.
    path = (!link_text->empty() && link_text->front() == '/')
               ? *link_text
               : JoinPath(SplitDirectory(path).directory, *link_text);
  }
  return {chosen, std::nullopt, ELOOP};
}

// Why an existing entry must not be replaced, or nothing when it may be.
std::optional<SaveResult> RefusalFor(const std::string& path, const struct stat& status) {
  if (S_ISDIR(status.st_mode)) return SystemFailure(EISDIR);
  // Replacing a device, pipe or socket with a plain file would break whatever used it.
  if (!S_ISREG(status.st_mode)) return Failure(EINVAL, "这不是一个普通文件");
  // Root passes every access() test, so a file without any write bit is refused by its mode.
  if ((status.st_mode & 0222) == 0) return Failure(EACCES, "文件是只读的");
  if (::access(path.c_str(), W_OK) != 0) return SystemFailure(errno);
  return std::nullopt;
}

std::string RandomSuffix() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string suffix(6, '\0');
  for (char& c : suffix) c = kAlphabet[pick(engine)];
  return suffix;
}

// ".<name>.XXXXXX", with the name shortened where the whole would not fit in one entry.
std::string HiddenSiblingName(const std::string& name) {
  constexpr std::size_t kDecoration = 1 + 1 + 6;  // the dots and the suffix
  const std::string kept = name.substr(0, kMaxEntryName - kDecoration);
  return "." + kept + "." + RandomSuffix();
}

// A temporary file beside the target, created exclusively so nothing prepared is reused.
// Removed again unless it has been renamed into the target's place.
class SiblingFile {
 public:
  SiblingFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  SiblingFile(const SiblingFile&) = delete;
  SiblingFile& operator=(const SiblingFile&) = delete;
  ~SiblingFile() {
    if (!path_.empty()) ActiveFileSystemCalls().unlink(path_.c_str());
  }

  int fd() const { return fd_.Get(); }
  UniqueFd TakeFd() { return std::move(fd_); }

  // Puts the file in the place of `target`; gives 0 or the error.
  int RenameTo(const std::string& target) {
    if (ActiveFileSystemCalls().rename(path_.c_str(), target.c_str()) != 0) return errno;
    path_.clear();
    return 0;
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

// Gives the new file, or the error of the last attempt.
std::variant<std::unique_ptr<SiblingFile>, int> CreateSibling(const SplitPath& target, mode_t mode) {
  for (int attempt = 0; attempt < kSaveTempAttempts; ++attempt) {
    std::string path = JoinPath(target.directory, HiddenSiblingName(target.name));
    UniqueFd fd(OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd) return std::make_unique<SiblingFile>(std::move(fd), std::move(path));
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// Gives the new file the owner, group, permission bits and kept extended attributes of the
// file it replaces. Set-id bits are dropped, as a write into the old file would have dropped
// them. False when any of it cannot be carried over (only root may give a file to another
// user, and only a member of a group to that group).
bool TakeOverAttributes(int fd, const std::string& old_path, const struct stat& old) {
  const auto& calls = ActiveFileSystemCalls();
  calls.fchown(fd, old.st_uid, old.st_gid);  // judged by the result, below
  struct stat now {};
  if (::fstat(fd, &now) != 0 || now.st_uid != old.st_uid || now.st_gid != old.st_gid) return false;
  if (calls.fchmod(fd, old.st_mode & 0777) != 0) return false;
  return CopyKeptExtendedAttributes(old_path, fd) == 0;
}

// Makes the rename itself durable; a failure here leaves the new content in place anyway.
void FlushDirectory(const std::string& directory) {
  UniqueFd dir(OpenRetrying(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
  if (dir) ActiveFileSystemCalls().fsync(dir.Get());
}

// Fills the sibling, then puts it in the target's place. Gives 0 or the error.
int FillAndSwap(SiblingFile& sibling, const std::string& target, std::string_view bytes) {
  if (int error = WriteAll(sibling.fd(), bytes)) return error;
  if (ActiveFileSystemCalls().fsync(sibling.fd()) != 0) return errno;
  if (int error = CloseChecked(sibling.TakeFd())) return error;
  return sibling.RenameTo(target);
}

// ---- Writing in place ----------------------------------------------------------------------

// Reads the whole file from its start. Gives 0 or the error.
int ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  std::array<char, 65536> block;
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(fd, block.data(), block.size(), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    bytes.append(block.data(), static_cast<std::size_t>(got));
    offset += got;
  }
}

// Makes `bytes` the whole content of the open file and flushes it. Gives 0 or the error.
int Overwrite(int fd, std::string_view bytes) {
  const auto& calls = ActiveFileSystemCalls();
  if (::lseek(fd, 0, SEEK_SET) < 0) return errno;
  if (calls.ftruncate(fd, 0) != 0) return errno;
  if (int error = WriteAll(fd, bytes)) return error;
  if (calls.fsync(fd) != 0) return errno;
  return 0;
}

// The old bytes could not be written back: they go to a new file in the temporary directory,
// so that nothing the user had is lost.
SaveResult FailureWithOldBytesLost(int error, std::string_view old_bytes) {
  SaveResult result = SystemFailure(error);
  result.old_file_intact = false;
  const NewTempFile rescue = WriteNewTempFile(old_bytes);
  if (rescue.written) result.rescue_path = rescue.path;
  return result;
}

// Writes into the file itself, which keeps its inode and with it every link and attribute.
// Its old bytes are read first and written back when the new ones cannot be.
SaveResult WriteInPlace(const std::string& path, std::string_view bytes) {
  UniqueFd fd(OpenRetrying(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0));
  if (!fd) return SystemFailure(errno);
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return SystemFailure(errno);
  if (!S_ISREG(status.st_mode)) return Failure(EINVAL, "这不是一个普通文件");
  std::string old_bytes;
  if (int error = ReadAll(fd.Get(), old_bytes)) return SystemFailure(error);

  if (int error = Overwrite(fd.Get(), bytes)) {
    if (Overwrite(fd.Get(), old_bytes) != 0) return FailureWithOldBytesLost(error, old_bytes);
    if (CloseChecked(std::move(fd)) != 0) return FailureWithOldBytesLost(error, old_bytes);
    return SystemFailure(error);
  }
  if (int error = CloseChecked(std::move(fd))) {
    // Some file systems only report a lost write here: put the old bytes back.
    UniqueFd again(OpenRetrying(path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!again || Overwrite(again.Get(), old_bytes) != 0 || CloseChecked(std::move(again)) != 0)
      return FailureWithOldBytesLost(error, old_bytes);
    return SystemFailure(error);
  }
  return Success();
}

// A file that does not exist yet is made beside its place and renamed there, so that no
// half-written file ever carries its name.
SaveResult CreateNewFile(const std::string& path, std::string_view bytes) {
  const SplitPath parts = SplitDirectory(path);
  auto sibling = CreateSibling(parts, 0666);  // the usual bits, less the umask
  if (const int* error = std::get_if<int>(&sibling)) return SystemFailure(*error);
  SiblingFile& file = *std::get<std::unique_ptr<SiblingFile>>(sibling);
  if (int error = FillAndSwap(file, path, bytes)) return SystemFailure(error);
  FlushDirectory(parts.directory);
  return Success();
}

// Replaces an existing regular file by a new one beside it where the new one can carry
// everything the old one had, and writes into the old one otherwise.
SaveResult ReplaceExistingFile(const std::string& path, const struct stat& old, std::string_view bytes) {
  // A rename would leave the other names of the file with the old content.
  if (old.st_nlink > 1) return WriteInPlace(path, bytes);
  const SplitPath parts = SplitDirectory(path);
  {
    // The new file starts private and takes the old file's bits once it is known to keep them.
    auto sibling = CreateSibling(parts, 0600);
    auto* made = std::get_if<std::unique_ptr<SiblingFile>>(&sibling);
    if (made && TakeOverAttributes((*made)->fd(), path, old)) {
      if (int error = FillAndSwap(**made, path, bytes)) return SystemFailure(error);
      FlushDirectory(parts.directory);
      return Success();
    }
  }  // a new file that could not keep everything is gone again
  return WriteInPlace(path, bytes);
}

}  // namespace


TempNameSource TempNameSource::System() {
  return {
      .tick_count = MillisecondsSinceBoot,
      .temp_dir = []() -> std::optional<std::string> {
        // File-system bytes as GLib reports them (TMPDIR, else /tmp); never converted.
        const gchar* dir = g_get_tmp_dir();
        if (dir == nullptr || *dir == '\0') return std::nullopt;
        return std::string(dir);
      },
      .exists = EntryExists,
  };
}

std::string MakeTempFileName(std::optional<std::string_view> dir) {
  return MakeTempFileName(dir, TempNameSource::System());
}

std::string MakeTempFileName(std::optional<std::string_view> dir, const TempNameSource& source) {
  std::string directory = dir ? std::string(*dir) : source.temp_dir().value_or(std::string());
  if (!directory.empty() && directory.back() != '/') directory += '/';

  // Unsigned arithmetic wraps modulo 2^32, so ffffffff is followed by 0.
  std::uint32_t number = source.tick_count() + g_temp_name_counter.fetch_add(1);
  std::string candidate = directory + HexTmpName(number);
  while (source.exists(candidate)) {
    ++number;
    candidate = directory + HexTmpName(number);
  }
  return candidate;
}

bool WriteBytesToFile(std::string_view name, std::initializer_list<std::string_view> arrays) {
  // A zero byte would end the name early, so another file than the one named would be hit.
  if (name.empty() || HoldsZeroByte(name)) return false;
  UniqueFd fd(OpenRetrying(std::string(name), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return false;
  for (std::string_view bytes : arrays) {
    if (WriteAll(fd.Get(), bytes) != 0) return false;  // the destructor closes; bytes stay
  }
  return CloseChecked(std::move(fd)) == 0;
}

NewTempFile WriteNewTempFile(std::string_view bytes) {
  return WriteNewTempFile(bytes, TempNameSource::System());
}

NewTempFile WriteNewTempFile(std::string_view bytes, const TempNameSource& source) {
  NewTempFileInParts file(source);
  file.Append(bytes);
  return file.Finish();
}

NewTempFileInParts::NewTempFileInParts(const TempNameSource& source) : source_(source) {
  // Written without a name where the file system allows it: nobody sees a part of the page, and
  // a program that ends on the way leaves nothing behind.
  if (const std::optional<std::string> dir = source_.temp_dir(); dir && !dir->empty()) {
    const int fd = OpenRetrying(*dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = UniqueFd(fd);
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error_ = errno;
      return;
    }
  }
  CreateNamed();
}

void NewTempFileInParts::CreateNamed() {
  for (int attempt = 0; attempt < kNewTempFileAttempts; ++attempt) {
    std::string path = MakeTempFileName(std::nullopt, source_);
    // The temporary directory is shared with every user: O_EXCL with O_NOFOLLOW means an
    // entry planted at this name, a link above all, is never opened, followed or replaced,
    // and 0600 keeps other users from reading the preview.
    const int fd = OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      fd_ = UniqueFd(fd);
      path_ = std::move(path);
      return;
    }
    if (errno != EEXIST) {
      error_ = errno;
      return;
    }
    // taken since the test: draw the next name
  }
  error_ = EEXIST;
}

// The whole file gets its name: a link never replaces an entry, so a name taken since it was
// tested (a link planted there above all) makes the next name be tried.
int NewTempFileInParts::Name() {
  // Linking the descriptor itself needs a privilege; its entry in /proc does not.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
  for (int attempt = 0; attempt < kNewTempFileAttempts; ++attempt) {
    std::string path = MakeTempFileName(std::nullopt, source_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno != EEXIST && ::linkat(fd_.Get(), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)) {
      path_ = std::move(path);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

NewTempFileInParts::~NewTempFileInParts() { Remove(); }

void NewTempFileInParts::Append(std::string_view bytes) {
  if (error_ == 0) error_ = WriteAll(fd_.Get(), bytes);
}

NewTempFile NewTempFileInParts::Finish() {
  if (error_ == 0 && path_.empty()) error_ = Name();
  if (error_ == 0) error_ = CloseChecked(std::move(fd_));
  if (error_ == 0) return {std::exchange(path_, {}), true, 0};
  Remove();
  return {{}, false, error_};
}

// A piece of a page (or of rescued bytes) would later pass for the whole: it goes.
void NewTempFileInParts::Remove() {
  fd_.Reset();
  if (path_.empty()) return;
  ActiveFileSystemCalls().unlink(path_.c_str());
  path_.clear();
}

SaveResult ReplaceFileContents(const std::string& path, std::string_view bytes) {
  if (path.empty()) return Failure(EINVAL, "没有给出文件名");
  if (HoldsZeroByte(path)) return Failure(EINVAL, "文件名中含有零字节");

  const SaveTarget target = FollowLinkChain(path);
  if (target.error) return SystemFailure(target.error);
  const SplitPath parts = SplitDirectory(target.path);
  if (parts.name.empty() || parts.name == "." || parts.name == "..") return SystemFailure(EISDIR);
  if (!target.status) return CreateNewFile(target.path, bytes);
  if (auto refusal = RefusalFor(target.path, *target.status)) return *refusal;
  return ReplaceExistingFile(target.path, *target.status, bytes);
}

}  // namespace ostrivel
