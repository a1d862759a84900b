// The CSS written in a parsed page: <style> elements' text and style="" values, as written.
#pragma once

#include <string_view>
#include <vector>

#include "sourcecheck/element_list.h"
#include "sourcecheck/style_text.h"
#include "sourcecheck/text_places.h"

namespace ostrivel {

// In text order; <template> content included, SVG <style> elements not (their text is not
// raw: the window's style check would read entities as CSS).
// `parsed_text` is what the elements were parsed from (parser_text.h); the CSS is read from `text`.
std::vector<StyleText> StylesIn(const std::vector<ListedElement>& elements, std::string_view text,
                                std::string_view parsed_text, const TextPlaces& places);

}  // namespace ostrivel
