// Arbitrary bytes as the editor's text through the source-to-page map: every answer lies inside
// the text, names a tag, and leads back to a tag at or before the place asked about. A broken
// property stops the run.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pagemap/page_map.h"

namespace {

void Require(bool property) {
  if (!property) __builtin_trap();
}

bool StartsCharacter(std::uint8_t byte) { return (byte & 0xC0) != 0x80; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto map = ostrivel::PageMap::Build(text);
  std::size_t chars = 0;
  for (std::size_t byte = 0; byte <= size; ++byte) {
    if (byte < size && !StartsCharacter(data[byte])) continue;
    const auto path = map.PathAt(chars);
    const auto tag = map.StartTagOf(path);
    Require(path.empty() == !tag.has_value());
    if (tag) {
      Require(tag->begin < tag->end && tag->begin <= chars);
      std::size_t at = 0, seen = 0;  // the byte where character tag->begin starts
      while (at < size && (!StartsCharacter(data[at]) || seen++ < tag->begin)) ++at;
      Require(at < size && data[at] == '<');
    }
    if (byte < size) ++chars;
  }
  Require(map.PathAt(chars + 1).empty());
  return 0;
}
