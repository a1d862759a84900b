/*
 * Checks that ContentBytes gives the same bytes for a text whether it comes whole through Of or in
 * pieces through Add followed by End. This holds for plain text, which must match the codepage
 * conversion, and for RTF.
 */
#include "editor/content_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage/codepage.h"

namespace ostrivel {
namespace {

std::string Whole(ContentType type, const std::string& text) {
  std::string bytes;
  ContentBytes::Of(type, {}, std::vector<std::string>{text}, bytes);
  return bytes;
}

TEST(ContentBytesTest, WholeTextAsPlainTextAndAsRtf) {
  const std::string text = "<b>{x}</b>\t中\n😀\\";
  EXPECT_EQ(Whole(ContentType::PlainText, text), codepage::EditorTextToBytes(text));
  // The emoji's two halves appear as signed 16-bit numbers: 0xD83D less 65536 gives -10179, and
  // 0xDE00 less 65536 gives -8704.
  EXPECT_EQ(Whole(ContentType::Rtf, text),
            "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\uc1\\f0\\fs18 "
            "<b>\\{x\\}</b>\\tab \\u20013?\\par\n\\u-10179?\\u-8704?\\\\}");
  EXPECT_EQ(Whole(ContentType::Rtf, ""),
            "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\uc1\\f0\\fs18 }");
}

TEST(ContentBytesTest, PiecesAddedOneByOneMakeTheBytesOfTheWholeText) {
  // Cut between every pair of characters: a CR ending one piece and an LF starting the next
  // stay one line break, and RTF's opening and closing come once.
  const std::string text = "a\r\n中\r\r\n😀\n\r{\\}" + std::string("\xF4\x8F\xBA\x81") + "\rz\n";
  std::vector<std::size_t> cuts{0};
  for (std::size_t i = 1; i <= text.size(); ++i)
    if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
  for (const ContentType type : {ContentType::PlainText, ContentType::Rtf}) {
    const std::string expected = Whole(type, text);
    for (const std::size_t first : cuts) {
      for (const std::size_t second : cuts) {
        if (second < first) continue;
        ContentBytes content(type);
        std::string bytes;
        // When first equals second, or either is 0 or the end, a piece is empty, so Add is also
        // given empty input.
        for (const std::string& piece : {text.substr(0, first), text.substr(first, second - first), text.substr(second)})
          content.Add(piece, bytes);
        content.End(bytes);
        EXPECT_EQ(bytes, expected) << "type " << static_cast<int>(type) << ", cut at " << first << " and " << second;
      }
    }
  }
}

}  // namespace
}  // namespace ostrivel
