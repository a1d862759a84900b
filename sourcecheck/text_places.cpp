/*
 * Converts byte offsets into the positions the editor shows. Line starts are gathered once,
 * sorted, at construction. A line is found by binary search, and a column is the difference in
 * characters between the offset and its line's start, both counted by CharOffsets.
 */
#include "sourcecheck/text_places.h"

#include <algorithm>

namespace ostrivel {

TextPlaces::TextPlaces(std::string_view utf8_text) : chars_(utf8_text) {
  line_starts_.push_back(0);
  // Text ending in "\n" gets one more, empty line, starting at the text's size.
  for (std::size_t at = utf8_text.find('\n'); at != std::string_view::npos; at = utf8_text.find('\n', at + 1)) {
    line_starts_.push_back(at + 1);
  }
}

std::size_t TextPlaces::LineIndexOf(std::size_t byte_offset) const {
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), byte_offset);
  return static_cast<std::size_t>(after - line_starts_.begin()) - 1;
}

int TextPlaces::LineOf(std::size_t byte_offset) const { return static_cast<int>(LineIndexOf(byte_offset)) + 1; }

int TextPlaces::ColumnOf(std::size_t byte_offset) const {
  const std::size_t line_start = line_starts_[LineIndexOf(byte_offset)];
  // Counting characters rather than bytes makes a multi-byte character advance the column by one.
  return static_cast<int>(CharAt(byte_offset) - CharAt(line_start)) + 1;
}

}  // namespace ostrivel
