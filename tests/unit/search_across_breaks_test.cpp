/*
 * Checks that a search finds text even where hidden breaks split it, stepping forward or backward,
 * with or without case and wrapping around. MarkedText turns a string marked with "|" into buffer
 * text and a list of break offsets, and serves stretches of it through Read. Search hands that
 * reader to SearchAcrossBreaks and steps it to the end. The first test repeats each case with
 * several slice sizes, and the second runs SearchText::All across the whole buffer.
 */
#include "editor/search_across_breaks.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ostrivel {

// Lets gtest print a match as a half-open range, so a failed EXPECT_EQ shows the offsets.
std::ostream& operator<<(std::ostream& out, const TextMatch& match) {
  return out << "[" << match.start << ", " << match.end << ")";
}

namespace {

using Direction = SearchAcrossBreaks::Direction;

// A buffer's text written with "|" where it holds a hidden break (a "\n" of its own).
class MarkedText {
 public:
  // Walks one UTF-8 character at a time, so offsets count characters, not bytes; each "|" becomes
  // a "\n" and its offset goes to hidden_, so "ab|cd" gives "ab\ncd", hidden {2} and 5 chars.
  explicit MarkedText(std::string_view marked) {
    int offset = 0;
    for (const char* p = marked.data(); p < marked.data() + marked.size(); ++offset) {
      const char* next = g_utf8_next_char(p);
      if (*p == '|') {
        hidden_.push_back(offset);
        text_ += '\n';
      } else {
        text_.append(p, next);
      }
      p = next;
    }
    chars_ = offset;
  }
  int chars() const { return chars_; }
  TextStretch Read(int start, int end) const {
    // Character offsets are turned into byte pointers here, since text_ may hold multibyte
    // characters such as Chinese or Greek.
    const char* from = g_utf8_offset_to_pointer(text_.c_str(), start);
    const char* to = g_utf8_offset_to_pointer(text_.c_str(), end);
    // Each stretch carries its own start offset and every hidden offset in the buffer, not only
    // those inside it.
    return TextStretch(std::string_view(from, static_cast<std::size_t>(to - from)), start, hidden_);
  }

