/*
 * Checks that LineCount gives the same count whether the text arrives whole or cut into pieces of
 * 1, 2, 3 bytes or 1 MiB. A CR LF split across two Feed calls must still count as a single line
 * end.
 */
#include "preview/line_count.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrivel {
namespace {

// Feeds the text in consecutive slices of at most `piece` bytes. substr clips at the end, so the
// last slice may be shorter.
std::size_t LinesInPieces(std::string_view text, std::size_t piece) {
  LineCount count;
  for (std::size_t at = 0; at < text.size(); at += piece) count.Feed(text.substr(at, piece));
  return count.Lines();
}

TEST(LineCountTest, LinesEndAtCrLfLfOrALoneCrHoweverTheTextIsCutIntoPieces) {
  const struct {
    const char* what;
    std::string text;
    std::size_t lines;
  } cases[] = {
      {"an empty text", "", 1},
      {"one line", "<p>", 1},
      {"CR LF ends", "a\r\nb\r\nc", 3},
      {"a last line end leaves an empty line", "a\r\nb\r\n", 3},
      {"LF alone", "a\nb\n", 3},
      {"CR alone", "a\rb", 2},
      {"CR CR LF is two ends", "a\r\r\nb", 3},
      {"LF CR is two ends", "a\n\rb", 3},
      {"blank lines", "\r\n\r\n\r\n", 4},
      // 0x0A and 0x0D are never part of a code page 936 character.
      {"code page 936 text", "\xD6\xD0\xCE\xC4\r\n\x81\x30\x81\x30", 2},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{1} << 20})
      EXPECT_EQ(LinesInPieces(c.text, piece), c.lines) << c.what << ", in pieces of " << piece;
  }
}

}  // namespace
}  // namespace ostrivel
