// The folder drafts are kept in ($XDG_STATE_HOME/ostrivel, 0700): one "<id>.draft" per window
// that had unsaved text, and beside it "<id>.lock", locked while that window's process runs.
// The lock is a flock on an open descriptor, so it ends with the process however it ends.
// Where that folder is not the user's private one (shared, someone else's, or a link into
// such a folder), the drafts go to "drafts-<uid>", a private folder of their own inside it,
// and the folder itself is left as it is.
// Every call may run on any thread; each does plain file work and blocks for it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drafts/draft_file.h"
#include "fileio/unique_fd.h"

namespace ostrivel {

// A new draft name: 16 random hexadecimal digits.
std::string NewDraftId();
bool IsDraftId(std::string_view name);

// Held while a window keeps its draft; the file is removed only by Release(true).
class DraftLock {
 public:
  DraftLock() = default;
  DraftLock(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  bool Held() const { return fd_.IsOpen(); }
  // Lets the lock go; with `remove_file` the lock file goes first, while it is still held.
  void Release(bool remove_file);

 private:
  UniqueFd fd_;
  std::string path_;
};

// A draft that may be offered: its owner is gone and its bytes are whole.
struct DraftOffer {
  std::string id;
  std::time_t written = 0;   // when it was last written
  std::uint64_t length = 0;  // its bytes
  std::string title;         // its page title (UTF-8), empty when it has none
  std::string document;      // the name of the document it belongs to, empty for 未命名
};

class DraftFolder {
 public:
  // `place`: the folder the environment names. Looks at it once, to know where the drafts go.
  explicit DraftFolder(std::string place);

  // $XDG_STATE_HOME/ostrivel, or ~/.local/state/ostrivel when it is unset or not absolute;
  // nullopt when neither can be known.
  static std::optional<std::string> FromEnvironment();

  // The folder named, and the one the drafts are kept in (the same one when it is private).
  const std::string& place() const { return place_; }
  const std::string& path() const { return path_; }
  std::string DraftPath(std::string_view id) const;
  std::string LockPath(std::string_view id) const;

  // Creates the drafts' folder (and the ones above it) as needed, and makes sure it is private;
  // 0 or the errno that stopped it (EPERM: it is not private, and is not the program's to change).
  int Prepare() const;

  // Takes the lock of `id` unless a running process holds it (nullopt then, or on an error). A
  // lock file that is not a regular file (a link) is held by nobody: it is replaced.
  std::optional<DraftLock> Lock(std::string_view id) const;
  // Whether a running process holds the lock of `id`.
  bool InUse(std::string_view id) const;

  // Replaces the draft of `id` with `bytes` atomically (0600); 0 or the errno that stopped
  // it, in which case the old draft is unchanged and no piece of the new one stays. The new
  // file is written without a name where the file system allows it, so that even a writer
  // that is killed leaves nothing.
  int Write(std::string_view id, std::string_view bytes, const codepage::DocumentEncoding& encoding = {},
            std::string_view document = {}) const;
  // Removes the draft of `id`; a missing one is fine.
  void Remove(std::string_view id) const;

  // The drafts no running process holds and whose bytes are whole, newest first. Damaged
  // and foreign files are passed over and left where they are; partial files that ended
  // writers left are removed. A folder that is not private gives none.
  std::vector<DraftOffer> Offers() const;
  // The text of the draft of `id`, or nullopt unless its bytes can be read back whole.
  std::optional<DraftText> ReadWhole(std::string_view id) const;

 private:
  std::string PartialPath(std::string_view id) const;
  // 0 when the drafts' folder is there and private to the user, else the errno to report.
  int CheckPrivate() const;

  std::string place_;
  std::string path_;
};

}  // namespace ostrivel
