// Opening what a preview may be served: its own preview file, and regular files beneath its
// document's folder. No window needed; the calls may block (a slow or hung file system), so
// the preview scheme makes them off the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "fileio/unique_fd.h"
#include "preview/served_path.h"

namespace ostrivel {

// A file opened for reading: never a FIFO, device, socket or folder, nothing of /proc or /sys.
struct ServedFile {
  UniqueFd fd;
  std::int64_t size = 0;
};

// The preview file the program wrote itself, at its exact path: no link is followed.
std::variant<ServedFile, Refusal> OpenPreviewFile(const std::string& path);

// `relative` (as RelativePathForAddress gives it) beneath the folder `root`. Links are
// followed only while they stay beneath the root; ".." never climbs out. A preview file of the
// temporary folder `temp_dir` (another preview's) is refused even when it lies beneath the root.
std::variant<ServedFile, Refusal> OpenBeneath(const std::string& root, const std::string& relative,
                                              const std::string& temp_dir);

}  // namespace ostrivel
