/*
 * Holds fixed lists of element names, looked up by exact match, so callers must pass lower-case
 * names. It also has scanners that read a tag from a byte position in the text. TagNameAt gives
 * the tag's lower-cased name, and TagEnd gives the byte past its ">" so that the whole tag can be
 * selected.
 */
#include "sourcecheck/tag_names.h"

#include <algorithm>
#include <array>

namespace ostrivel::tag_names {

namespace {

template <std::size_t N>
bool IsIn(const std::array<std::string_view, N>& names, std::string_view name) {
  // Linear search with a case-sensitive match, so "BR" is not found in the void list.
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsVoid(std::string_view name) {
  static constexpr std::array<std::string_view, 19> kVoid = {
      "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
      "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};
  // Each array's size equals its count of names, so no empty entry is padded in that would match
  // an empty name.
  return IsIn(kVoid, name);
}

bool HasOptionalEndTag(std::string_view name) {
  static constexpr std::array<std::string_view, 21> kOptional = {
      "li", "p", "dt", "dd", "option", "optgroup", "rt", "rp", "rb", "rtc", "tr",
      "td", "th", "thead", "tbody", "tfoot", "colgroup", "caption", "html", "head", "body"};
  return IsIn(kOptional, name);
}

bool IsFormatting(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kFormatting = {
      "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"};
  return IsIn(kFormatting, name);
}

bool IsKnownNewer(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kNewer = {"dialog", "picture", "search", "slot"};
  return IsIn(kNewer, name);
}

// Any hyphen counts, wherever it stands: "x-" and "-x" both qualify.
bool IsCustomElement(std::string_view name) { return name.find('-') != std::string_view::npos; }

std::string TagNameAt(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '<') return {};
  std::size_t name_start = at + 1;
  if (name_start < text.size() && text[name_start] == '/') ++name_start;
  // A name must start with an ASCII letter, so "< div", "<!--" and "<3" all give an empty string.
  if (name_start >= text.size() || !IsAsciiLetter(text[name_start])) return {};
  std::string name;
  for (std::size_t i = name_start; i < text.size(); ++i) {
    const char c = text[i];
    // The name runs to a blank, "/", ">" or the text's end. Only A-Z are lowered; other bytes,
    // UTF-8 included, are kept: "</Foo-Bar>" gives "foo-bar".
    if (IsTagSpace(c) || c == '/' || c == '>') break;
    name += Lower(c);
  }
  return name;
}

bool IsEndTagAt(std::string_view text, std::size_t at) {
  // Checks only for "</"; whether a name follows is left to TagNameAt.
  return at + 1 < text.size() && text[at] == '<' && text[at + 1] == '/';
}

std::size_t TagEnd(std::string_view text, std::size_t at) {
  char quote = 0;
  bool after_equals = false;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '>') return i + 1;
    // A quote opens a value only after "=", with blanks allowed between them. So <a title="x>y">
    // ends at its last ">", while a stray quote in a name opens nothing. An unclosed value runs to
    // the text's end.
    if ((c == '"' || c == '\'') && after_equals) quote = c;
    if (c == '=') after_equals = true;
    else if (!IsTagSpace(c)) after_equals = false;
  }
  return text.size();
}

}  // namespace ostrivel::tag_names
