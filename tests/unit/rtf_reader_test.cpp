/*
 * Tests ReadRtf, which turns RTF bytes into runs of UTF-8 text, each carrying a character format;
 * PlainText joins the runs' text. The tests cover text rules (control words, escapes, Unicode
 * fallbacks, skipped destinations, tables and code pages), then formats, then broken and hostile
 * input. BrokenPromise checks what any input must give: non-empty runs, no two neighbours with
 * equal formats, valid UTF-8 with no CR or NUL, and at most four bytes of text per input byte. The
 * corpus fixtures skip when the shared directory is absent, and the sink form of ReadRtf must hand
 * over the same runs as a whole read.
 */
#include "documents/rtf_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "file_bytes.h"

namespace ostrivel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using ostrivel::testing::ReadFileBytes;

// Every input byte yields at most one four-byte UTF-8 character.
constexpr std::size_t kMaxOutputPerInputByte = 4;

// Reads rtf and keeps only the joined text, dropping the formats.
std::string Text(std::string_view rtf) { return ReadRtf(rtf).PlainText(); }

// Lists the regular files in dir, optionally only those with one extension given with its dot,
// such as ".rtf"; a missing directory gives an empty list. The list is sorted so that files are
// visited, and random edits drawn, in the same order on every run.
std::vector<fs::path> FilesIn(const fs::path& dir, std::string_view extension = "") {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() &&
        (extension.empty() || entry.path().extension() == extension)) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// OSTRIVEL_SHARED_CORPUS_DIR is supplied by the build definitions.
const fs::path kSharedRtfDir = fs::path(OSTRIVEL_SHARED_CORPUS_DIR) / "rtf";

std::vector<fs::path> SharedRtfFiles() { return FilesIn(kSharedRtfDir, ".rtf"); }

// Tests of the real documents beside the source tree; they are not part of the repository,
// so a checkout without them skips these tests instead of failing them.
class SharedRtfCorpus : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp skips the test body, so a checkout without the documents reports skipped
  // and not failed.
  void SetUp() override {
    if (!fs::is_directory(kSharedRtfDir)) {
      GTEST_SKIP() << "no shared RTF documents at " << kSharedRtfDir
                   << " (../shared beside the source tree is absent)";
    }
  }
};
using RtfReaderCorpus = SharedRtfCorpus;
using RtfReaderHostileCorpus = SharedRtfCorpus;

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The sequence length comes from the lead byte: below 0x80 one byte, from 0xF0 four, from 0xE0
    // three, otherwise two.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Rejects continuation bytes used as leads, the leads C0 and C1, and every lead above F4.
    if (lead >= 0x80 && (lead < 0xC2 || lead > 0xF4)) return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      // Each following byte must match 10xxxxxx; for example C3 28 fails because 0x28 & 0xC0 is 0.
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// What the editor relies on for any input, however broken: returns the first broken
// promise, or an empty string.
std::string BrokenPromise(const RtfDocument& document, std::size_t input_size) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < document.runs.size(); ++i) {
    const RtfRun& run = document.runs[i];
    if (run.text.empty()) return "empty run " + std::to_string(i);
    // Neighbouring runs with equal formats should have been merged into one.
    if (i > 0 && document.runs[i - 1].format == run.format) {
      return "runs " + std::to_string(i - 1) + " and " + std::to_string(i) + " share a format";
    }
    if (!IsValidUtf8(run.text)) return "invalid UTF-8 in run " + std::to_string(i);
    // "\r\0"s is a two-character std::string, so find_first_of looks for NUL as well; a plain
    // literal would end at the NUL.
    if (run.text.find_first_of("\r\0"s) != std::string::npos) return "CR or NUL in text";
    total += run.text.size();
  }
  // For example, 10 input bytes allow at most 40 bytes of text across all runs.
  if (total > kMaxOutputPerInputByte * input_size) {
    return std::to_string(total) + " bytes of text from " + std::to_string(input_size);
  }
  return {};
}

void ExpectSound(std::string_view input, const std::string& context) {
  EXPECT_EQ(BrokenPromise(ReadRtf(input), input.size()), "") << context;
}

