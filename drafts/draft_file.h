// A draft as it lies on disk: the editor's bytes behind a short header that says how long
// they are and what they sum to, so that a draft cut short or damaged is never taken for one
// that is whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codepage/text_encoding.h"

namespace ostrivel {

// 64-bit FNV-1a of the bytes, continued from `seed` so that a file can be summed in pieces.
inline constexpr std::uint64_t kDigestSeed = 0xcbf29ce484222325ULL;
std::uint64_t DigestBytes(std::string_view bytes, std::uint64_t seed = kDigestSeed);

// The header written before `bytes` (their length and digest, the encoding they are in unless
// it is code page 936 with nothing of its own, and the name of the document the text belongs to
// when it has one: a file name, UTF-8, cut to a hundred-odd bytes).
std::string DraftHeader(std::string_view bytes, const codepage::DocumentEncoding& encoding = {},
                        std::string_view document = {});

// What a header promises. Nullopt when `head` does not start with a header of this program.
struct DraftHeaderFields {
  std::uint64_t length = 0;
  std::uint64_t digest = 0;
  codepage::DocumentEncoding encoding;
  std::string document;         // empty: the text has no document (未命名)
  std::size_t header_size = 0;  // where the bytes start
};
std::optional<DraftHeaderFields> ParseDraftHeader(std::string_view head);

// A draft's text: the bytes of the editor's text and the encoding they are written in.
struct DraftText {
  std::string bytes;
  codepage::DocumentEncoding encoding;
  std::string document;  // the name of the document it belongs to; empty when none
};

// The whole file's bytes -> the draft's text, or nullopt unless its bytes are whole.
std::optional<DraftText> DraftBytesFromFile(std::string_view file);

// The page title in bytes written in `encoding` (UTF-8 out, white space folded, at most
// `max_chars` characters with "…" when cut); empty when the page has none.
std::string PageTitleOf(std::string_view bytes, std::size_t max_chars = 40,
                        codepage::TextEncoding encoding = codepage::TextEncoding::kGbk);

}  // namespace ostrivel
