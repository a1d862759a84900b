// Whether the HTML parser puts any element somewhere else than where its tag is written (content
// a table allows no room for goes before the table; misnested formatting is rebuilt): then the
// page's elements are not in the order their tags are written, and a style="" attribute cannot
// be found again by its written place. No window needed.
#pragma once

#include <string_view>

namespace ostrivel {

// True also when the text could not be parsed (memory ran out).
bool ParserMovesElements(std::string_view html);

}  // namespace ostrivel
