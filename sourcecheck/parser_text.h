// The text handed to the HTML parser library, where it differs from the editor's.
//
// The library (gumbo 0.10) predates <dialog> and <search> and parses them as unknown inline
// elements: a paragraph inside a dialog then swallows </dialog>, and the page's tree, and every
// fault found in it, goes wrong from there. Both parse exactly as <header> does, so the parser
// is given a copy with their tag names written "header": the same length, so every byte offset
// holds, and names shown to the user are read from the editor's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrivel {

// The same copy has what would make the parser abort the program disarmed
// (pagemap/parser_hazards.h).
//
// nullopt when the text can go to the parser as it is.
std::optional<std::string> TextForParser(std::string_view text);

}  // namespace ostrivel
