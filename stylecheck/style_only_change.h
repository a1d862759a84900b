// Whether a new text of the page differs from the one shown only inside its <style> elements:
// then the page shown can take the new styles without being loaded again. No window needed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivel {

struct StyleChange {
  std::vector<std::string> before;  // the text of each <style> element, in order
  std::vector<std::string> after;
  bool operator==(const StyleChange&) const = default;
};

// Nullopt when anything outside the style elements' text changed (or nothing changed at all),
// or the texts hold different numbers of style elements. Comments and the text of scripts hold
// no style elements.
std::optional<StyleChange> StyleOnlyChange(std::string_view before, std::string_view after);

}  // namespace ostrivel
