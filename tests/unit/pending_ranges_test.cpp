/*
 * Tests PendingRanges, which holds styled ranges waiting to be applied while the text under them
 * is edited. Add queues a range. Inserted and Erased move, grow, shrink or drop the queued ranges,
 * and Take hands them out one at a time until an empty optional shows the queue is empty. A range
 * that has already been taken is not moved by later edits. A randomized test replays the same
 * edits on a per-character model and compares the two at the end.
 */
#include "editor/pending_ranges.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace ostrivel {
namespace {

// Drains the queue through Take, which gives an empty optional once nothing is left.
std::vector<StyledRange> TakeAll(PendingRanges& pending) {
  std::vector<StyledRange> taken;
  while (const auto range = pending.Take()) taken.push_back(*range);
  return taken;
}

struct Edit {
  const char* what;
  bool insert;
  int from, to_or_count;
  // For an insertion the second number is a count; for an erase it is an exclusive end. For
  // example, inserting 1 at 5 grows [2,5) to [2,6) and shifts the next range to [6,9), so text
  // typed at a range's end joins that range.
  std::vector<StyledRange> expected;  // from the ranges [2,5) [5,8) [10,12)
};

TEST(PendingRangesTest, EditsMoveGrowAndShrinkTheRangesStillToCome) {
  const Edit edits[] = {
      {"insert before all", true, 0, 3, {{5, 8, 1}, {8, 11, 2}, {13, 15, 3}}},
      {"insert at a range's start", true, 2, 1, {{3, 6, 1}, {6, 9, 2}, {11, 13, 3}}},
      {"insert inside a range", true, 3, 2, {{2, 7, 1}, {7, 10, 2}, {12, 14, 3}}},
      {"insert at the end of one, start of the next", true, 5, 1, {{2, 6, 1}, {6, 9, 2}, {11, 13, 3}}},
      {"insert after all", true, 20, 4, {{2, 5, 1}, {5, 8, 2}, {10, 12, 3}}},
      {"erase before all", false, 0, 2, {{0, 3, 1}, {3, 6, 2}, {8, 10, 3}}},
      {"erase inside a range", false, 6, 7, {{2, 5, 1}, {5, 7, 2}, {9, 11, 3}}},
      {"erase across two ranges", false, 4, 6, {{2, 4, 1}, {4, 6, 2}, {8, 10, 3}}},
      {"erase a whole range and around it", false, 9, 13, {{2, 5, 1}, {5, 8, 2}}},
      {"erase everything", false, 0, 30, {}},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.what);
    PendingRanges pending;
    pending.Add({2, 5, 1});
    pending.Add({5, 8, 2});
    pending.Add({10, 12, 3});
    if (edit.insert)
      pending.Inserted(edit.from, edit.to_or_count);
    else
      pending.Erased(edit.from, edit.to_or_count);
    EXPECT_EQ(TakeAll(pending), edit.expected);
    EXPECT_TRUE(pending.Empty());
  }
}

TEST(PendingRangesTest, RangesAlreadyTakenStayWhereTheyWere) {
  PendingRanges pending;
  pending.Add({0, 4, 1});
  pending.Add({6, 9, 2});
  EXPECT_EQ(pending.Take(), (StyledRange{0, 4, 1}));
  // Only [6,9) is still queued, so inserting 5 at 0 moves it to [11,14), while [0,4), already
  // taken, is not touched.
  pending.Inserted(0, 5);
  EXPECT_EQ(pending.Size(), 1u);
  EXPECT_EQ(pending.Take(), (StyledRange{11, 14, 2}));
  EXPECT_FALSE(pending.Take());
}

// Formats kept beside a model text through random edits end on the same characters as the
// model's own marks: each character of the model carries the style it should have.
TEST(PendingRangesTest, RandomEditsKeepEveryRangeOnItsCharacters) {
  // A fixed seed, so a failing round repeats the same way.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<int> styles(40, 0);  // the style each character should get, 0 for none
    PendingRanges pending;
    // Lays out ranges of length 1 to 5 over 40 characters, with gaps of 0 to 2 between them,
    // queues about half of them, and records each queued character's style in the model.
    for (int start = 0; start < 40;) {
      const int length = 1 + static_cast<int>(random() % 5);
      const int style = 1 + static_cast<int>(random() % 3);
      const int end = std::min(40, start + length);
      if (random() % 2) {
        pending.Add({start, end, style});
        for (int i = start; i < end; ++i) styles[i] = style;
      }
      start = end + static_cast<int>(random() % 3);
    }
    for (int step = 0; step < 10; ++step) {
      // at runs from 0 to the text's size inclusive, so an insertion may land at the very end.
      const int at = static_cast<int>(random() % (styles.size() + 1));
      // An empty text always takes an insertion, since there is nothing to erase.
      if (random() % 2 || styles.empty()) {
        const int count = 1 + static_cast<int>(random() % 4);
        pending.Inserted(at, count);
        // New text takes the style of a range it lands inside, or at the end of: the style
        // of the character before it.
        styles.insert(styles.begin() + at, count, at > 0 ? styles[at - 1] : 0);
      } else {
        // Erases 1 to 6 characters starting at at, cut off at the text's end; when at equals the
        // size, the range is empty and nothing changes.
        const int to = std::min(static_cast<int>(styles.size()), at + 1 + static_cast<int>(random() % 6));
        pending.Erased(at, to);
        styles.erase(styles.begin() + at, styles.begin() + to);
      }
    }
    std::vector<int> applied(styles.size(), 0);
    while (const auto range = pending.Take()) {
      // Every range that is taken must still lie inside the edited text before it is painted into
      // applied.
      ASSERT_LE(range->end, static_cast<int>(applied.size()));
      for (int i = range->start; i < range->end; ++i) applied[i] = range->style;
    }
    ASSERT_EQ(applied, styles) << "round " << round;
  }
}

}  // namespace
}  // namespace ostrivel
