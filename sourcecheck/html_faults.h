// The faults of a page's own HTML: what the browser silently repairs (stray and missing end
// tags, misnesting, content moved out of tables, ignored tags and attributes), plus duplicate
// ids and unknown element names, each at its line and column. No window needed; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "sourcecheck/source_fault.h"
#include "sourcecheck/style_text.h"

namespace ostrivel {

struct HtmlCheck {
  std::vector<SourceFault> faults;  // in text order, at most `cap`
  std::size_t more = 0;             // faults beyond the cap, counted only
  // The CSS written in the page, in text order, <template> content included (the window
  // checks its style too: it is the page's own text); see page_styles.h.
  std::vector<StyleText> styles;
};

// `utf8_text`: the editor's text (UTF-8, "\n" line ends; invalid bytes possible). nullopt when
// `stop` was requested, memory ran out or the text is beyond the parser (4 GB). A page the parser
// library gives up on (a fault of its own) is one fault at its start saying it was not checked.
// Never throws.
std::optional<HtmlCheck> CheckHtml(std::string_view utf8_text, std::stop_token stop, std::size_t cap = 300);

}  // namespace ostrivel
