/*
 * Joins items with kScriptListSeparator; callers check each item with FitsScriptList first, since
 * a separator inside one would split it.
 */
#include "preview/script_list.h"

namespace ostrivel {

bool FitsScriptList(std::string_view text) {
  return text.find_first_of(std::string_view("\x1f\0", 2)) == std::string_view::npos;
}

std::string ScriptList(const std::vector<std::string>& items) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += kScriptListSeparator;
    joined += items[i];
  }
  return joined;
}

}  // namespace ostrivel
