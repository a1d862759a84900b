// The engine runs scripts, so it reads everything after a <noscript> start tag up to the next
// "</noscript" as plain text; the parser runs none and reads markup there, which can change the
// whole tree after it (a noscript in the head holding an <img> ends the head early). Blanking
// that content with spaces, byte for byte, gives the parser the engine's element tree with
// every position unchanged.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrivel {

// The bytes [first, second) of `text` that the engine reads as the text of the HTML noscript
// elements in the parse of it, where they are not all spaces yet; none when the parse already
// has the engine's tree.
std::vector<std::pair<std::size_t, std::size_t>> UnblankNoscriptContent(
    const GumboNode& document, std::string_view text);

}  // namespace ostrivel
