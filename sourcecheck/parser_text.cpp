/*
 * Builds the parser's copy of the text only when one is needed. Every "<" or "</" followed by
 * dialog or search (in any case) as a whole tag name has those six bytes overwritten with
 * "header". Then any parser hazard, looked for in the copy if there is one, is disarmed. If
 * neither step changes anything, the result is nullopt and the caller parses the editor's text
 * itself.
 */
#include "sourcecheck/parser_text.h"

#include <array>

#include "pagemap/parser_hazards.h"

namespace ostrivel {

namespace {

constexpr std::array<std::string_view, 2> kParsedAsHeader = {"dialog", "search"};
constexpr std::string_view kHeader = "header";
// The replacement must be the same length, or every byte offset after it would shift.
static_assert(kHeader.size() == kParsedAsHeader[0].size() && kHeader.size() == kParsedAsHeader[1].size());

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsTagName(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  const char c = text[at];
  // The end of the text also ends a name, so a trailing "<dialog" is still renamed.
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>';
}

// Whether one of the names above starts at `at` and is the whole of a tag's name.
bool ParsedAsHeaderAt(std::string_view text, std::size_t at) {
  for (const std::string_view name : kParsedAsHeader) {
    if (at + name.size() > text.size()) continue;
    bool same = true;
    // Compared after ASCII lower-casing, so "<DiaLog>" matches but "<dialogs>" does not.
    for (std::size_t i = 0; i < name.size() && same; ++i) same = Lower(text[at + i]) == name[i];
    if (same && EndsTagName(text, at + name.size())) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> TextForParser(std::string_view text) {
  std::optional<std::string> copy;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    // End tags are renamed too: in "</search>" the name starts two bytes past the "<".
    const std::size_t name = at + 1 < text.size() && text[at + 1] == '/' ? at + 2 : at + 1;
    if (!ParsedAsHeaderAt(text, name)) continue;
    // The copy is made at the first match only; later matches edit it in place.
    if (!copy) copy.emplace(text);
    copy->replace(name, kHeader.size(), kHeader);
  }
  if (HasParserHazard(copy ? std::string_view(*copy) : text)) {
    if (!copy) copy.emplace(text);
    DisarmParserHazards(*copy);
  }
  return copy;
}

}  // namespace ostrivel