// Finds the first run whose text holds the given text; a word split across two runs is not found.
const RtfRun* RunContaining(const RtfDocument& document, std::string_view text) {
  for (const RtfRun& run : document.runs) {
    if (run.text.find(text) != std::string::npos) return &run;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------
// Text

struct TextCase {
  const char* what;
  std::string rtf;
  std::string expected;
};

void ExpectTexts(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    EXPECT_EQ(Text(c.rtf), c.expected) << c.what << ": " << c.rtf;
  }
}

// A control word ends at its first non-letter, and one space after it is eaten. In "\b  two" the
// second space is text, in "\fs20x" the x is text, and in "\b-x" a minus with no digit after it
// stays text.
TEST(RtfReaderText, ControlWordDelimitersFollowTheRtfRules) {
  ExpectTexts({
      {"plain text", R"({\rtf1 Hello})", "Hello"},
      {"one delimiting space is eaten", R"({\rtf1\b  two})", " two"},
      {"a parameter ends at a non-digit", R"({\rtf1\fs20x})", "x"},
      {"negative parameter", R"({\rtf1\li-360 x})", "x"},
      {"a lone minus is text", R"({\rtf1\b-x})", "-x"},
      {"a word ends at a backslash", R"({\rtf1\b\i x})", "x"},
      {"line ends in the source are not text", "{\\rtf1 a\r\nb\nc\rd}", "abcd"},
      {"backslash before a line end is a paragraph", "{\\rtf1 a\\\r\nb}", "a\nb"},
      {"an over-long control word is ignored", "{\\rtf1\\" + std::string(100, 'q') + " x}", "x"},
  });
}

// Hex escapes decode in the default code page 1252, so \'e9 gives é and \'93 gives a left double
// quote. A \'0d\'0a pair gives one line break, and a broken escape leaves its following letters as
// text.
TEST(RtfReaderText, ControlSymbolsAndNamedCharacters) {
  ExpectTexts({
      {"escaped braces and backslash", R"({\rtf1 \{\}\\})", "{}\\"},
      {"non-breaking space", R"({\rtf1 a\~b})", "a\u00A0b"},
      {"non-breaking hyphen", R"({\rtf1 a\_b})", "a\u2011b"},
      {"optional hyphen and formula symbols vanish", R"({\rtf1 a\-b\|c\:d})", "abcd"},
      {"breaks", R"({\rtf1 a\par b\line c\page d\sect e\column f\tab g})",
       "a\nb\nc\nd\ne\nf\tg"},
      {"dashes and bullet", R"({\rtf1\emdash\endash\bullet})", "\u2014\u2013\u2022"},
      {"quotes", R"({\rtf1\lquote\rquote\ldblquote\rdblquote})", "\u2018\u2019\u201C\u201D"},
      {"spaces", R"({\rtf1\enspace\emspace})", "\u2002\u2003"},
      {"\\'hh in the default code page 1252", R"({\rtf1 caf\'e9 \'93q\'94})",
       "caf\u00E9 \u201Cq\u201D"},
      {"\\'0d and \\'0a are line breaks, a pair is one", R"({\rtf1 a\'0db\'0ac\'0d\'0ad})",
       "a\nb\nc\nd"},
      {"broken hex escapes are dropped", R"({\rtf1 a\'zzb\'4})", "azzb"},
  });
}

TEST(RtfReaderText, UnicodeEscapesSkipTheirFallback) {
  ExpectTexts({
      {"one fallback character by default", R"({\rtf1 \u20320?x})", "\u4F60x"},
      {"\\uc2 skips two \\'hh", R"({\rtf1\uc2\u20320\'c4\'e3x})", "\u4F60x"},
      {"\\uc0 skips nothing", R"({\rtf1\uc0\u20320 x})", "\u4F60x"},
      {"a control word counts as one fallback", R"({\rtf1\u20320\par x})", "\u4F60x"},
      {"\\uc is scoped to its group", R"({\rtf1{\uc2\u20320 ab}\u22909?c})", "\u4F60\u597Dc"},
      {"fallback ends at a brace", R"({\rtf1{\uc3\u20320}x})", "\u4F60x"},
      {"negative values are N + 65536", R"({\rtf1\u-3913?})", "\uF0B7"},
      {"surrogate pair", R"({\rtf1\u-10179?\u-8704?})", "\U0001F600"},
      {"lone high surrogate", R"({\rtf1\u-10179?x})", "\uFFFDx"},
      {"lone low surrogate", R"({\rtf1\u-8704?x})", "\uFFFDx"},
      {"surrogate halves in skipped text leave no trace",
       R"({\rtf1{\*\x\u-10179?}a{\v\u-10179?}b})", "ab"},
      {"out of range", R"({\rtf1\u-999999999 ?x\u70000 ?y})", "\uFFFDx\uFFFDy"},
      {"control characters are not text", R"({\rtf1\uc0 a\u0 b\u13 c\u9 d})", "abc\td"},
  });
}

TEST(RtfReaderText, NonTextDestinationsAreSkipped) {
  ExpectTexts({
      {"unknown ignorable destination", R"({\rtf1{\*\unknown hidden}x})", "x"},
      {"tables and metadata",
       R"({\rtf1{\fonttbl{\f0 Arial;}}{\colortbl;\red1\green2\blue3;}{\stylesheet{\s0 Normal;}})"
       R"({\info{\title T}{\author A}}x})",
       "x"},
      {"headers, footers and footnotes",
       R"({\rtf1{\header h}{\footerl f}a{\footnote note}b})", "ab"},
      {"footnote marks are numbered in order, the notes stay out",
       R"({\rtf1 text{\super\chftn}{\footnote{\super\chftn} one}.)"
       R"(More{\super\chftn}{\footnote{\super\chftn} two}{\header\chftn}!})",
       "text1.More2!"},
      {"\\upr shows its Unicode half", R"({\rtf1 x{\upr{A?}{\*\ud{A\u945?}}}y})",
       "xA\u03B1y"},
      {"\\upr without \\ud shows nothing, \\ud alone shows its text",
       R"({\rtf1 a{\upr{b}}{\*\ud c}d})", "acd"},
      {"field: instruction skipped, result kept",
       R"({\rtf1{\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt shown}}})", "shown"},
      {"field instruction without \\*", R"({\rtf1{\field{\fldinst PAGE}{\fldrslt 1}}})", "1"},
      {"bookmarks", R"({\rtf1{\*\bkmkstart b}kept{\*\bkmkend b}})", "kept"},
      {"picture with braces in \\bin data", "{\\rtf1{\\pict\\bin3 }}}x}after}", "after"},
      {"picture hex", R"({\rtf1{\*\shppict{\pict\pngblip 89504e47}}{\nonshppict{\pict 00}}x})",
       "x"},
      {"skipped content stays skipped inside", R"({\rtf1{\info{\fldrslt no}}x})", "x"},
      {"hidden text", R"({\rtf1 a{\v hidden}b\v c\v0 d})", "abd"},
      {"list fallback text is kept, numbering definitions are not",
       R"({\rtf1{\pntext 1.\tab}{\*\pn{\pntxta .}}A{\listtext\u8226 ?\tab}B})", "1.\tA\u2022\tB"},
      {"nested-table fallback", R"({\rtf1 a\nestcell{\nonesttables fallback}b})", "a\tb"},
  });
}

// \bin skips its count of raw bytes, cut off at the input's end, so an enormous count just ends
// the text; a missing or negative count skips nothing.
TEST(RtfReaderText, BinarySkipsRawBytesClampedToTheInput) {
  ExpectTexts({
      {"\\bin skips its bytes", R"({\rtf1 a\bin3 {}\b})", "ab"},
      {"\\bin without a count skips nothing", R"({\rtf1 a\bin b})", "ab"},
      {"\\bin past the end", R"({\rtf1 a\bin99999999999999 xyz})", "a"},
      {"negative \\bin", R"({\rtf1 a\bin-5 b})", "ab"},
  });
}

// Each cell ends in a tab and each row in a line break, so empty cells still leave their tabs.
TEST(RtfReaderText, TableCellsAreTabSeparatedAndRowsEndLines) {
  ExpectTexts({
      {"two cells", R"({\rtf1\trowd a\cell b\cell\row})", "a\tb\n"},
      {"empty cells keep their places", R"({\rtf1\cell\cell x\cell\row y})", "\t\tx\ny"},
      {"nested cells", R"({\rtf1 a\nestcell b\nestcell{\*\nesttableprops\nestrow}})", "a\tb"},
  });
}

// Text with no header is read; text after the document's closing brace is not. Unclosed groups
// still give their text, and NUL bytes, whether raw or escaped, are dropped.
TEST(RtfReaderText, MalformedStructureKeepsReading) {
  ExpectTexts({
      {"no header", R"(plain \b text)", "plain text"},
      {"text before the document is read, text after it is not", R"(pre{\rtf1 in}post)",
       "prein"},
      {"extra closing braces end the document", R"({\rtf1 a}}}b)", "a"},
      {"a second document after the first", R"({\rtf1 a}{\rtf1 b})", "a"},
      {"a fragment without the \\rtf header is read to its end", R"({\b a}b)", "ab"},
      {"unclosed groups", R"({\rtf1{{{a)", "a"},
      {"empty input", "", ""},
      {"NUL bytes", "{\\rtf1 a\0b\\'00c}"s, "abc"},
      {"trailing backslash", "{\\rtf1 a\\", "a"},
  });
}

// ---------------------------------------------------------------------------------------
// Formats

TEST(RtfReaderFormat, ToggleWordsMakeRunsOfTheirOwn) {
  const RtfDocument document = ReadRtf(
      R"({\rtf1 a\b b\i c\b0\i0\ul d\ulnone\strike e\strike0\ul f\ul0\protect g\protect0 h})");
  struct Expected {
    std::string text;
    bool bold, italic, underline, strike, is_protected;
  };
  const std::vector<Expected> expected = {
      {"a", false, false, false, false, false}, {"b", true, false, false, false, false},
      {"c", true, true, false, false, false},    {"d", false, false, true, false, false},
      {"e", false, false, false, true, false},   {"f", false, false, true, false, false},
      {"g", false, false, false, false, true},   {"h", false, false, false, false, false},
  };
  ASSERT_EQ(document.runs.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const RtfCharFormat& format = document.runs[i].format;
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(document.runs[i].text, expected[i].text);
    EXPECT_EQ(format.bold, expected[i].bold);
    EXPECT_EQ(format.italic, expected[i].italic);
    EXPECT_EQ(format.underline, expected[i].underline);
    EXPECT_EQ(format.strike, expected[i].strike);
    EXPECT_EQ(format.is_protected, expected[i].is_protected);
  }
}

// Closing the group undoes \b\f1\fs40, and \plain resets the format to the default, with the
// \deff0 font Arial, so w's format equals y's.
TEST(RtfReaderFormat, GroupsAndPlainRestoreFormatting) {
  const RtfDocument document =
      ReadRtf(R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Courier;}}\deff0{\b\f1\fs40 x}y\i\f1 z\plain w})");
  ASSERT_EQ(document.runs.size(), 4u);
  EXPECT_EQ(document.runs[0].format.font_family, "Courier");
  EXPECT_EQ(document.runs[0].format.size_half_points, 40);
  EXPECT_TRUE(document.runs[0].format.bold);
  EXPECT_EQ(document.runs[1].text, "y");
  RtfCharFormat arial;
  arial.font_family = "Arial";
  EXPECT_EQ(document.runs[1].format, arial);
  EXPECT_TRUE(document.runs[2].format.italic);
  EXPECT_EQ(document.runs[3].text, "w");
  EXPECT_EQ(document.runs[3].format, document.runs[1].format);
}

