// The RTF control words the reader knows, and the values their parameters stand for. Part of
// the reader.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "documents/rtf_state.h"
#include "documents/rtf_text.h"

namespace ostrivel::rtf {


enum class Word : std::uint8_t {
  kUnknown,
  kSkipDestination,
  kFontTable,
  kColorTable,
  kAnsi,
  kMac,
  kPc,
  kPca,
  kAnsiCodePage,
  kDefaultFont,
  kFont,
  kCharset,
  kCodePage,
  kRed,
  kGreen,
  kBlue,
  kUnicodeSkip,
  kUnicode,
  kBinary,
  kPlain,
  kBold,
  kItalic,
  kUnderline,
  kUnderlineNone,
  kStrike,
  kProtect,
  kHidden,
  kFontSize,
  kColor,
  kHighlight,
  kShading,
  kBreak,
  kTab,
  kCell,
  kRow,
  kCharacter,
  kFootnoteMark,
  kUnicodePair,
  kUnicodeAlternative,
};

struct WordInfo {
  Word id = Word::kUnknown;
  char32_t character = 0;  // for Word::kCharacter
};

// Control words are a few letters: FNV-1a hashes them in a handful of steps where the
// standard string hash takes a general-purpose path (a document has one per few bytes).

// The word of that name; Word::kUnknown for any other.
WordInfo LookUpWord(std::string_view name);

// \b, \i, \strike and friends: no parameter or a non-zero one switches on, 0 switches off.
inline bool Toggle(std::optional<int> param) { return param.value_or(1) != 0; }

inline int FontSize(std::optional<int> param) {
  if (!param || *param <= 0) return kDefaultFontSize;
  return std::min(*param, kMaxFontSize);
}

// \uN is a signed 16-bit value; negative values stand for N + 65536.
inline char32_t UnicodeValue(int param) {
  const long long value = param < 0 ? static_cast<long long>(param) + 0x10000 : param;
  if (value < 0 || value > 0xFFFF) return kReplacementChar;
  return static_cast<char32_t>(value);
}

inline bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace ostrivel::rtf
