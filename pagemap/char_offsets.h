// Byte offsets into a UTF-8 text <-> character offsets (what GtkTextIter counts), both ways in
// constant time after one pass over the text.
//
// A character starts at every byte that is not a UTF-8 continuation byte (10xxxxxx). For valid
// UTF-8, which is all an editor buffer holds, that is exactly one per code point; for invalid
// bytes it still gives one answer, inside the text, for every offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrivel {

class CharOffsets {
 public:
  CharOffsets() = default;
  explicit CharOffsets(std::string_view utf8_text);

  std::size_t ByteSize() const { return byte_size_; }
  std::size_t CharCount() const { return char_count_; }

  // The number of characters that start before `byte_offset` (clamped to the text).
  std::size_t CharAt(std::size_t byte_offset) const;
  // The byte where character `char_offset` starts; ByteSize() for CharCount() and beyond.
  std::size_t ByteOf(std::size_t char_offset) const;

  bool operator==(const CharOffsets&) const = default;

 private:
  // One bit per byte, set where a character starts, and the characters before each word: a
  // tenth of the text's size, where a table per byte would be four or eight times it.
  std::vector<std::uint64_t> starts_;
  std::vector<std::size_t> chars_before_word_;
  std::size_t byte_size_ = 0;
  std::size_t char_count_ = 0;
};

}  // namespace ostrivel
