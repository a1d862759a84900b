// The folder drafts are kept in ($XDG_STATE_HOME/ostrivel, 0700): one "<id>.draft" per window
// that had unsaved text, and beside it "<id>.lock", locked while that window's process runs.
// The lock is a flock on an open descriptor, so it ends with the process however it ends.
// Every call may run on any thread; each does plain file work and blocks for it.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

class DraftFolder {
 public:
  explicit DraftFolder(std::string path) : path_(std::move(path)) {}

  // $XDG_STATE_HOME/ostrivel, or ~/.local/state/ostrivel when it is unset or not absolute;
  // nullopt when neither can be known.
  static std::optional<std::string> FromEnvironment();

  const std::string& path() const { return path_; }
  std::string DraftPath(std::string_view id) const;
  std::string LockPath(std::string_view id) const;

  // Creates the folder (and the ones above it) as needed; 0 or the errno that stopped it.
  int Prepare() const;

  // Takes the lock of `id` unless a running process holds it (nullopt then, or on an error).
  std::optional<DraftLock> Lock(std::string_view id) const;
  // Whether a running process holds the lock of `id`.
  bool InUse(std::string_view id) const;

  // Replaces the draft of `id` with `bytes` atomically (0600); 0 or the errno that stopped
  // it, in which case the old draft is unchanged and no piece of the new one stays.
  int Write(std::string_view id, std::string_view bytes) const;
  // Removes the draft of `id`; a missing one is fine.
  void Remove(std::string_view id) const;

  // The drafts no running process holds and whose bytes are whole, newest first. Damaged
  // and foreign files are passed over and left where they are.
  std::vector<DraftOffer> Offers() const;
  // The bytes of the draft of `id`, or nullopt unless they can be read back whole.
  std::optional<std::string> ReadWhole(std::string_view id) const;

 private:
  std::string path_;
};

}  // namespace ostrivel
