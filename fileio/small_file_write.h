// Writing a small file of the program's own (its settings) whole: the new bytes replace the
// file only once they are on disk, so a crash or a full disk leaves the old file or the new
// one, never a mix. The file's folder must exist.
#pragma once

#include <string>
#include <string_view>

namespace ostrivel {

// Replaces the file at `path` (a link itself is replaced, not followed: resolve it first) with
// `bytes`, the file readable and writable by its owner alone. 0, or the errno that stopped it.
int WriteSmallFileWhole(const std::string& path, std::string_view bytes);

}  // namespace ostrivel
