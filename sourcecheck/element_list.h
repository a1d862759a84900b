// The elements of a parsed page in document order, flat, each with what the source checks ask
// of it: its name as written, where its start tag is, how it was ended. Made without
// recursion, so a page of a hundred thousand nested elements is no danger to the stack.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivel {

struct ListedElement {
  const GumboNode* node = nullptr;
  int parent = -1;            // index in the list; -1 under the document
  std::string name;           // lower case, as written (the tag's name for elements the parser made)
  std::size_t start = 0;      // byte offset of its start tag (of the end tag it was made from)
  std::size_t start_end = 0;  // the byte after its start tag
  std::size_t end = 0;        // byte offset of the token that ended it; 0: not known
  bool written = false;       // it has a start tag of its own in the text
  bool from_end_tag = false;  // made from a lone end tag (</p>, </br>)
  bool foreign = false;       // SVG or MathML
  bool in_template = false;   // inside a <template>'s content
  bool ended_by_own_tag = false;
};

// `text` is what `document` was parsed from.
std::vector<ListedElement> ListElements(const GumboNode& document, std::string_view text);

// The children of an element or of the document.
const GumboVector& ChildrenOf(const GumboNode& node);

}  // namespace ostrivel
