// What the RTF reader keeps per group: the character properties in force and where the text
// goes. Part of the reader.
#pragma once

#include <cstdint>
#include <optional>

namespace ostrivel::rtf {

inline constexpr int kDefaultFontSize = 24;  // half points
inline constexpr int kMaxFontSize = 3276;    // 1638 pt, the largest a word processor sets

// ---------------------------------------------------------------------------------------
// Reader state

// kUprAnsi is the 8-bit half of a \upr group, shown only by readers that do not know its
// Unicode half (\ud); a \ud inside it goes back to the destination the \upr was in.
enum class Destination : std::uint8_t { kText, kFontTable, kColorTable, kSkip, kUprAnsi };

// Character properties as the document states them; turned into an RtfCharFormat only when
// a run is finished, so comparing them while reading stays cheap.
struct CharProps {
  std::optional<int> font;  // nullopt: the document's default font (\deff)
  int size = kDefaultFontSize;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool is_protected = false;
  bool hidden = false;
  int color = 0;  // colour table indices; 0 is the automatic colour
  int highlight = 0;
  int shading = 0;
  bool operator==(const CharProps&) const = default;
};

struct GroupState {
  CharProps props;
  Destination destination = Destination::kText;
  Destination upr_resume = Destination::kText;  // where a \ud in a \upr group continues
  int unicode_skip = 1;  // \ucN: how many fallback characters follow each \uN
};


}  // namespace ostrivel::rtf
