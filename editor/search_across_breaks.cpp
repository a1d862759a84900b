#include "editor/search_across_breaks.h"

#include <glib.h>

#include <algorithm>
#include <utility>

namespace ostrivel {
namespace {

// One character for all the ways a letter is written in either case (σ and ς and Σ alike).
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  return g_unichar_tolower(g_unichar_toupper(c));
}

std::u32string Decoded(std::string_view utf8) {
  std::u32string chars;
  for (const char* p = utf8.data(); p < utf8.data() + utf8.size(); p = g_utf8_next_char(p))
    chars.push_back(g_utf8_get_char(p));
  return chars;
}

std::size_t IndexOf(const std::vector<int>& offsets, int offset) {
  return static_cast<std::size_t>(std::lower_bound(offsets.begin(), offsets.end(), offset) - offsets.begin());
}

}  // namespace

TextStretch::TextStretch(std::string_view utf8, int start, std::span<const int> hidden) : start_(start), end_(start) {
  visible_.reserve(utf8.size());
  offsets_.reserve(utf8.size());
  auto next_hidden = hidden.begin();
  for (const char* p = utf8.data(); p < utf8.data() + utf8.size(); p = g_utf8_next_char(p), ++end_) {
    while (next_hidden != hidden.end() && *next_hidden < end_) ++next_hidden;
    if (next_hidden != hidden.end() && *next_hidden == end_) continue;
    visible_.push_back(g_utf8_get_char(p));
    offsets_.push_back(end_);
  }
}

int TextStretch::VisibleIn(int from, int to) const {
  return static_cast<int>(IndexOf(offsets_, to) - IndexOf(offsets_, from));
}

std::vector<int> TextStretch::HiddenIn(int from, int to) const {
  std::vector<int> hidden;
  auto seen = offsets_.begin() + static_cast<std::ptrdiff_t>(IndexOf(offsets_, from));
  for (int offset = std::max(from, start_); offset < std::min(to, end_); ++offset) {
    if (seen != offsets_.end() && *seen == offset)
      ++seen;
    else
      hidden.push_back(offset);
  }
  return hidden;
}

SearchText::SearchText(std::string_view utf8, bool case_sensitive)
    : wanted_(Decoded(utf8)), case_sensitive_(case_sensitive) {
  if (!case_sensitive_) std::transform(wanted_.begin(), wanted_.end(), wanted_.begin(), FoldCase);
}

std::u32string SearchText::Haystack(const TextStretch& text, std::size_t from, std::size_t to) const {
  std::u32string haystack(text.visible(), from, to - from);
  if (!case_sensitive_) std::transform(haystack.begin(), haystack.end(), haystack.begin(), FoldCase);
  return haystack;
}

TextMatch SearchText::MatchAt(const TextStretch& text, std::size_t index) const {
  return {text.offsets()[index], text.offsets()[index + wanted_.size() - 1] + 1};
}

std::optional<TextMatch> SearchText::First(const TextStretch& text, int from, int starts_before) const {
  if (wanted_.empty()) return std::nullopt;
  const std::size_t begin = IndexOf(text.offsets(), from);
  const std::size_t found = Haystack(text, begin, text.visible().size()).find(wanted_);
  if (found == std::u32string::npos || text.offsets()[begin + found] >= starts_before) return std::nullopt;
  return MatchAt(text, begin + found);
}

std::optional<TextMatch> SearchText::Last(const TextStretch& text, int ends_by) const {
  // A match ends by `ends_by` when its last character comes before it.
  const std::size_t before = IndexOf(text.offsets(), ends_by);
  if (wanted_.empty() || before < wanted_.size()) return std::nullopt;
  const std::size_t found = Haystack(text, 0, before).rfind(wanted_);
  if (found == std::u32string::npos) return std::nullopt;
  return MatchAt(text, found);
}

std::vector<TextMatch> SearchText::All(const TextStretch& text, int from, int starts_before) const {
  std::vector<TextMatch> matches;
  if (wanted_.empty()) return matches;
  const std::size_t begin = IndexOf(text.offsets(), from);
  const std::u32string haystack = Haystack(text, begin, text.visible().size());
  for (std::size_t found = haystack.find(wanted_);
       found != std::u32string::npos && text.offsets()[begin + found] < starts_before;
       found = haystack.find(wanted_, found + wanted_.size()))
    matches.push_back(MatchAt(text, begin + found));
  return matches;
}

SearchAcrossBreaks::SearchAcrossBreaks(SearchText text, Reader read, int total_chars, int at, Direction direction,
                                       bool wrap_around, int slice_chars)
    : text_(std::move(text)),
      read_(std::move(read)),
      total_(total_chars),
      at_(std::clamp(at, 0, total_chars)),
      direction_(direction),
      wrap_around_(wrap_around),
      // No shorter than the search text: a slice reads no more than twice its length.
      slice_chars_(std::max({slice_chars, text_.Chars(), 1})),
      next_(at_),
      bound_(direction == Direction::Forward ? total_ : at_) {
  if (text_.Chars() == 0) End(std::nullopt);
}

bool SearchAcrossBreaks::Step() {
  if (ended_) return false;
  return direction_ == Direction::Forward ? StepForward() : StepBackward();
}

bool SearchAcrossBreaks::End(std::optional<TextMatch> found) {
  found_ = found;
  ended_ = true;
  return false;
}

// The characters [start, starts_end) and as many after them as a match starting among them
// may take, up to `limit`: the rest of the search text's characters, and the hidden breaks
// between them.
TextStretch SearchAcrossBreaks::ReadWithTail(int start, int starts_end, int limit) {
  const int tail = text_.Chars() - 1;
  int end = std::min(limit, starts_end + tail);
  for (;;) {
    TextStretch stretch = read_(start, end);
    searched_ += end - start;
    const int missing = tail - stretch.VisibleIn(starts_end, end);
    if (end >= limit || missing <= 0) return stretch;
    end = std::min(limit, end + missing);
  }
}

// Slices from `at` to the end, then (wrapping around) from the start to `at`.
bool SearchAcrossBreaks::StepForward() {
  if (next_ >= bound_) {
    if (wrapped_ || !wrap_around_ || at_ == 0) return End(std::nullopt);
    wrapped_ = true;
    next_ = 0;
    bound_ = at_;
  }
  const int slice_end = std::min(bound_, next_ + slice_chars_);
  const TextStretch stretch = ReadWithTail(next_, slice_end, total_);
  if (auto match = text_.First(stretch, next_, slice_end)) return End(match);
  next_ = slice_end;
  return true;
}

// Slices from `at` back to the start, then (wrapping around) from the end back to where no
// match can end after `at` any more. A slice's last match is the one looked for: any later one
// would have been found in the slice before.
bool SearchAcrossBreaks::StepBackward() {
  if (next_ <= 0) {
    if (wrapped_ || !wrap_around_ || at_ == total_) return End(std::nullopt);
    wrapped_ = true;
    next_ = bound_ = total_;
  }
  const int slice_start = std::max(0, next_ - slice_chars_);
  const TextStretch stretch = ReadWithTail(slice_start, next_, bound_);
  // Every match that ends by `at` was searched for before wrapping around.
  if (wrapped_ && stretch.end() <= at_) return End(std::nullopt);
  if (auto match = text_.Last(stretch, bound_)) return End(match);
  next_ = slice_start;
  return true;
}

}  // namespace ostrivel
