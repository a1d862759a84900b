// CSS written in a page: a <style> element's text or a style="" attribute's value, with where
// it starts, so that the window can check it and point back into the editor's text.
#pragma once

#include <cstddef>
#include <string>

namespace ostrivel {

struct StyleText {
  enum class Kind { Element, Attribute } kind = Kind::Element;
  std::size_t begin = 0;  // characters: where `css` starts in the text
  std::string css;        // the CSS exactly as written (a <style> element's text, a style="" value without quotes)
  bool operator==(const StyleText&) const = default;
};

}  // namespace ostrivel
