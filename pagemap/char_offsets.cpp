/*
 * Builds, for each 64-byte word of the text, a bitmask of the bytes where a character starts plus
 * the count of characters in the words before it. CharAt then counts set bits below a byte, and
 * ByteOf binary-searches the counts and walks the bits of one word.
 */
#include "pagemap/char_offsets.h"

#include <algorithm>
#include <bit>

namespace ostrivel {

namespace {

constexpr std::size_t kWordBits = 64;

bool StartsCharacter(unsigned char byte) { return (byte & 0xC0) != 0x80; }

// The bits below `bit` of a word.
std::uint64_t BitsBelow(std::size_t bit) {
  // The zero case is split out because shifting a 64-bit value by 64 is undefined; for bit 3 the
  // shift is 61, giving 0b111.
  return bit == 0 ? 0 : (~std::uint64_t{0} >> (kWordBits - bit));
}

}  // namespace

CharOffsets::CharOffsets(std::string_view utf8_text) : byte_size_(utf8_text.size()) {
  const std::size_t words = (byte_size_ + kWordBits - 1) / kWordBits;
  starts_.assign(words, 0);
  chars_before_word_.assign(words, 0);
  std::size_t count = 0;
  for (std::size_t word = 0; word < words; ++word) {
    chars_before_word_[word] = count;
    const std::size_t first = word * kWordBits;
    const std::size_t last = std::min(first + kWordBits, byte_size_);
    std::uint64_t bits = 0;
    for (std::size_t byte = first; byte < last; ++byte) {
      if (StartsCharacter(static_cast<unsigned char>(utf8_text[byte]))) {
        bits |= std::uint64_t{1} << (byte - first);
      }
    }
    starts_[word] = bits;
    // Running total: chars_before_word_ holds the count before each word, char_count_ the total.
    count += static_cast<std::size_t>(std::popcount(bits));
  }
  char_count_ = count;
}

std::size_t CharOffsets::CharAt(std::size_t byte_offset) const {
  if (byte_offset >= byte_size_) return char_count_;
  const std::size_t word = byte_offset / kWordBits;
  const std::uint64_t below = starts_[word] & BitsBelow(byte_offset % kWordBits);
  return chars_before_word_[word] + static_cast<std::size_t>(std::popcount(below));
}

std::size_t CharOffsets::ByteOf(std::size_t char_offset) const {
  if (char_offset >= char_count_) return byte_size_;
  // The last word whose characters before it are at most char_offset holds that character.
  const auto after = std::upper_bound(chars_before_word_.begin(), chars_before_word_.end(),
                                      char_offset);
  // chars_before_word_[0] is 0 and char_offset is below char_count_, so `after` is never begin()
  // and the subtraction cannot underflow.
  const auto word = static_cast<std::size_t>(after - chars_before_word_.begin()) - 1;
  std::size_t skip = char_offset - chars_before_word_[word];
  std::uint64_t bits = starts_[word];
  // Example: word 0 with char_offset 5 clears the five lowest start bits, and countr_zero then
  // gives the byte of the sixth start.
  for (; skip > 0; --skip) bits &= bits - 1;  // drop the lowest set bits
  return word * kWordBits + static_cast<std::size_t>(std::countr_zero(bits));
}

}  // namespace ostrivel
