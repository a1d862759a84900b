/*
 * Copies the text, replacing each run of at least four plain characters after a '>' and its white
 * space with one 'x', and records each such Stretch in text order. Original maps a condensed
 * offset back by finding the last Stretch at or before it.
 */
#include "pagemap/condensed_text.h"

#include <algorithm>

#include "pagemap/parser_hazards.h"

namespace ostrivel {

namespace {

bool MeansSomethingToTheTokenizer(char c) {
  switch (c) {
    case '<': case '>': case '&': case '-': case '!': case '/':
    case '"': case '\'': case '=': case ']': case '\0': case '\r':
      return true;
    default:
      return false;
  }
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }

// Shortening less than this would cost more bookkeeping than the parser saves.
constexpr std::size_t kShortestWorthCutting = 4;

}  // namespace

CondensedText::CondensedText(std::string_view text, bool condense) : original_size_(text.size()) {
  text_.reserve(text.size());
  std::size_t copied = 0;  // text before this is in text_ or stands for a stretch
  const std::size_t first = condense ? text.find('>') : std::string_view::npos;
  // The search resumes at `end`, which stops on a tokenizer character, so a '>' there starts the
  // next search.
  for (std::size_t at = first; at != std::string_view::npos; at = text.find('>', at)) {
    std::size_t begin = at + 1;
    while (begin < text.size() && IsSpace(text[begin])) ++begin;
    std::size_t end = begin;
    while (end < text.size() && !MeansSomethingToTheTokenizer(text[end])) ++end;
    at = end;
    // Runs under four bytes stay in the text as written and only move `at` forward.
    if (end - begin < kShortestWorthCutting) continue;
    text_.append(text.substr(copied, begin - copied));
    stretches_.push_back(Stretch{text_.size(), 1, begin, end - begin});
    text_.push_back('x');
    copied = end;
  }
  text_.append(text.substr(copied));
  DisarmParserHazards(text_);
}

std::size_t CondensedText::Original(std::size_t condensed_offset) const {
  // The last stretch that starts at or before the offset.
  auto after = std::upper_bound(stretches_.begin(), stretches_.end(), condensed_offset,
                                [](std::size_t offset, const Stretch& s) { return offset < s.condensed_begin; });
  if (after == stretches_.begin()) return condensed_offset;
  const Stretch& s = *(after - 1);
  const std::size_t into = condensed_offset - s.condensed_begin;
  // Past the 'x': the offset keeps its distance from the stretch end. Example: stretch {3, 1, 3,
  // 5} maps condensed 4 to 3 + 5 + 0 = 8.
  if (into >= s.condensed_size) return s.original_begin + s.original_size + (into - s.condensed_size);
  return s.original_begin + into;
}

}  // namespace ostrivel
