// Reading a small file the program keeps for itself (its settings, a draft, the desktop's
// list of recent files) so that whatever lies at its name cannot hold the program up or fill
// its memory: only a regular file is read, through a descriptor opened without blocking, and
// never more than a limit, whatever the file says its size is.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ostrivel {

enum class SmallFileStatus {
  kRead,        // `bytes` holds the whole file
  kMissing,     // nothing at the name (a folder above it missing too)
  kNotRegular,  // a FIFO, a device, a folder, a socket, a dangling link…: see `type`
  kTooLarge,    // more than the limit
  kFailed,      // the system refused: see `error`
};

struct SmallFile {
  SmallFileStatus status = SmallFileStatus::kFailed;
  std::string bytes;        // the file's bytes when read
  mode_t type = 0;          // the entry's S_IFMT bits when not a regular file
  int error = 0;            // the system error when missing or failed
  std::uint64_t limit = 0;  // the limit it was read with
  std::uint64_t size = 0;   // the size the file gave when opened

  bool Read() const { return status == SmallFileStatus::kRead; }
};

enum class FinalLink {
  kFollow,  // a link to a regular file is read (a settings file kept among dotfiles)
  kRefuse,  // the name itself must be the file (a file in a folder of the program's own)
};

// Reads the regular file at `path` if it holds at most `limit` bytes. The entry is looked at
// before it is opened (opening a device can do something of its own) and again through the
// descriptor, which is opened O_NONBLOCK and O_NOCTTY, so neither a FIFO nor a terminal can
// hold the caller up; at most limit + 1 bytes are read, so a file that grows meanwhile, or
// one whose size says nothing (/proc), is still bounded. A dangling link is kNotRegular.
SmallFile ReadSmallRegularFile(const std::string& path, std::uint64_t limit, FinalLink links = FinalLink::kFollow);

// The same checks without keeping the bytes: whether `path` could be read whole, as above.
// The file is opened and looked at, but none of it is read.
SmallFile CheckSmallRegularFile(const std::string& path, std::uint64_t limit, FinalLink links = FinalLink::kFollow);

// Why the file was not read, in English for a note on stderr ("is a FIFO", "holds more than
// 65536 bytes"); empty when it was.
std::string SmallFileProblem(const SmallFile& file);

}  // namespace ostrivel
