#include "preview/caption.h"

#include <glib.h>

namespace ostrivel {

std::string JoinTexts(std::initializer_list<std::string_view> texts) {
  std::size_t length = 0;
  for (std::string_view text : texts) length += text.size();
  std::string joined;
  joined.reserve(length);
  for (std::string_view text : texts) joined += text;
  return joined;
}

namespace {

bool DisguisesTheCaption(gunichar c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // control characters
  if (c == 0x200E || c == 0x200F || c == 0x061C) return true;  // direction marks
  if (c >= 0x202A && c <= 0x202E) return true;                  // embeddings and overrides
  return c >= 0x2066 && c <= 0x2069;                            // isolates
}

}  // namespace

std::string TitleForCaptionUtf8(std::string_view utf8_title) {
  std::string kept;
  kept.reserve(utf8_title.size());
  const char* at = utf8_title.data();
  const char* const end = at + utf8_title.size();
  while (at < end) {
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++at;  // not UTF-8: the engine never reports such bytes, so nothing of value is lost
      continue;
    }
    const char* next = g_utf8_next_char(at);
    if (!DisguisesTheCaption(c)) kept.append(at, next);
    at = next;
  }
  return kept;
}

}  // namespace ostrivel