 private:
  std::string text_;
  std::vector<int> hidden_;
  int chars_ = 0;
};

std::optional<TextMatch> Search(const MarkedText& text, const char* search, bool case_sensitive, int at,
                                Direction direction, bool wrap_around, int slice_chars) {
  SearchAcrossBreaks search_across(
      SearchText(search, case_sensitive), [&text](int start, int end) { return text.Read(start, end); },
      text.chars(), at, direction, wrap_around, slice_chars);
  // All the work happens inside Step; the loop only stops once it returns false.
  while (search_across.Step()) {
  }
  // A false Step has to mean the search is over, not that it stopped partway.
  EXPECT_TRUE(search_across.Ended());
  return search_across.found();
}

TEST(SearchAcrossBreaksTest, FindsTheNextOrPreviousMatchWithHiddenBreaksInsideOrBeside) {
  struct Case {
    const char* what;
    const char* text;
    const char* search;
    bool case_sensitive;
    // Where the search begins; a backward match has to end at or before it, so at 15 in "needle|x
    // nee|dle" the match 9..16 is passed over and 0..6 is found.
    int at;
    Direction direction;
    bool wrap_around;
    // A break inside a match counts as a character, so "xxnee|dlexx" gives 2..9.
    std::optional<TextMatch> expected;
  };
  const auto forward = Direction::Forward, backward = Direction::Backward;
  const Case cases[] = {
      {"across a break", "xxnee|dlexx", "needle", false, 0, forward, false, TextMatch{2, 9}},
      {"ending right at a break", "a needle|b", "needle", false, 0, forward, false, TextMatch{2, 8}},
      {"starting right after a break", "a|needle b", "needle", false, 0, forward, false, TextMatch{2, 8}},
      {"ending at a break, backward from it", "xneedle|y", "needle", false, 7, backward, false, TextMatch{1, 7}},
      {"across two breaks", "ab|cd|ef", "bcde", false, 0, forward, false, TextMatch{1, 7}},
      {"across breaks side by side", "ab||cd", "bc", false, 0, forward, false, TextMatch{1, 5}},
      {"both sides, the one before", "ne|edle needle", "needle", false, 0, forward, false, TextMatch{0, 7}},
      {"both sides, the one after", "ne|edle needle", "needle", false, 1, forward, false, TextMatch{8, 14}},
      {"Chinese, case ignored", "中文Nee|DLE中文", "needle中", false, 0, forward, false, TextMatch{2, 10}},
      {"Chinese, case counts", "中文Nee|DLE中文", "needle中", true, 0, forward, true, std::nullopt},
      {"Chinese across a break", "网|页", "网页", true, 0, forward, false, TextMatch{0, 3}},
      {"Greek, case ignored", "ΣΟΦ|ΟΣ", "σοφος", false, 0, forward, false, TextMatch{0, 6}},
      {"backward from the end", "needle|x nee|dle", "needle", false, 16, backward, false, TextMatch{9, 16}},
      {"backward over one that ends later", "needle|x nee|dle", "needle", false, 15, backward, false, TextMatch{0, 6}},
      {"backward, wrapping around", "x needle|x nee|dle y", "needle", false, 1, backward, true, TextMatch{11, 18}},
      {"backward, not wrapping", "x needle|x nee|dle y", "needle", false, 1, backward, false, std::nullopt},
      {"backward wrap finds one ending after the place", "nee|dle", "needle", false, 4, backward, true, TextMatch{0, 7}},
      {"forward, wrapping around", "x nee|dle y", "needle", false, 4, forward, true, TextMatch{2, 9}},
      {"forward, not wrapping", "x nee|dle y", "needle", false, 4, forward, false, std::nullopt},
      {"no match", "abc|def", "xyz", false, 3, forward, true, std::nullopt},
      {"no match backward", "abc|def", "cf", false, 3, backward, true, std::nullopt},
  };
  for (const Case& c : cases) {
    const MarkedText text(c.text);
    // Each case must give the same result whatever the slice size.
    for (const int slice_chars : {1, 2, 5, SearchAcrossBreaks::kSliceChars}) {
      EXPECT_EQ(Search(text, c.search, c.case_sensitive, c.at, c.direction, c.wrap_around, slice_chars), c.expected)
          << c.what << ", slices of " << slice_chars;
    }
  }
}

// Replacing takes the matches one after the other: one that overlaps the match before is none.
TEST(SearchAcrossBreaksTest, AllMatchesFollowOneAnotherAcrossBreaks) {
  struct Case {
    const char* text;
    const char* search;
    int from;
    std::vector<TextMatch> expected;
  };
  // In "a|aaa" the first "aa" spans the break, 0..3, and the next starts where it ends, 3..5; the
  // one at 2..4 would overlap it and is not taken.
  const Case cases[] = {
      {"a|aaa", "aa", 0, {{0, 3}, {3, 5}}},
      {"aaa|a", "aa", 0, {{0, 2}, {2, 5}}},
      {"nee|dle needle ne|edle", "NEEDLE", 0, {{0, 7}, {8, 14}, {15, 22}}},
      {"nee|dle needle ne|edle", "needle", 1, {{8, 14}, {15, 22}}},
      {"nee|dle", "needles", 0, {}},
  };
  for (const Case& c : cases) {
    const MarkedText text(c.text);
    // All reads the whole buffer at once and searches from `from` to the end, so a from of 1 skips
    // the match that starts at 0.
    EXPECT_EQ(SearchText(c.search, false).All(text.Read(0, text.chars()), c.from, text.chars()), c.expected)
        << c.text << " / " << c.search;
  }
}

}  // namespace
}  // namespace ostrivel
