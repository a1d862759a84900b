// A list of texts handed to a script in the page as one string: the engine's calls refuse arrays
// among their arguments, so the items are joined by U+001F, which no CSS or attribute value
// the lists carry holds. The script splits it again.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrivel {

inline constexpr char kScriptListSeparator = '\x1f';

// Whether the text can be an item: no separator, and no NUL (which would end the string).
bool FitsScriptList(std::string_view text);
std::string ScriptList(const std::vector<std::string>& items);

}  // namespace ostrivel
