/*
 * Tests that cut plain-text bytes and RTF runs into pieces handed one by one to a sink. Joined
 * gathers the pieces into one text, shifting each piece's ranges by the characters gathered before
 * it, so each test can compare the joined result with decoding or writing back the whole input at
 * once. The plain-text tests vary the piece size to force cuts almost anywhere. The RTF tests
 * check how formats merge, how formatting denser than a real document is dropped, and that
 * streamed runs give the same pieces as a whole document.
 */
#include "documents/document_pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "tests/support/line_ends.h"

namespace ostrivel {
namespace {

// Every piece joined, with the ranges at offsets of the whole text.
struct Joined {
  // Held as code points, so its size counts characters the way piece.chars does.
  std::u32string text;  // hidden line breaks included
  std::vector<StyledRange> ranges;
  std::vector<RtfCharFormat> formats;
  int pieces = 0;
  std::optional<int> base_style;

  PieceSink Sink() {
    return [this](DocumentPiece&& piece) {
      // Ranges in a piece are relative to that piece: a piece after 10 gathered characters turns
      // its range {1, 2} into {11, 12}.
      const int base = static_cast<int>(text.size());
      for (const char32_t c : Decode(piece.utf8)) text += c;
      EXPECT_EQ(static_cast<int>(text.size()) - base, piece.chars);
      for (StyledRange range : piece.ranges) {
        range.start += base;
        range.end += base;
        ranges.push_back(range);
      }
      formats.insert(formats.end(), piece.new_formats.begin(), piece.new_formats.end());
      // Overwritten by each piece, so the last piece's value is what the tests see.
      base_style = piece.base_style;
      ++pieces;
      // Returning true lets the cutting go on; a false return ends it, as ASinkThatStopsEndsTheCut
      // shows.
      return true;
    };
  }

  // The text as a read of the editor has it: without the hidden line breaks.
  std::string Visible() const {
    // Marks every character inside a kSoftBreakStyle range; those characters are left out of the
    // result.
    std::vector<bool> hidden(text.size());
    for (const auto& range : ranges)
      if (range.style == kSoftBreakStyle)
        for (int i = range.start; i < range.end; ++i) hidden[i] = true;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (!hidden[i]) out += Encode(text[i]);
    return out;
  }

  // Ranges of one style, in the order the pieces delivered them.
  std::vector<StyledRange> Of(int style) const {
    std::vector<StyledRange> out;
    for (const auto& range : ranges)
      if (range.style == style) out.push_back(range);
    return out;
  }

