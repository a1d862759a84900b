// Turning a text into a file: byte copies, fresh temporary names, whole-file writes and the
// safe replacement of a file the user chose.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fileio/unique_fd.h"

namespace ostrivel {


// Where temporary names come from; tests replace the clock, the directory and the lookup.
struct TempNameSource {
  std::function<std::uint32_t()> tick_count;             // milliseconds since boot, mod 2^32
  std::function<std::optional<std::string>()> temp_dir;  // nullopt when unknown
  std::function<bool(const std::string&)> exists;  // lstat: any entry counts, dangling links too
  static TempNameSource System();
};

// A full path "<dir>/<hex>.tmp" that no entry holds at the moment of the test. The
// directory is the given one or, without one, the system's temporary directory; a "/" is
// added once; an empty or unknown directory gives a bare name. Each call moves the
// process-wide counter by one. The counter is meant for the GUI thread; it is atomic all the
// same, so a call from elsewhere cannot corrupt it.
std::string MakeTempFileName(std::optional<std::string_view> dir = std::nullopt);
std::string MakeTempFileName(std::optional<std::string_view> dir, const TempNameSource& source);

// Creates or truncates `name` and writes the arrays one after the other, each whole
// (partial writes and EINTR are retried). True when everything was written and closed. An
// empty name (or one holding a zero byte) gives false and touches nothing; a failed write
// stops there and leaves the bytes already written in the file.
bool WriteBytesToFile(std::string_view name, std::initializer_list<std::string_view> arrays);

// A preview file: where it is and whether all of its bytes reached it.
struct NewTempFile {
  std::string path;      // empty unless every byte was written
  bool written = false;  // true when every byte was written and the file closed
  int error = 0;         // the errno that stopped it when not written
};

// Writes a new file in the temporary directory that nobody else can have prepared: created
// exclusively, owner-only permissions (0600), no existing entry or link followed or replaced.
// When the name was taken after MakeTempFileName tested it, the next name is tried. A file
// whose write failed is removed again: no piece of the bytes stays behind, and no path is given.
NewTempFile WriteNewTempFile(std::string_view bytes);
NewTempFile WriteNewTempFile(std::string_view bytes, const TempNameSource& source);

// The same file written a part at a time, while the rest of its bytes are still being made. It
// gets its name only once whole (where the file system cannot write a file without a name, it
// is created named at once); a file given up before Finish() or whose write failed is removed.
class NewTempFileInParts {
 public:
  explicit NewTempFileInParts(const TempNameSource& source = TempNameSource::System());
  ~NewTempFileInParts();
  NewTempFileInParts(const NewTempFileInParts&) = delete;
  NewTempFileInParts& operator=(const NewTempFileInParts&) = delete;

  // After a failure the rest is not written; Finish() tells the error.
  void Append(std::string_view bytes);
  NewTempFile Finish();

 private:
  void CreateNamed();
  int Name();
  void Remove();

  TempNameSource source_;
  std::string path_;  // empty while the file has no name
  UniqueFd fd_;
  int error_ = 0;
};

// The outcome of replacing a file the user chose.
struct SaveResult {
  bool ok = false;
  int error = 0;        // on failure: the system error behind it (EINVAL for a bad name)
  std::string reason;   // on failure: why, in Chinese (UTF-8); it names no file
  // False only when a write into the file itself failed and its old bytes could not be put
  // back either; they are then in `rescue_path`, a new file in the temporary directory, if
  // even that could be written.
  bool old_file_intact = true;
  std::string rescue_path;
};

// Replaces the content of `path` whole or not at all, and so that the file keeps what it had besides its bytes: permission bits, owner and group, the
// user's extended attributes and access ACL, its other hard links. A symbolic link keeps
// pointing where it did and the file it points to is the one replaced (a dangling link: the
// file it names is created).
//
// Usually the bytes go to a new file beside the old one, which takes over its attributes, is
// flushed and replaces it by rename, so the file is never seen half written. Where that would lose something, the old file is
// written in place instead, with its old bytes kept in memory and written back if the new
// ones cannot be: when it has other hard links, when no file can be made beside it (a
// writable file in a read-only folder), or when the new file cannot take over its owner,
// group or attributes (a user saving a group-writable file of another user).
//
// A file without write permission is refused, even for root, and so is anything but a
// regular file. On failure the target is unchanged (see `old_file_intact`), no temporary
// file stays beside it, and `reason` says why.
SaveResult ReplaceFileContents(const std::string& path, std::string_view bytes);

}  // namespace ostrivel
