// The declarations written in a piece of CSS, each with its place, so that the ones the engine
// drops can be shown where they stand. No engine and no window: this only reads the text as
// CSS's own grammar cuts it (comments, strings, blocks, at-rules); whether a declaration is
// understood is the engine's to say.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivel {

struct CssDeclaration {
  std::size_t begin = 0;  // characters into the CSS: the property's first character
  std::size_t end = 0;    // past the value's last character (comments and blanks after it left out)
  std::string property;   // as written, ASCII letters lowered
  std::string value;      // as written, comments removed, "!important" taken off
  bool important = false;
  // The conditions of the @supports rules around it, as written ("(display: grid)"): where the
  // engine answers no to one, the declaration is not for this engine and never a fault.
  std::vector<std::string> supports;
  bool operator==(const CssDeclaration&) const = default;
};

// `css`: the text of a style sheet (a <style> element) or, with `declarations_only`, of a
// declaration list (a style="" attribute). Custom properties ("--x") and the descriptors of
// at-rules that hold no properties (@font-face, @page, @counter-style, @property, …) are left
// out. Bounded by `most` declarations; never throws but for memory.
std::vector<CssDeclaration> CssDeclarations(std::string_view css, bool declarations_only, std::size_t most = 20000);

}  // namespace ostrivel
