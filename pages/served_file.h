// Opening what a preview may be served: its own preview file, and regular files beneath its
// document's folder. No window needed; the calls may block (a slow or hung file system), so
// the preview scheme makes them off the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "fileio/unique_fd.h"
#include "pages/served_path.h"

namespace ostrivel {

// A file opened for reading: never a FIFO, device, socket or folder, nothing of /proc or /sys
// (none of these is even opened).
struct ServedFile {
  UniqueFd fd;
  std::int64_t size = 0;
  // False for a file served only as a page of its own (see MayBeEmbedded).
  bool embeddable = true;
};

// Who asks for a file beneath a site's root, and the folders too wide to be served whole.
struct ReachRules {
  Use use = Use::kPage;
  std::vector<std::string> home_folders;  // as the environment names them; resolved here
};

// The preview file the program wrote itself, at its exact path: no link is followed.
std::variant<ServedFile, Refusal> OpenPreviewFile(const std::string& path);

// How the root is kept: by the kernel while it resolves the path (openat2), falling back where
// the kernel or a sandbox lacks openat2 to a check of where the opened descriptor leads. Tests
// force the fallback.
enum class BeneathCheck { kKernelFirst, kDescriptorOnly };

// `relative` (as RelativePathForAddress gives it) beneath the folder `root`. Links are
// followed only while they stay beneath the root; ".." never climbs out. A preview file of the
// temporary folder `temp_dir` (another preview's) is refused even when it lies beneath the root.
// Nothing hidden is served, a wide root serves only what lies beside the document, and a file
// that is not a web file with a single link goes only to a page of its own (RefusalForServing),
// judged both by the name asked for and by the name a link leads to.
std::variant<ServedFile, Refusal> OpenBeneath(const std::string& root, const std::string& relative,
                                              const std::string& temp_dir, const ReachRules& rules = {},
                                              BeneathCheck check = BeneathCheck::kKernelFirst);

}  // namespace ostrivel
