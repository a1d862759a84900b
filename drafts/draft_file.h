// A draft as it lies on disk: the editor's bytes behind a short header that says how long
// they are and what they sum to, so that a draft cut short or damaged is never taken for one
// that is whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrivel {

// 64-bit FNV-1a of the bytes, continued from `seed` so that a file can be summed in pieces.
inline constexpr std::uint64_t kDigestSeed = 0xcbf29ce484222325ULL;
std::uint64_t DigestBytes(std::string_view bytes, std::uint64_t seed = kDigestSeed);

// The header written before `bytes` (their length and digest).
std::string DraftHeader(std::string_view bytes);

// What a header promises. Nullopt when `head` does not start with a header of this program.
struct DraftHeaderFields {
  std::uint64_t length = 0;
  std::uint64_t digest = 0;
  std::size_t header_size = 0;  // where the bytes start
};
std::optional<DraftHeaderFields> ParseDraftHeader(std::string_view head);

// The whole file's bytes -> the draft's bytes, or nullopt unless they are whole.
std::optional<std::string> DraftBytesFromFile(std::string_view file);

// The page title in code page 936 bytes (UTF-8 out, white space folded, at most `max_chars`
// characters with "…" when cut); empty when the page has none.
std::string PageTitleOf(std::string_view bytes, std::size_t max_chars = 40);

}  // namespace ostrivel
