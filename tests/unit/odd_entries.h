// What a user's folders may hold at a name the program reads: links to devices, FIFOs,
// folders, huge or sparse files, links leading nowhere or round in a loop. Each maker puts
// one at `path` and says whether it could.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_bytes.h"
#include "fileio/unique_fd.h"

namespace ostrivel::testing {

inline bool MakeSymlink(const std::string& target, const std::string& path) {
  return ::symlink(target.c_str(), path.c_str()) == 0;
}
inline bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }
inline bool MakeFolderAt(const std::string& path) { return ::mkdir(path.c_str(), 0700) == 0; }

// A file that says it is `size` bytes long and holds none of them on the disk.
inline bool MakeSparseFile(const std::string& path, std::uint64_t size) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  return fd && ::ftruncate(fd.Get(), static_cast<off_t>(size)) == 0;
}

// The bytes this process has read through read() and its kin so far (/proc/self/io).
inline std::uint64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "/proc/self/io gives no rchar";
  return 0;
}

// How many bytes `work` read, give or take the reading of /proc/self/io itself.
template <typename Work>
std::uint64_t BytesReadBy(Work&& work) {
  const std::uint64_t before = BytesReadSoFar();
  work();
  return BytesReadSoFar() - before;
}

}  // namespace ostrivel::testing