// Entry 0 is the leading empty entry, entry 2 is empty, and \cf9 lies past the table, so all three
// are automatic. A colour is packed with red in the low byte: \red255 gives 0x0000FF, and
// \red0\green128\blue255 gives 0xFF8000. \highlight and \cb both set the background, and the later
// one wins.
TEST(RtfReaderFormat, ColoursComeFromTheColourTableWithAutomaticEntries) {
  const RtfDocument document = ReadRtf(
      R"({\rtf1{\colortbl;\red255\green0\blue0;;\red0\green128\blue255;})"
      R"(\cf1 a\cf2 b\cf3 c\cf0 d\cf9 e\cf1\highlight3 f\highlight0\cb1 g\highlight3 h})");
  std::vector<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>> colours;
  std::string texts;
  for (const RtfRun& run : document.runs) {
    texts += run.text + "|";
    colours.emplace_back(run.format.color, run.format.background);
  }
  // Runs of equal formats merge: b, d and e are all automatic.
  EXPECT_EQ(texts, "a|b|c|de|f|g|h|");
  const std::uint32_t red = 0x0000FF, sky = 0xFF8000;
  using C = std::optional<std::uint32_t>;
  EXPECT_EQ(colours, (std::vector<std::pair<C, C>>{{red, {}},
                                                   {{}, {}},
                                                   {sky, {}},
                                                   {{}, {}},
                                                   {red, sky},
                                                   {red, red},
                                                   {red, sky}}));
}

