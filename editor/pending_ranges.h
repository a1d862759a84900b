// Ranges of a shown text still to be formatted, kept at the right characters while the user
// edits the text around them. Plain C++; the editor applies them a few at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "documents/document_pieces.h"

namespace ostrivel {

class PendingRanges {
 public:
  // `range` in character offsets of the whole text, starting at or after the last one added.
  void Add(const StyledRange& range) { ranges_.push_back(range); }

  bool Empty() const { return next_ == ranges_.size(); }
  std::size_t Size() const { return ranges_.size() - next_; }

  // The next range still to be applied, in order of their start; ranges an erase left
  // empty are skipped.
  std::optional<StyledRange> Take();

  // `count` characters were inserted at offset `at`: ranges from it on move on, a range with
  // `at` inside it or at its end grows, as a tag already applied would (text typed inside or
  // just after a formatted word takes its format).
  void Inserted(int at, int count);
  // The characters [from, to) were erased: ranges after it move back, ranges over it shrink.
  void Erased(int from, int to);

 private:
  std::vector<StyledRange> ranges_;
  std::size_t next_ = 0;  // ranges before it have been taken
};

}  // namespace ostrivel