  static std::u32string Decode(const std::string& utf8) {
    std::u32string out;
    for (std::size_t i = 0; i < utf8.size();) {
      const auto b = static_cast<unsigned char>(utf8[i]);
      // The lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
      // three, otherwise four.
      const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      // 0x7F >> n keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
      // 0x07 for four. For E4 B8 AD: 0x4, then 0x4 << 6 | 0x38 = 0x138, then 0x138 << 6 | 0x2D =
      // 0x4E2D.
      char32_t c = n == 1 ? b : b & (0x7F >> n);
      for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      out += c;
      i += n;
    }
    return out;
  }
  // The inverse of Decode, used by Visible to turn kept characters back into UTF-8.
  static std::string Encode(char32_t c) {
    std::string out;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
  }
};

// Concatenates randomly chosen pieces until at least size bytes are there, so the result can run a
// few bytes past size; the same seed always gives the same bytes.
std::string RandomBytes(std::uint32_t seed, std::size_t size) {
  std::mt19937 random(seed);
  static const std::string kPieces[] = {"\r", "\n", "\r\n", "\xD6\xD0", "\x81\x30\x81\x30", "\xFF", "\x80",
                                        " ", "a", "\x81", "\x00", "\xA1\xA1\xA1"};
  std::string bytes;
  while (bytes.size() < size) bytes += kPieces[random() % std::size(kPieces)];
  return bytes;
}

TEST(CutPlainTextTest, PiecesJoinToTheDecodedTextAndWriteBackEveryByte) {
  const struct {
    std::string what, bytes;
    bool has_boundaries;  // a line feed or a byte below 0x30 every few dozen bytes
  } cases[] = {
      {"code page 936 text with every line end", RandomBytes(1, 5000), true},
      {"CR before each possible cut", std::string(3000, '\r') + "\n" + std::string(3000, '\r'), true},
      {"no line feed and no low byte at all", std::string(4001, '\xD6'), false},
      {"binary", RandomBytes(2, 3000) + std::string(2000, '\xFF') + RandomBytes(3, 3000), false},
  };
  for (const auto& c : cases) {
    // Pieces of 4 and 7 bytes force a cut at nearly every place; kPieceBytes is the size used when
    // none is given.
    for (std::size_t piece_bytes : {std::size_t{4}, std::size_t{7}, std::size_t{100}, kPieceBytes}) {
      Joined joined;
      ASSERT_TRUE(CutPlainText(c.bytes, joined.Sink(), piece_bytes));
      // Written back, editor text has CR LF line ends, so the input is compared after the same
      // line-end normalization.
      EXPECT_TRUE(codepage::EditorTextToBytes(joined.Visible()) == testing::WithCrLfLineEnds(c.bytes))
          << c.what << ", pieces of " << piece_bytes;
      // Pieces of a few bytes may find no place where a character surely ends; then a
      // character may be cut (into raw bytes that still write back the same).
      if (c.has_boundaries && piece_bytes >= 100) {
        // The decoded text has to match exactly only where a piece can always end at a boundary
        // between characters.
        EXPECT_TRUE(joined.Visible() == codepage::BytesToEditorText(c.bytes)) << c.what << ", pieces of " << piece_bytes;
      }
    }
  }
}

// A UTF-8 document in pieces: its characters whole even where no line end or low byte lies
// near (cut only before a character starts), the byte order mark off the text, and every byte
// written back in UTF-8. The first piece alone tells the encoding; an empty text still does.
TEST(CutPlainTextTest, Utf8DocumentsAreCutBetweenCharactersAndTellTheirEncoding) {
  const std::string zhong = "\xE4\xB8\xAD";  // 中
  std::string endless;
  for (int i = 0; i < 3000; ++i) endless += zhong;
  const codepage::DocumentEncoding utf8{codepage::TextEncoding::kUtf8, false, codepage::LineEnds::kLf};
  // Differs from utf8 both in the byte order mark and in the line-end style, so the told encoding
  // has to carry both.
  const codepage::DocumentEncoding with_mark{codepage::TextEncoding::kUtf8, true, codepage::LineEnds::kCrLf};
  const struct {
    std::string what, bytes;
    codepage::DocumentEncoding encoding;
  } cases[] = {
      {"Chinese with no place to cut", endless, utf8},
      {"lines with a stray byte", "<p>" + zhong + "</p>\n\xB1\n" + endless + "\n", utf8},
      {"byte order mark", "\xEF\xBB\xBF<p>" + zhong + "</p>\r\n" + endless, with_mark},
  };
  for (const auto& c : cases) {
    for (std::size_t piece_bytes : {std::size_t{7}, std::size_t{100}, kPieceBytes}) {
      Joined joined;
      int told = 0;
      ASSERT_TRUE(CutPlainText(
          c.bytes,
          [&](DocumentPiece&& piece) {
            // The encoding may come only with the first piece; told has to be exactly 1 by the
            // end.
            if (piece.encoding) {
              EXPECT_EQ(joined.pieces, 0) << c.what;
              EXPECT_EQ(*piece.encoding, c.encoding) << c.what;
              ++told;
            }
            return joined.Sink()(std::move(piece));
          },
          piece_bytes, c.encoding));
      EXPECT_EQ(told, 1) << c.what;
      EXPECT_TRUE(joined.Visible() == codepage::DocumentBytesToEditorText(c.bytes, c.encoding))
          << c.what << ", pieces of " << piece_bytes;
      EXPECT_TRUE(codepage::EditorTextToDocumentBytes(joined.Visible(), c.encoding) == c.bytes)
          << c.what << ", pieces of " << piece_bytes;
    }
  }
  // A file holding nothing but the byte order mark still yields one piece, and that piece tells
  // the encoding.
  Joined empty;
  std::optional<codepage::DocumentEncoding> told;
  ASSERT_TRUE(CutPlainText("\xEF\xBB\xBF", [&](DocumentPiece&& piece) {
    told = piece.encoding;
    return empty.Sink()(std::move(piece));
  }, kPieceBytes, with_mark));
  EXPECT_EQ(empty.pieces, 1);
  EXPECT_EQ(told, with_mark);
}

TEST(CutPlainTextTest, RawBytesAreMarkedAsMergedRanges) {
  Joined joined;
  // The literal is split so that the escape does not take the b in. Offsets: a 0, two raw bytes 1
  // and 2, b 3, line feed 4, raw byte 5, so the adjacent raw bytes merge into {1, 3}.
  ASSERT_TRUE(CutPlainText("a\xFF\xFF" "b\n\xFF", joined.Sink()));
  EXPECT_EQ(joined.Of(kRawByteStyle), (std::vector<StyledRange>{{1, 3, kRawByteStyle}, {5, 6, kRawByteStyle}}));
}

TEST(CutPlainTextTest, ASinkThatStopsEndsTheCut) {
  int calls = 0;
  // The sink accepts the first piece and refuses the second, and the cutting returns false without
  // calling it again.
  EXPECT_FALSE(CutPlainText(std::string(100, '\n'), [&](DocumentPiece&&) { return ++calls < 2; }, 4));
  EXPECT_EQ(calls, 2);
}

TEST(CutPlainTextTest, LongParagraphsAreShownInLinesAndEndlessWordsWrapAtCharacters) {
  const struct {
    std::string what, line;
    bool wraps_at_characters;
  } cases[] = {
      {"one endless word", std::string(25000, 'a'), true},
      {"words", [] {
         std::string s;
         while (s.size() < 25000) s += "word ";
         return s;
       }(), false},
  };
  for (const auto& c : cases) {
    Joined joined;
    ASSERT_TRUE(CutPlainText(c.line + "\r\nnext", joined.Sink()));
    EXPECT_TRUE(joined.Visible() == codepage::BytesToEditorText(c.line + "\r\nnext")) << c.what;
    const auto breaks = joined.Of(kSoftBreakStyle);
    // One hidden break for each full kSoftBreakChars characters of the long line.
    ASSERT_EQ(breaks.size(), c.line.size() / kSoftBreakChars) << c.what;
    // Break i begins after i + 1 runs of kSoftBreakChars characters, shifted by i, one for each
    // earlier break in the joined text.
    for (std::size_t i = 0; i < breaks.size(); ++i) EXPECT_EQ(breaks[i].start, (i + 1) * kSoftBreakChars + i);
    EXPECT_EQ(!joined.Of(kCharWrapStyle).empty(), c.wraps_at_characters) << c.what;
  }
  Joined chinese;
  std::string gbk;
  for (int i = 0; i < 15000; ++i) gbk += "\xD6\xD0";
  ASSERT_TRUE(CutPlainText(gbk, chinese.Sink()));
  // 15000 double-byte characters get one soft break and never need wrapping at characters.
  EXPECT_EQ(chinese.Of(kSoftBreakStyle).size(), 1u);
  EXPECT_TRUE(chinese.Of(kCharWrapStyle).empty()) << "Chinese has a place to break at every character";
}

// Bold and italic are always opposite, so the bold flag alone tells the two formats apart.
RtfCharFormat Format(bool bold, int size = 24) {
  RtfCharFormat format;
  format.bold = bold;
  format.italic = !bold;
  format.size_half_points = size;
  return format;
}

TEST(CutRtfDocumentTest, RunsOfOneFormatMergeAndEveryCharacterIsKept) {
  RtfDocument document;
  document.runs = {{"ab", Format(true)}, {"cd", Format(true)}, {"e\nf", Format(false)}, {"g", Format(true)}};
  Joined joined;
  ASSERT_TRUE(CutRtfDocument(document, joined.Sink()));
  // Bold covers five characters (ab, cd, g) against three plain ones, so bold becomes format 0 and
  // the base style.
  EXPECT_EQ(joined.Visible(), "abcde\nfg");
  ASSERT_EQ(joined.formats.size(), 2u);
  // The most used format lies under the whole text; only the others have ranges.
  EXPECT_EQ(joined.formats[0], Format(true));
  EXPECT_EQ(joined.base_style, 0);
  EXPECT_EQ(joined.ranges, (std::vector<StyledRange>{{4, 7, 1}}));

  document.runs[0].format.color = 0xFF;  // a coloured format is never laid under everything
  document.runs[1].format.color = 0xFF;
  Joined coloured;
  ASSERT_TRUE(CutRtfDocument(document, coloured.Sink()));
  EXPECT_EQ(coloured.base_style, std::nullopt);
  // The coloured bold runs can no longer share a format with the plain bold g, so three formats
  // each get a range; ab and cd merge into {0, 4}.
  EXPECT_EQ(coloured.ranges, (std::vector<StyledRange>{{0, 4, 0}, {4, 7, 1}, {7, 8, 2}}));
}

TEST(CutRtfDocumentTest, FormattingBeyondARealDocumentsDensityIsDropped) {
  const auto alternating = [](int runs, const std::string& between) {
    RtfDocument document;
    // Formats alternate on every run; every 50th run also gets `between` appended.
    for (int i = 0; i < runs; ++i) document.runs.push_back({i % 50 == 49 ? "x" + between : "x", Format(i % 2 == 0)});
    return document;
  };
  const auto counted = [](const Joined& joined) {
    std::size_t formats = 0;
    // Only styles of zero or above are counted as formats; the other styles are left out of the
    // count.
    for (const auto& range : joined.ranges) formats += range.style >= 0;
    return formats;
  };
  {  // one paragraph of a million one-character runs
    Joined joined;
    ASSERT_TRUE(CutRtfDocument(alternating(1'000'000, ""), joined.Sink()));
    EXPECT_EQ(joined.Visible(), std::string(1'000'000, 'x'));
    // The bound allows at most kMaxRangesPerLine format ranges for each soft-broken line of the
    // one long paragraph.
    EXPECT_LE(counted(joined), (1'000'000 / kSoftBreakChars + 1) * kMaxRangesPerLine);
  }
  {  // short paragraphs, but a run for every character
    Joined joined;
    ASSERT_TRUE(CutRtfDocument(alternating(400'000, "\n"), joined.Sink()));
    EXPECT_LE(counted(joined), kFreeRanges + joined.text.size() / kMinCharsPerRange);
  }
  {  // more formats than any document has
    RtfDocument document;
    for (int i = 0; i < 3000; ++i) document.runs.push_back({"y\n", Format(true, i + 2)});
    Joined joined;
    ASSERT_TRUE(CutRtfDocument(document, joined.Sink()));
    // 3000 runs with distinct sizes are capped at kMaxFormats formats, while all 6000 characters
    // are kept.
    EXPECT_EQ(joined.formats.size(), kMaxFormats);
    EXPECT_EQ(joined.text.size(), 6000u);
  }
}

// Runs handed over while a document is read: pieces go out before the reading ends, and
// they are the pieces of the whole document.
TEST(CutRtfRunsTest, PiecesGoOutWhileTheRunsAreStillComing) {
  RtfDocument document;
  // Every third run is bold, so the plain format is used most.
  for (int i = 0; i < 40'000; ++i) document.runs.push_back({i % 3 ? "plain words\n" : "bold", Format(i % 3 == 0)});
  std::size_t runs_handed = 0, runs_handed_at_first_piece = 0;
  Joined streamed;
  const PieceSink sink = streamed.Sink();
  ASSERT_TRUE(CutRtfRuns(
      [&](const RtfRunSink& take) {
        for (const RtfRun& run : document.runs) {
          ++runs_handed;
          if (!take(RtfRun(run))) return false;
        }
        return true;
      },
      [&](DocumentPiece&& piece) {
        // Records how many runs had been handed over when the first piece arrived.
        if (!runs_handed_at_first_piece) runs_handed_at_first_piece = runs_handed;
        return sink(std::move(piece));
      }, 4096));
  // The first piece has to come out before a quarter of the runs have been read.
  EXPECT_LT(runs_handed_at_first_piece, document.runs.size() / 4);
  Joined whole;
  ASSERT_TRUE(CutRtfDocument(document, whole.Sink(), 4096));
  EXPECT_EQ(streamed.text, whole.text);
  EXPECT_EQ(streamed.ranges, whole.ranges);
  EXPECT_EQ(streamed.base_style, 0);
  // The base format is chosen from the first text, where plain runs outnumber bold two to one.
  EXPECT_EQ(streamed.formats[0], Format(false));  // the most used format of the first text

  // A reading that stops, or a piece the editor does not take, fails the cutting.
  Joined ignored;
  // The reading hands over one run and then reports failure, which fails the whole cut.
  EXPECT_FALSE(CutRtfRuns([&](const RtfRunSink& take) { return take(RtfRun(document.runs[0])) && false; }, ignored.Sink()));
  // Every run is handed over, but a sink that refuses each piece makes the cut fail.
  EXPECT_FALSE(CutRtfRuns(
      [&](const RtfRunSink& take) {
        for (const RtfRun& run : document.runs)
          if (!take(RtfRun(run))) return false;
        return true;
      },
      [](DocumentPiece&&) { return false; }, 4096));
}

}  // namespace
}  // namespace ostrivel