// An overflowing \fs is clamped to 3276, while a negative value and a missing value both fall back
// to 24.
TEST(RtfReaderFormat, FontSizeIsClampedAndDefaults) {
  const RtfDocument document =
      ReadRtf(R"({\rtf1\fs99999999999999999999 a\fs-4 b\fs7 c\fs d})");
  ASSERT_EQ(document.runs.size(), 4u);
  EXPECT_EQ(document.runs[0].format.size_half_points, 3276);
  EXPECT_EQ(document.runs[1].format.size_half_points, 24);
  EXPECT_EQ(document.runs[2].format.size_half_points, 7);
  EXPECT_EQ(document.runs[3].format.size_half_points, 24);
}

// The formats compare equal, so every piece joins one run, and switches with no text between them
// add nothing.
TEST(RtfReaderFormat, TextOfEqualFormatsJoinsOneRun) {
  // Two fonts with one face name, a format switched on and off with no text, an empty group.
  const RtfDocument document =
      ReadRtf(R"({\rtf1{\fonttbl{\f0 Arial;}{\f1 Arial;}}\f0 a\f1 b\b\b0 c{\i}d})");
  ASSERT_EQ(document.runs.size(), 1u);
  EXPECT_EQ(document.runs[0].text, "abcd");
}

TEST(RtfReaderFormat, FontTableForms) {
  // Entries in their own groups, several in one group, names after nested groups and in \u,
  // a name given twice by \upr (the Unicode one counts).
  const RtfDocument document = ReadRtf(
      R"({\rtf1{\fonttbl{\f0\froman{\*\panose 0202}Times New Roman{\*\falt Times};})"
      R"({\f1 Helvetica;\f2 Courier;}{\f3\fnil {\uc1 \u23435 ?}{\uc1 \u20307 ?};})"
      R"({\f5{\upr{A?;}{\*\ud{A\u945?;}}}}{\f4 Unended}})"
      R"(\f0 a\f1 b\f2 c\f3 d\f5 g\f4 e\f9 f})");
  std::vector<std::string> families;
  for (const RtfRun& run : document.runs) families.push_back(run.format.font_family);
  EXPECT_EQ(families, (std::vector<std::string>{"Times New Roman", "Helvetica", "Courier",
                                                "\u5B8B\u4F53", "A\u03B1", "Unended", ""}));
}

// ---------------------------------------------------------------------------------------
// Code pages

TEST(RtfReaderCodePage, ChineseThroughCharset134) {
  // \fcharset134 decodes both the font's name and its text in code page 936, although the document
  // declares 1252.
  const RtfDocument document = ReadRtf(
      R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fnil\fcharset134 \'cb\'ce\'cc\'e5;}})"
      R"(\f0 \'d6\'d0\'ce\'c4})");
  ASSERT_EQ(document.runs.size(), 1u);
  EXPECT_EQ(document.runs[0].text, "\u4E2D\u6587");
  EXPECT_EQ(document.runs[0].format.font_family, "\u5B8B\u4F53");
}

