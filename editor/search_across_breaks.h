// Finding a text as the user reads it in a buffer that holds the editor's hidden line breaks
// (long lines are broken every kSoftBreakChars characters for the toolkit's sake): the breaks
// are no part of the text, so a match may run across one, and the toolkit's own search, which
// matches within a buffer line, never finds it. No window: the find bar reads the buffer a
// stretch at a time and hands the stretches in; offsets are the buffer's, breaks counted.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivel {

// The characters [start, end) of the buffer.
struct TextMatch {
  int start = 0;
  int end = 0;
  friend bool operator==(const TextMatch&, const TextMatch&) = default;
};

// Characters of the buffer from `start` on, its hidden breaks among them set apart.
class TextStretch {
 public:
  // `utf8`: the characters as the buffer holds them; `hidden`: the offsets of the hidden
  // breaks among them, ascending.
  TextStretch(std::string_view utf8, int start, std::span<const int> hidden);

  int start() const { return start_; }
  int end() const { return end_; }
  // The characters the user sees, and the offset of each.
  const std::u32string& visible() const { return visible_; }
  const std::vector<int>& offsets() const { return offsets_; }
  // How many of the characters [from, to) are seen.
  int VisibleIn(int from, int to) const;
  // The offsets of the hidden breaks among the characters [from, to).
  std::vector<int> HiddenIn(int from, int to) const;

 private:
  int start_;
  int end_;
  std::u32string visible_;
  std::vector<int> offsets_;
};

// A search text matched as the find bar matches it: character by character, case ignored
// unless asked for, over the characters the user sees. A match ends after its last character,
// so a break just after it (or just before it) is no part of it.
class SearchText {
 public:
  SearchText(std::string_view utf8, bool case_sensitive);

  int Chars() const { return static_cast<int>(wanted_.size()); }

  // The first match of the stretch that starts at `from` or after it and before `starts_before`.
  std::optional<TextMatch> First(const TextStretch& text, int from, int starts_before) const;
  // The match that starts last among those of the stretch that end at `ends_by` or before it.
  std::optional<TextMatch> Last(const TextStretch& text, int ends_by) const;
  // The matches from `from` on, one after the other as a replacement takes them (none inside
  // another), that start before `starts_before`.
  std::vector<TextMatch> All(const TextStretch& text, int from, int starts_before) const;

 private:
  std::u32string Haystack(const TextStretch& text, std::size_t from, std::size_t to) const;
  TextMatch MatchAt(const TextStretch& text, std::size_t index) const;

  std::u32string wanted_;  // the search text's characters, case folded unless case counts
  bool case_sensitive_;
};

// The next (or previous) match from a place, searched a slice of the text at a time, so that
// the caller can spread a long search over many turns of its loop.
class SearchAcrossBreaks {
 public:
  enum class Direction { Forward, Backward };
  // Reads the buffer's characters [start, end).
  using Reader = std::function<TextStretch(int start, int end)>;

  // Forward: the first match that starts at `at` or after it; backward: the last one that ends
  // at `at` or before it. Wrapping around, the search goes on from the other end of the text.
  SearchAcrossBreaks(SearchText text, Reader read, int total_chars, int at, Direction direction, bool wrap_around,
                     int slice_chars = kSliceChars);

  // Searches the next slice; false once the search has ended.
  bool Step();
  bool Ended() const { return ended_; }
  const std::optional<TextMatch>& found() const { return found_; }
  // Characters read so far.
  long long Searched() const { return searched_; }

  static constexpr int kSliceChars = 32 * 1024;

 private:
  bool StepForward();
  bool StepBackward();
  bool End(std::optional<TextMatch> found);
  TextStretch ReadWithTail(int start, int starts_end, int limit);

  SearchText text_;
  Reader read_;
  int total_;
  int at_;
  Direction direction_;
  bool wrap_around_;
  int slice_chars_;
  bool wrapped_ = false;
  int next_;   // forward: the first start still to search; backward: the starts left are before it
  int bound_;  // forward: the starts end here; backward: matches end here or before
  bool ended_ = false;
  std::optional<TextMatch> found_;
  long long searched_ = 0;
};

}  // namespace ostrivel
