// The window caption that follows the page title.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ostrivel {

// "  —— OstrivelV1.0" in code page 936 (each em dash is 0xA1 0xAA).
inline constexpr std::string_view kCaptionSuffix = "  \xA1\xAA\xA1\xAA OstrivelV1.0";
// The caption before the first page title arrives.
inline constexpr std::string_view kInitialCaption = "OstrivelV1.0";

// The texts one after the other in one new text.
std::string JoinTexts(std::initializer_list<std::string_view> texts);

// A page's title (UTF-8) without the characters that would let it disguise the caption: C0 and
// C1 control characters and the marks that reorder text (U+200E, U+200F, U+061C, U+202A-U+202E,
// U+2066-U+2069). Everything else is kept; bytes that are not UTF-8 are dropped.
std::string TitleForCaptionUtf8(std::string_view utf8_title);

// The caption for a page title: the title whole, then the suffix.
inline std::string CaptionForTitle(std::string_view title) { return JoinTexts({title, kCaptionSuffix}); }

}  // namespace ostrivel
