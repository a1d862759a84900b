#include "stylecheck/element_moves.h"

#include <gumbo.h>

#include <cstddef>
#include <optional>
#include <string>

#include "pagemap/parsed_html.h"
#include "sourcecheck/element_list.h"
#include "sourcecheck/parser_text.h"

namespace ostrivel {

bool ParserMovesElements(std::string_view written) {
  const std::optional<std::string> copy = TextForParser(written);
  const std::string_view html = copy ? std::string_view(*copy) : written;
  const auto parsed = ParsedHtml::Parse(html, std::stop_token());
  if (!parsed) return true;
  constexpr unsigned kMoved = GUMBO_INSERTION_FOSTER_PARENTED | GUMBO_INSERTION_ADOPTION_AGENCY_MOVED |
                              GUMBO_INSERTION_ADOPTION_AGENCY_CLONED | GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT;
  // In the page's order, elements written in the text must start further on each time.
  std::size_t last_start = 0;
  for (const ListedElement& element : ListElements(parsed->Document(), html)) {
    if ((element.node->parse_flags & kMoved) != 0) return true;
    if (!element.written) continue;
    if (element.start < last_start) return true;
    last_start = element.start;
  }
  return false;
}

}  // namespace ostrivel
