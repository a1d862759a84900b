#include "pagemap/parser_hazards.h"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace ostrivel {
namespace {

constexpr std::string_view kOpen = "<![CDATA[";
constexpr std::string_view kClose = "]]>";

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where a table's or a template's start tag first stands (any case); npos when nowhere.
std::size_t FirstTableOrTemplate(std::string_view text) {
  const auto lowered_equals = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; };
  std::size_t first = std::string_view::npos;
  for (std::string_view tag : {std::string_view("<table"), std::string_view("<template")}) {
    const auto found = std::search(text.begin(), text.end(), tag.begin(), tag.end(), lowered_equals);
    if (found != text.end()) first = std::min(first, static_cast<std::size_t>(found - text.begin()));
  }
  return first;
}

// Whether what follows a section's end is a token that ends the text before it (a start or end
// tag, a comment) rather than more text.
bool TagOrCommentAt(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;  // the end of the text ends it too
  const std::string_view rest = text.substr(at);
  if (rest.size() < 2 || rest[0] != '<') return false;
  if (IsAsciiLetter(rest[1])) return true;
  if (rest.starts_with("<!--")) return true;
  return rest.size() > 2 && rest[1] == '/' && IsAsciiLetter(rest[2]);
}

// Calls `found` with the [begin, end) of every section that could fail the parser.
void ForEachHazard(std::string_view text, const std::function<void(std::size_t, std::size_t)>& found) {
  std::size_t at = text.find(kOpen);
  if (at == std::string_view::npos) return;
  const std::size_t table = FirstTableOrTemplate(text);
  for (; at != std::string_view::npos; at = text.find(kOpen, at + 1)) {
    const std::size_t close = text.find(kClose, at + kOpen.size());
    if (close == std::string_view::npos) return;  // runs to the end of the text: nothing follows it
    const std::size_t end = close + kClose.size();
    if (table < at && close > at + kOpen.size() && !TagOrCommentAt(text, end)) found(at, end);
    at = close;
  }
}

}  // namespace

bool HasParserHazard(std::string_view text) {
  bool any = false;
  ForEachHazard(text, [&any](std::size_t, std::size_t) { any = true; });
  return any;
}

bool DisarmParserHazards(std::string& text) {
  bool changed = false;
  ForEachHazard(text, [&](std::size_t begin, std::size_t end) {
    // "<!--" + filler + "-->": as long as the section, with no "--" inside to end it early.
    text.replace(begin, 4, "<!--");
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(begin + 4), text.begin() + static_cast<std::ptrdiff_t>(end - 3), ' ');
    text.replace(end - 3, 3, "-->");
    changed = true;
  });
  return changed;
}

}  // namespace ostrivel
