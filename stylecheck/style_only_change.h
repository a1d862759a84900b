// Whether a new text of the page differs from the one shown only in its styles — the text of its
// <style> elements and the values of its style="" attributes: then the page shown can take the
// new styles without being loaded again. No window needed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivel {

// A style="" attribute as the page holds it: the element's name and the value the parser gives
// it (line ends as the parser reads them).
struct InlineStyle {
  std::string tag;    // lower case
  std::string value;  // empty with `compare_value` false: a value the parser changes (it holds a
                      // character reference), so only the element's name can be compared
  bool compare_value = true;
  bool operator==(const InlineStyle&) const = default;
};

struct StyleChange {
  std::vector<std::string> before;  // the text of each <style> element, in order
  std::vector<std::string> after;
  // Every style="" attribute of the page in written order, and for each its new value where it
  // changed (same count).
  std::vector<InlineStyle> inline_before;
  std::vector<std::optional<std::string>> inline_after;
  bool InlineChanged() const;
  bool operator==(const StyleChange&) const = default;
};

// Nullopt when anything outside the styles changed (or nothing changed at all), the texts hold
// different numbers of style elements or attributes, or a changed attribute's new value would
// be read differently by the parser (a character reference). Comments, the text of scripts and
// of other raw-text elements, and end tags hold no styles.
std::optional<StyleChange> StyleOnlyChange(std::string_view before, std::string_view after);

}  // namespace ostrivel