// A lead byte waits across \b0, which changes nothing, for its trail byte. In the UTF-8 code page
// each stray byte b becomes U+10FE00 + b, so E4 gives U+10FEE4 and FF gives U+10FEFF, while the
// valid E6 96 87 still gives U+6587.
TEST(RtfReaderCodePage, BytesDecodeInTheCodePageOfTheirFont) {
  ExpectTexts({
      {"\\ansicpg936 without a font", R"({\rtf1\ansi\ansicpg936 \'d6\'d0\'ce\'c4})",
       "\u4E2D\u6587"},
      {"a two-byte character split across a word that changes nothing",
       R"({\rtf1\ansicpg936 \'d6\b0\'d0})", "\u4E2D"},
      {"a literal trail byte", "{\\rtf1\\ansicpg936 \\'81@}", "\u4E02"},
      {"\\fcharset0 is 1252 even in a 936 document, no charset is the document's",
       R"({\rtf1\ansicpg936{\fonttbl{\f0\fcharset0 Arial;}{\f1 SimSun;}}\f0\'e9\f1\'d6\'d0})",
       "\u00E9\u4E2D"},
      {"\\ansicpg0 is the system code page", R"({\rtf1\ansicpg0 \'d6\'d0})", "\u4E2D"},
      {"unknown \\ansicpg keeps 1252", R"({\rtf1\ansicpg65000 \'e9})", "\u00E9"},
      {"Shift-JIS", R"({\rtf1{\fonttbl{\f0\fcharset128 M;}}\f0\'82\'a0})", "\u3042"},
      {"Korean", R"({\rtf1{\fonttbl{\f0\fcharset129 M;}}\f0\'b0\'a1})", "\uAC00"},
      {"Big5", R"({\rtf1{\fonttbl{\f0\fcharset136 M;}}\f0\'a4\'a4})", "\u4E2D"},
      {"Cyrillic", R"({\rtf1{\fonttbl{\f0\fcharset204 M;}}\f0\'c0})", "\u0410"},
      {"Greek", R"({\rtf1{\fonttbl{\f0\fcharset161 M;}}\f0\'e1})", "\u03B1"},
      {"\\cpg overrides the charset", R"({\rtf1{\fonttbl{\f0\fcharset0\cpg1251 M;}}\f0\'c0})",
       "\u0410"},
      {"\\mac", R"({\rtf1\mac \'8e})", "\u00E9"},
      {"\\pc", R"({\rtf1\pc \'82})", "\u00E9"},
      {"UTF-8 code page", R"({\rtf1\ansi\ansicpg65001 \'e4\'b8\'ad\'e6\'96\'87})",
       "\u4E2D\u6587"},
      // Bytes that are not UTF-8 stay as raw-byte characters, which save back to the bytes.
      {"broken UTF-8 keeps the rest", R"({\rtf1\ansicpg65001 \'e4\'b8 ok\'ff\'e6\'96\'87})",
       "\U0010FEE4\U0010FEB8 ok\U0010FEFF\u6587"},
  });
}

// Raw two-byte text whose second byte is '\\', '{' or '}' is text, not RTF syntax.
TEST(RtfReaderCodePage, RawTwoByteCharactersTakeTheirSecondByteWhateverItIs) {
  // In a code page with lead bytes, the byte after a raw lead byte is always taken as its trail,
  // even when it is a backslash or a brace. An escaped lead byte is not paired with syntax, and a
  // code page without lead bytes reads the syntax; in 1252, 0x95 is a bullet.
  const std::string sjis = R"({\rtf1{\fonttbl{\f0\fcharset128 M;}}\f0 )";
  ExpectTexts({
      {"Shift-JIS trail byte 5C", sjis + "\x95\x5c\x8e\xa6}", "\u8868\u793A"},
      {"Shift-JIS trail bytes that are braces", sjis + "\x84\x7b\x84\x7d\x84\x7d" "z}",
       "\u043A\u043C\u043Cz"},
      {"in skipped text too", sjis + "{\\*\\company \x95\x5c}z}", "z"},
      {"GBK trail byte 7B", R"({\rtf1\ansicpg936 )" "\x81\x7b}", "\u4E84"},
      {"a code page without lead bytes reads syntax", "{\\rtf1 \x95\\par x}", "\u2022\nx"},
      {"a lead byte of an escape does not reach into syntax",
       sjis + "\\'95\\'5c\\par x}", "\u8868\nx"},
  });
}

TEST(RtfReaderCodePage, SymbolFontBytesAreSymbolCharacters) {
  // The header leaves the document open: each case adds its text and the closing brace.
  const std::string symbol = R"({\rtf1{\fonttbl{\f0 Arial;}{\f3\fcharset2 Symbol;}}\f0 )";
  // A \fcharset2 font maps each byte to a symbol character, for example 'a' to α and B7 to a
  // bullet; a byte with no symbol gives U+FFFD. U+F0B7 inside the font maps through its low byte,
  // B7, to a bullet, and outside it U+F0B7 stays as it is.
  ExpectTexts({
      {"bullet and alpha", symbol + R"({\f3 \'b7}{\f3 a})" "}", "\u2022\u03B1"},
      {"letters, signs and arrows", symbol + R"({\f3 ABGDW\'6d\'a3\'b3\'b9\'d6\'e5\'ae\'a5})" "}",
       "\u0391\u0392\u0393\u0394\u03A9\u03BC\u2264\u2265\u2260\u221A\u2211\u2192\u221E"},
      {"bytes without a character", symbol + R"({\f3 \'80\'ff})" "}", "\uFFFD\uFFFD"},
      {"U+F000 + byte in a symbol font", symbol + R"({\f3\u-3913 ?}\u-3913 ?)" "}",
       "\u2022\uF0B7"},
  });
  const RtfDocument document = ReadRtf(symbol + R"(\f3 a})");
  ASSERT_EQ(document.runs.size(), 1u);
  // The font name itself is decoded as ordinary text and not through the symbol mapping.
  EXPECT_EQ(document.runs[0].format.font_family, "Symbol");  // the name is not Greek
}

TEST(RtfReaderCodePage, RawTwoByteFontNamesKeepTheirTrailBytes) {
  // 表 (95 5C) in Shift-JIS, and ∥ (D9 3B) in Johab, whose trail byte is ';'.
  const RtfDocument document = ReadRtf(
      "{\\rtf1{\\fonttbl{\\f0\\fcharset128 \x95\x5c;}{\\f1\\fcharset130 \xd9\x3b;}}"
      "\\f0 a\\f1 b}");
  ASSERT_EQ(document.runs.size(), 2u);
  EXPECT_EQ(document.runs[0].format.font_family, "\u8868");
  EXPECT_EQ(document.runs[1].format.font_family, "\u2225");
  EXPECT_EQ(document.runs[1].text, "b");
}

