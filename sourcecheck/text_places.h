// Byte offsets into the editor's text -> the characters, lines and columns the editor shows.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "pagemap/char_offsets.h"

namespace ostrivel {

class TextPlaces {
 public:
  explicit TextPlaces(std::string_view utf8_text);

  std::size_t CharAt(std::size_t byte_offset) const { return chars_.CharAt(byte_offset); }
  std::size_t ByteOf(std::size_t char_offset) const { return chars_.ByteOf(char_offset); }
  // 1-based, as the editor numbers its lines.
  int LineOf(std::size_t byte_offset) const;
  int ColumnOf(std::size_t byte_offset) const;

 private:
  std::size_t LineIndexOf(std::size_t byte_offset) const;

  CharOffsets chars_;
  std::vector<std::size_t> line_starts_;  // the byte after every "\n", and 0
};

}  // namespace ostrivel
