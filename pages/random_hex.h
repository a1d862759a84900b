// Unguessable names: the hosts of preview sites and the tokens of page scripts.
#pragma once

#include <cstddef>
#include <string>

namespace ostrivel {

// `byte_count` random bytes from the kernel (GLib's generator where getrandom is missing), as
// lowercase hexadecimal.
std::string RandomHex(std::size_t byte_count);

}  // namespace ostrivel