// ---------------------------------------------------------------------------------------
// Real documents

TEST_F(RtfReaderCorpus, EverySharedDocumentLoadsSoundly) {
  const std::vector<fs::path> files = SharedRtfFiles();
  // Once the directory exists, at least 40 documents are expected, so a half-copied corpus fails.
  ASSERT_GE(files.size(), 40u) << "shared RTF corpus missing at " << kSharedRtfDir;
  for (const fs::path& file : files) {
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(BrokenPromise(ReadRtf(bytes), bytes.size()), "") << file;
  }
}

// Words that must appear show that the text is read, and words that must be absent show what is
// skipped: field instructions, link targets, headers, picture data and a literal '?' fallback.
TEST_F(RtfReaderCorpus, SharedDocumentsGiveTheirWords) {
  struct Case {
    const char* file;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"pandoc-accent.rtf", {"le caf\u00E9 o\u00F9 on ne fume pas"}, {}},
      {"pandoc-footnote.rtf",
       {"annotated.1 It was", "noted,2 this period", "Margaret Mead."},
       {"Sahlins"}},
      {"pandoc-link.rtf", {"pandoc"}, {"HYPERLINK", "http"}},
      {"pandoc-unicode.rtf",
       {"\u201Chi\u201D", "\u2018hi\u2019", "\u03B1\u00E4\U0001D43B", "\uFFFDunpaired"},
       {"?"}},
      {"pandoc-table_error_codes.rtf", {"PandocAppError", "\tPandocParseError"}, {}},
      {"pandoc-list_multiparagraph.rtf",
       {"\u2022", "First item, paragraph two.", "Second item."},
       {}},
      {"pandoc-image.rtf", {}, {"ffd8"}},
      {"libreoffice-cp950listleveltext3.rtf", {"\u7532\u3001", "Test"}, {}},
      {"libreoffice-fdo48356.rtf", {"Ma\u010Dek"}, {}},
      // Raw Shift-JIS Cyrillic whose trail bytes are '{', '}' and '\\'.
      {"libreoffice-fdo79384.rtf",
       {"\u041C\u0430\u0440\u043A\u0435\u0440\u044B \u0441\u043F\u0438\u0441\u043A\u0430"},
       {}},
      {"libreoffice-fdo64671.rtf", {"\u017D"}, {"}"}},
      {"libreoffice-fdo85889-pc.rtf", {"\u00B1\u2265\u2264"}, {}},
      {"libreoffice-fdo80905.rtf", {"\u00ABTEST\u00BB\u00ABTEST\u00BB"}, {"MERGEFIELD"}},
      {"libreoffice-fdo45394.rtf", {"c\td"}, {"\u041F"}},  // the header is not shown
      {"libreoffice-bin-skipping.rtf", {"text"}, {}},
      {"libreoffice-fdo86750.rtf", {"click\ntarget"}, {"anchor"}},
  };
  for (const Case& c : cases) {
    const std::string text = ReadRtf(ReadFileBytes(kSharedRtfDir / c.file)).PlainText();
    for (const std::string& word : c.present) {
      EXPECT_NE(text.find(word), std::string::npos) << c.file << " lacks " << word;
    }
    for (const std::string& word : c.absent) {
      EXPECT_EQ(text.find(word), std::string::npos) << c.file << " shows " << word;
    }
  }
}

TEST_F(RtfReaderCorpus, SharedDocumentsKeepTheirFormats) {
  const RtfDocument formatting = ReadRtf(ReadFileBytes(kSharedRtfDir / "pandoc-formatting.rtf"));
  const RtfRun* bold = RunContaining(formatting, "bold");
  const RtfRun* italics = RunContaining(formatting, "italics");
  const RtfRun* underlined = RunContaining(formatting, "underlined");
  const RtfRun* strikeout = RunContaining(formatting, "strikeout");
  ASSERT_TRUE(bold && italics && underlined && strikeout);
  EXPECT_TRUE(bold->format.bold);
  EXPECT_TRUE(italics->format.italic);
  EXPECT_TRUE(underlined->format.underline);
  EXPECT_TRUE(strikeout->format.strike);
  EXPECT_EQ(bold->format.font_family, "Helvetica");
  EXPECT_EQ(formatting.PlainText().find("secret"), std::string::npos);  // hidden text

  const RtfDocument heading = ReadRtf(ReadFileBytes(kSharedRtfDir / "pandoc-heading.rtf"));
  const RtfRun* h1 = RunContaining(heading, "Heading 1");
  ASSERT_TRUE(h1);
  EXPECT_EQ(h1->format.font_family, "Calibri Light");
  // 32 half-points is 16 points.
  EXPECT_EQ(h1->format.size_half_points, 32);
  EXPECT_TRUE(h1->format.color.has_value());

  // Big5 font names and text.
  const RtfDocument big5 =
      ReadRtf(ReadFileBytes(kSharedRtfDir / "libreoffice-cp950listleveltext3.rtf"));
  const RtfRun* chinese = RunContaining(big5, "\u7532\u3001");
  ASSERT_TRUE(chinese);
  EXPECT_EQ(chinese->format.font_family, "\u65B0\u7D30\u660E\u9AD4");
}

