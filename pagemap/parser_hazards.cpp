#include "pagemap/parser_hazards.h"

#include <algorithm>
#include <cstddef>
#include <functional>

namespace ostrivel {
namespace {

constexpr std::string_view kOpen = "<![CDATA[";
constexpr std::string_view kClose = "]]>";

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

// Whether what follows a section's end surely ends the text before it: the end of the text, or
// a comment (always inserted). A tag may not: one the parser ignores leaves the section's text
// pending for whatever text comes next.
bool EndsPendingTextAt(std::string_view text, std::size_t at) {
  return at >= text.size() || text.substr(at).starts_with("<!--");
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
    if (table < at && close > at + kOpen.size() && !EndsPendingTextAt(text, end)) found(at, end);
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
