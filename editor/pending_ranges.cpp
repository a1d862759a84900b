/*
 * Ranges stay in one vector with `next_` marking the first not yet taken; edits adjust only those
 * untaken ones.
 */
#include "editor/pending_ranges.h"

#include <algorithm>

namespace ostrivel {

std::optional<StyledRange> PendingRanges::Take() {
  while (next_ < ranges_.size()) {
    const StyledRange range = ranges_[next_++];
    if (range.end > range.start) return range;
  }
  ranges_.clear();  // everything taken: the memory goes
  next_ = 0;
  return std::nullopt;
}

void PendingRanges::Inserted(int at, int count) {
  if (count <= 0) return;
  for (std::size_t i = next_; i < ranges_.size(); ++i) {
    StyledRange& range = ranges_[i];
    // Inserting 2 at 5 moves [5,8) to [7,10), but grows [3,5) to [3,7).
    if (range.start >= at) {
      range.start += count;
      range.end += count;
    } else if (range.end >= at) {
      range.end += count;
    }
  }
}

void PendingRanges::Erased(int from, int to) {
  if (to <= from) return;
  // Erasing [5,10) maps 12 to 7, 7 to 5, and leaves 3 unchanged.
  const auto moved = [from, to](int offset) { return offset <= from ? offset : offset >= to ? offset - (to - from) : from; };
  for (std::size_t i = next_; i < ranges_.size(); ++i) {
    StyledRange& range = ranges_[i];
    range.start = moved(range.start);
    range.end = moved(range.end);
  }
}

}  // namespace ostrivel
