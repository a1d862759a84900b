#include "codepage/text_encoding.h"
#include "codepage/codepage.h"
#include "tests/support/line_ends.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivel::codepage {
namespace {

using ::ostrivel::testing::WithCrLfLineEnds;

// "报名表" and a longer Chinese sentence, as UTF-8 and as GBK bytes.
constexpr std::string_view kFormUtf8 = "\xE6\x8A\xA5\xE5\x90\x8D\xE8\xA1\xA8";
constexpr std::string_view kFormGbk = "\xB1\xA8\xC3\xFB\xB1\xED";
const std::string kSentenceUtf8 = Utf8BytesToEditorText("\xE8\xBF\x99\xE6\x98\xAF\xE4\xB8\x80\xE4\xB8\xAA"
                                                        "\xE7\xBD\x91\xE9\xA1\xB5\xE7\x9A\x84\xE6\xA0\x87"
                                                        "\xE9\xA2\x98");  // 这是一个网页的标题 (9)
// The GBK bytes of "浣犲ソ", which are the UTF-8 bytes of 你好: valid UTF-8 by chance.
constexpr std::string_view kNiHaoLookalike = "\xE4\xBD\xA0\xE5\xA5\xBD";
// 联通 in GBK, the classic short text some editors take for UTF-8.
constexpr std::string_view kLianTongGbk = "\xC1\xAA\xCD\xA8";

struct Case {
  const char* name;
  std::string bytes;
  RecognisedEncoding expected;
};

std::vector<Case> Cases() {
  const RecognisedEncoding gbk{};
  const RecognisedEncoding bom{TextEncoding::kUtf8, EncodingEvidence::kByteOrderMark};
  const RecognisedEncoding declared{TextEncoding::kUtf8, EncodingEvidence::kDeclared};
  const RecognisedEncoding many{TextEncoding::kUtf8, EncodingEvidence::kManySequences};
  const std::string form(kFormUtf8);
  return {
      {"empty", "", gbk},
      {"ASCII only, even declaring UTF-8", "<meta charset=\"utf-8\"><p>plain</p>\r\n", gbk},
      {"byte order mark", "\xEF\xBB\xBF<p>" + form + "</p>", bom},
      {"byte order mark before bytes that are not UTF-8", "\xEF\xBB\xBF<p>\xB1\xA8</p>", bom},
      {"byte order mark alone", "\xEF\xBB\xBF", bom},
      {"meta charset", "<meta charset=\"UTF-8\"><title>" + form + "</title>", declared},
      {"meta charset without quotes", "<META CHARSET=utf8><p>" + form, declared},
      {"http-equiv content type",
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><p>" + form, declared},
      {"XML declaration", "<?xml version=\"1.0\" encoding='UTF-8'?><html><p>" + form, declared},
      {"short lookalike declared", "<meta charset=utf-8>" + std::string(kNiHaoLookalike), declared},
      {"long undeclared UTF-8", "<p>" + kSentenceUtf8 + "</p>", many},
      {"short GBK lookalike undeclared", "<p>" + std::string(kNiHaoLookalike) + "</p>", gbk},
      {"three Chinese characters undeclared", "<title>" + form + "</title>", gbk},
      {"four Chinese characters undeclared", "<title>" + form + "</title><p>\xE5\x90\x8D</p>", many},
      {"four characters, not all Chinese", "<p>" + form + "\xC3\xBC</p>", gbk},
      {"ten characters, not all Chinese", "<p>" + form + form + form + "\xC3\xBC</p>", many},
      {"联通 in GBK", std::string(kLianTongGbk), gbk},
      {"GBK declaring UTF-8", "<meta charset=\"utf-8\"><title>" + std::string(kFormGbk) + "</title>", gbk},
      {"GBK declaring GBK", "<meta charset=\"gbk\"><title>" + std::string(kFormGbk) + "</title>", gbk},
      {"UTF-8 with one GBK character", "<meta charset=utf-8>" + form + std::string(kFormGbk), gbk},
      {"UTF-8 with NUL", "<meta charset=utf-8>" + form + std::string(1, '\0'), gbk},
      {"cut at the end", "<meta charset=utf-8>" + form.substr(0, form.size() - 1), gbk},
      {"declaration past the head", std::string(kDeclarationScanBytes, ' ') + "<meta charset=utf-8>" + form, gbk},
      {"first declaration decides", "<meta charset=gbk><meta charset=utf-8>" + form, gbk},
  };
}

TEST(TextEncodingTest, OnlyWhatSaysSoOrCannotBeGbkIsUtf8) {
  for (const Case& c : Cases()) {
    const RecognisedEncoding got = RecogniseEncoding(c.bytes);
    EXPECT_EQ(got.encoding, c.expected.encoding) << c.name;
    EXPECT_EQ(got.evidence, c.expected.evidence) << c.name;
  }
}

std::string WithLfLineEnds(std::string_view bytes) {
  std::string lf;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      lf += '\n';
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else {
      lf += bytes[i];
    }
  }
  return lf;
}

bool HoldsRawBytes(std::string_view text) { return text.find("\xF4\x8F") != std::string_view::npos; }

// Every case opened as a document, with CR LF and with LF line ends: shown in the encoding
// recognised, and written back byte for byte (a code page 936 document gets CR LF, as always).
TEST(TextEncodingTest, EveryCaseOpensInTheEncodingChosenAndSavesByteForByte) {
  for (const Case& c : Cases()) {
    for (const std::string& bytes : {WithCrLfLineEnds(c.bytes + "\n<p>x</p>\n"), WithLfLineEnds(c.bytes + "\n<p>x</p>\n")}) {
      const DocumentEncoding encoding = DocumentEncodingOf(bytes);
      ASSERT_EQ(encoding.encoding, c.expected.encoding) << c.name;
      EXPECT_EQ(encoding.byte_order_mark, bytes.starts_with(kUtf8ByteOrderMark)) << c.name;
      const std::string text = DocumentBytesToEditorText(bytes, encoding);
      if (encoding.encoding == TextEncoding::kUtf8) {
        EXPECT_EQ(EditorTextToDocumentBytes(text, encoding), bytes) << c.name;
        EXPECT_FALSE(text.starts_with(kUtf8ByteOrderMark)) << c.name;
      } else {
        EXPECT_EQ(text, BytesToEditorText(bytes)) << c.name;
        EXPECT_EQ(EditorTextToDocumentBytes(text, encoding), WithCrLfLineEnds(bytes)) << c.name;
      }
    }
  }
}

// What the user sees of 报名表: its characters in a UTF-8 document, and in a GBK one; the UTF-8
// bytes read as GBK are the mojibake 鎶ュ悕琛 with a raw byte.
TEST(TextEncodingTest, TheTextShownIsTheDocumentsCharacters) {
  const std::string utf8_page = "<meta charset=\"utf-8\"><title>" + std::string(kFormUtf8) + "</title>";
  const std::string gbk_page = "<title>" + std::string(kFormGbk) + "</title>";
  const std::string shown = "<title>\xE6\x8A\xA5\xE5\x90\x8D\xE8\xA1\xA8</title>";
  EXPECT_EQ(DocumentBytesToEditorText(utf8_page, DocumentEncodingOf(utf8_page)), "<meta charset=\"utf-8\">" + shown);
  EXPECT_EQ(DocumentBytesToEditorText(gbk_page, DocumentEncodingOf(gbk_page)), shown);
  const std::string misread = DocumentBytesToEditorText(utf8_page, {});
  EXPECT_TRUE(HoldsRawBytes(misread));
  EXPECT_EQ(EditorTextToDocumentBytes(misread, {}), utf8_page);
}

// Typing into a UTF-8 document writes UTF-8: the file never holds two encodings. A byte order
// mark stays, an empty text with one is the mark alone, and a document's LF line ends stay LF.
TEST(TextEncodingTest, TextTypedIntoAUtf8DocumentIsWrittenInUtf8) {
  const DocumentEncoding utf8_lf{TextEncoding::kUtf8, false, LineEnds::kLf};
  const DocumentEncoding utf8_bom{TextEncoding::kUtf8, true, LineEnds::kCrLf};
  const std::string typed = "<p>\xE6\x8A\xA5\xE5\x90\x8D</p>\n<p>\xE2\x82\xAC</p>";  // 报名, €
  EXPECT_EQ(EditorTextToDocumentBytes(typed, utf8_lf), "<p>\xE6\x8A\xA5\xE5\x90\x8D</p>\n<p>\xE2\x82\xAC</p>");
  EXPECT_EQ(EditorTextToDocumentBytes(typed, utf8_bom),
            "\xEF\xBB\xBF<p>\xE6\x8A\xA5\xE5\x90\x8D</p>\r\n<p>\xE2\x82\xAC</p>");
  EXPECT_EQ(EditorTextToDocumentBytes("", utf8_bom), kUtf8ByteOrderMark);
  EXPECT_EQ(EditorTextToDocumentBytes(typed, {}), "<p>\xB1\xA8\xC3\xFB</p>\r\n<p>\x80</p>");
  EXPECT_EQ(CharsetName(TextEncoding::kGbk), "GBK");
  EXPECT_EQ(CharsetName(TextEncoding::kUtf8), "UTF-8");
}

TEST(TextEncodingTest, Utf8TextsShowTheirCharactersAndKeepOtherBytesAsRawBytes) {
  EXPECT_EQ(Utf8BytesToEditorText("<p>" + std::string(kFormUtf8) + "</p>\r\na\rb\n"),
            "<p>\xE6\x8A\xA5\xE5\x90\x8D\xE8\xA1\xA8</p>\na\nb\n");
  std::string raw;
  for (const unsigned char b : {0xB1u, 0x00u, 0xFFu}) {
    const char32_t c = RawByteChar(static_cast<std::uint8_t>(b));
    raw += static_cast<char>(0xF0 | (c >> 18));
    raw += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    raw += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    raw += static_cast<char>(0x80 | (c & 0x3F));
  }
  EXPECT_EQ(Utf8BytesToEditorText(std::string_view("\xB1\x00\xFF", 3)), raw);
  EXPECT_EQ(EditorTextToUtf8Bytes(raw + "\n"), std::string("\xB1\x00\xFF\r\n", 5));
}

// Random bytes, UTF-8 mixed with stray bytes and line breaks of every kind, converted whole and
// in pieces cut anywhere between characters.
TEST(TextEncodingTest, AnyBytesRoundTripWholeAndInPieces) {
  std::mt19937 random(20261213);
  const std::vector<std::string> atoms = {"a", "<", "\r", "\n", "\r\n", std::string(kFormUtf8.substr(0, 3)),
                                          "\xF0\x9F\x98\x80", "\xB1", "\xE6\x8A", std::string(1, '\0'), "\xF4\x8F\xB8\x80"};
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) bytes += atoms[random() % atoms.size()];
    const std::string expected = WithCrLfLineEnds(bytes);
    const std::string text = Utf8BytesToEditorText(bytes);
    ASSERT_EQ(EditorTextToUtf8Bytes(text), expected) << round;

    std::string pieced;
    bool after_cr = false;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = std::min(text.size(), at + 1 + random() % 7);
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      AppendEditorTextPieceAsUtf8(std::string_view(text).substr(at, end - at), after_cr, pieced);
      at = end;
    }
    ASSERT_EQ(pieced, expected) << round;
  }
}

}  // namespace
}  // namespace ostrivel::codepage