// ---------------------------------------------------------------------------------------
// Hostile input

TEST(RtfReaderHostile, DeepNestingIsReadWithoutStoringEveryLevel) {
  // A million levels of nesting, which must be read without storing each level.
  constexpr std::size_t kDepth = 1'000'000;
  // Without an \rtf1 header this is a fragment, so the y after the last closing brace is still
  // read.
  EXPECT_EQ(Text(std::string(kDepth, '{') + "x" + std::string(kDepth, '}') + "y"), "xy");
  // Groups left open at the end still give their text.
  EXPECT_EQ(Text(std::string(kDepth, '{') + "\\b x"), "x");
  // A format set beyond the stored depth ends when its groups close.
  const RtfDocument document =
      ReadRtf("{\\rtf1 " + std::string(5000, '{') + "\\b deep" + std::string(5000, '}') + "flat}");
  // The bold set 5000 groups deep covers "deep" and ends once those groups close, so "flat" is
  // plain.
  ASSERT_EQ(document.runs.size(), 2u);
  EXPECT_TRUE(document.runs[0].format.bold);
  EXPECT_FALSE(document.runs[1].format.bold);
  EXPECT_EQ(document.runs[1].text, "flat");
}

std::string Repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Cycles through all 256 byte values, NUL, braces and backslash included.
std::string EveryByteValue(int length) {
  std::string out;
  for (int i = 0; i < length; ++i) out += static_cast<char>(i % 256);
  return out;
}

std::string EveryByteEscaped() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "{\\rtf1 ";
  // Appends \'00 through \'ff in order; for example, i = 171 gives \'ab. The document is left
  // unclosed.
  for (int i = 0; i < 256; ++i) out += {'\\', '\'', kHex[i / 16], kHex[i % 16]};
  return out;
}

std::string ManyLongFontNames(int count) {
  std::string out = "{\\fonttbl";
  for (int i = 0; i < count; ++i) {
    out += "\\f" + std::to_string(i) + " F" + std::string(200, 'n') + ";";
  }
  // Closes the table, then selects two of its entries, each named "F" followed by 200 n's.
  return out + "}\\f7 x\\f8 y";
}

// Text is not compared here: each input only has to keep every promise BrokenPromise checks, at
// sizes in the millions and at the edges of the int range.
TEST(RtfReaderHostile, BrokenInputKeepsEveryPromise) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"unbalanced", "}}}{\\rtf1 a}}}b{{{\\i c"},
      {"giant control word", "{\\rtf1\\" + std::string(1'000'000, 'x') + "99999 text}"},
      {"giant parameter", "{\\rtf1\\fs" + std::string(1'000'000, '9') + " x}"},
      {"huge \\uc", "{\\rtf1\\uc99999999999 \\u65 abc} d"},
      {"\\u at the extremes", "\\u-2147483648 \\u2147483647 \\u-2147483649 "},
      {"colour and font extremes",
       "{\\colortbl\\red-2147483648;}\\cf2147483647 a\\f-2147483648 b\\highlight-1 c"},
      {"every byte value", EveryByteValue(4096)},
      {"every byte escaped", EveryByteEscaped()},
      {"bytes that decode to raw-byte characters", std::string(100'000, '\x81')},
      {"truncated in a font name", "{\\rtf1{\\fonttbl{\\f0\\fcharset134 \\'cb"},
      {"truncated \\u", "{\\rtf1 \\u-"},
      {"many long font names", ManyLongFontNames(5000)},
      {"alternating formats", Repeated("\\b a\\b0 b", 100'000)},
  };
  for (const auto& [what, input] : cases) ExpectSound(input, what);
}

TEST(RtfReaderHostile, LongFontNamesAreCut) {
  const RtfDocument document =
      ReadRtf("{\\fonttbl{\\f0 " + std::string(10'000, 'n') + ";}}\\f0 x");
  ASSERT_EQ(document.runs.size(), 1u);
  // The name is cut to kRtfMaxFontNameBytes but not emptied.
  EXPECT_LE(document.runs[0].format.font_family.size(), kRtfMaxFontNameBytes);
  EXPECT_FALSE(document.runs[0].format.font_family.empty());
}

TEST_F(RtfReaderHostileCorpus, EveryTruncationOfTheSharedDocumentsLoads) {
  for (const fs::path& file : SharedRtfFiles()) {
    const std::string bytes = ReadFileBytes(file);
    // Every cut in the first 512 bytes, then some 200 cuts spread over the rest.
    const std::size_t step = std::max<std::size_t>(1, bytes.size() / 200);
    for (std::size_t cut = 0; cut < bytes.size(); cut += cut < 512 ? 1 : step) {
      const std::string_view prefix = std::string_view(bytes).substr(0, cut);
      const std::string broken = BrokenPromise(ReadRtf(prefix), prefix.size());
      ASSERT_EQ(broken, "") << file << " cut at " << cut;
    }
  }
}

// Seeded, so a failure repeats.
std::string Mutate(std::string bytes, std::mt19937& random) {
  // Pieces of RTF that change the reader's state; "\0"s is a one-byte string holding NUL.
  static const std::vector<std::string> kTokens = {
      "{", "}", "\\", "\\'", "\\u-", "\\bin", "\\uc9 ", "\\*", "\\fonttbl", "\\colortbl",
      "\\pict", "\\f", "\\fcharset134 ", "\\ansicpg936", ";", "\\cell", "\\'d6", "\0"s};
  // One to eight edits, stopping if the bytes become empty, since random() % size needs a non-zero
  // size.
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < edits && !bytes.empty(); ++i) {
    const std::size_t at = random() % bytes.size();
    // Overwrites one byte, erases up to 64, inserts a token, inserts a copy of up to 256 bytes
    // from elsewhere (substr stops at the end), or inserts a decimal number.
    switch (random() % 5) {
      case 0: bytes[at] = static_cast<char>(random()); break;
      case 1: bytes.erase(at, 1 + random() % 64); break;
      case 2: bytes.insert(at, kTokens[random() % kTokens.size()]); break;
      case 3: bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 256)); break;
      default: bytes.insert(at, std::to_string(static_cast<int>(random()))); break;
    }
  }
  return bytes;
}

TEST_F(RtfReaderHostileCorpus, RandomMutationsOfTheSharedDocumentsLoad) {
  // One generator runs across the files in their sorted order, so every round repeats exactly.
  std::mt19937 random(20240611);
  for (const fs::path& file : SharedRtfFiles()) {
    const std::string bytes = ReadFileBytes(file);
    for (int round = 0; round < 60; ++round) {
      const std::string mutant = Mutate(bytes, random);
      const std::string broken = BrokenPromise(ReadRtf(mutant), mutant.size());
      ASSERT_EQ(broken, "") << file << " mutation round " << round;
    }
  }
}

// Not a corpus fixture: this corpus lies in the source tree, so an empty list fails the test and
// is not skipped.
TEST(RtfReaderHostile, FuzzCorpusStillLoads) {
  const std::vector<fs::path> files = FilesIn(fs::path(OSTRIVEL_SOURCE_DIR) / "fuzz/corpus/rtf");
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    const std::string bytes = ReadFileBytes(file);
    EXPECT_EQ(BrokenPromise(ReadRtf(bytes), bytes.size()), "") << file;
  }
}

