/*
 * Fills `byte_count` bytes from getrandom, retrying after short reads and EINTR and falling back
 * to GLib's generator on any other error, then writes each byte as two lowercase hex digits.
 */
#include "pages/random_hex.h"

#include <glib.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace ostrivel {

std::string RandomHex(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      // A kernel without getrandom: GLib's generator, seeded from /dev/urandom.
      for (; filled < bytes.size(); ++filled) bytes[filled] = static_cast<unsigned char>(g_random_int());
    }
  }
  std::string hex;
  for (unsigned char byte : bytes) {
    std::array<char, 3> digits{};
    // Three chars hold two digits and the terminator: 0x0a gives "0a".
    std::snprintf(digits.data(), digits.size(), "%02x", byte);
    hex += digits.data();
  }
  return hex;
}

}  // namespace ostrivel