// ---------------------------------------------------------------------------------------
// Runs handed over while reading

// The runs a sink receives, and whether the reading ended whole.
std::pair<std::vector<RtfRun>, bool> ReadThroughSink(std::string_view bytes, std::size_t stop_after = SIZE_MAX) {
  // Keeps each run it is handed and returns false once stop_after runs are held, which ends the
  // reading.
  std::vector<RtfRun> runs;
  const bool whole = ReadRtf(bytes, [&runs, stop_after](RtfRun&& run) {
    runs.push_back(std::move(run));
    // With the default of SIZE_MAX, the sink never says no.
    return runs.size() < stop_after;
  });
  return {std::move(runs), whole};
}

bool SameRuns(const std::vector<RtfRun>& a, const std::vector<RtfRun>& b) {
  // Compares only text and format, and the four-iterator form also requires equal lengths.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const RtfRun& x, const RtfRun& y) { return x.text == y.text && x.format == y.format; });
}

// Every document, read whole or handed over run by run, gives the same runs; the documents
// in the repository (mutated too) and the shared ones when they are there.
TEST(RtfReaderSink, HandsOverExactlyTheRunsOfTheWholeRead) {
  // The repository corpus always, plus the shared documents only when they are present.
  std::vector<fs::path> files = FilesIn(fs::path(OSTRIVEL_SOURCE_DIR) / "fuzz/corpus/rtf");
  for (const fs::path& shared : SharedRtfFiles()) files.push_back(shared);
  std::mt19937 random(99);
  for (const fs::path& file : files) {
    const std::string bytes = ReadFileBytes(file);
    // Each file is read whole, once mutated, and cut to its first half.
    for (const std::string& input : {bytes, Mutate(bytes, random), bytes.substr(0, bytes.size() / 2)}) {
      const auto [runs, whole] = ReadThroughSink(input);
      EXPECT_TRUE(whole) << file;
      EXPECT_TRUE(SameRuns(runs, ReadRtf(input).runs)) << file;
    }
  }
}

TEST(RtfReaderSink, ASinkThatSaysNoEndsTheReading) {
  std::string rtf = "{\\rtf1\\ansi ";
  for (int i = 0; i < 1000; ++i) rtf += i % 2 ? "{\\b bold}" : "plain ";
  rtf += "}";
  // The sink refuses after the third run, so the reading reports that it did not end whole.
  const auto [runs, whole] = ReadThroughSink(rtf, 3);
  EXPECT_FALSE(whole);
  EXPECT_EQ(runs.size(), 3u);
  const std::vector<RtfRun> all = ReadRtf(rtf).runs;
  ASSERT_GT(all.size(), 3u);
  // The runs handed over before the stop are the first three of a whole read.
  EXPECT_TRUE(SameRuns(runs, {all.begin(), all.begin() + 3}));

  // A sink that runs out of memory half-way: the reading is not whole either.
  int handed = 0;
  // The sink's exception on the tenth run is not passed on: ReadRtf returns false after exactly
  // ten handovers.
  EXPECT_FALSE(ReadRtf(rtf, [&handed](RtfRun&&) {
    if (++handed == 10) throw std::bad_alloc();
    return true;
  }));
  EXPECT_EQ(handed, 10);
}

}  // namespace
}  // namespace ostrivel
