/*
 * Turns a Gumbo parse tree into a flat list of its element and template nodes in document order.
 * The walk is depth first, driven by an explicit stack rather than recursion, and each entry
 * stores its parent's index in the list. Names come from the source text where a start tag was
 * written, and from Gumbo's tag name otherwise. Whether an element was ended by its own end tag is
 * decided by reading the text at its end offset.
 */
#include "sourcecheck/element_list.h"

#include <algorithm>
#include <utility>

#include "sourcecheck/tag_names.h"

namespace ostrivel {

namespace {

bool IsElement(const GumboNode& node) {
  return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE;
}

// Falls back to the parser's normalized tag name when nothing was written, or when no name can be
// read at `start`.
std::string NameOf(const GumboElement& element, std::string_view text, std::size_t start, bool written) {
  if (written) {
    std::string name = tag_names::TagNameAt(text, start);
    if (!name.empty()) return name;
  }
  return gumbo_normalized_tagname(element.tag);
}

// Foreign elements written as <circle/> end at their own tag.
bool EndsItself(const ListedElement& listed, std::string_view text) {
  // The `start_end >= 2` test keeps `substr` from starting before the text. For example,
  // "<circle/>" at offset 10 gives start_end 19, and substr(17, 2) is "/>".
  return listed.foreign && listed.start_end >= 2 && text.substr(listed.start_end - 2, 2) == "/>";
}

bool EndedByOwnTag(const GumboElement& element, const ListedElement& listed, std::string_view text) {
  // Without an end tag in the source, only a self-closed foreign element counts as ended by its
  // own tag.
  if (element.original_end_tag.length == 0) return EndsItself(listed, text);
  const std::size_t at = element.end_pos.offset;
  // The end token must be an end tag carrying this element's own name. An end tag of some other
  // name that Gumbo accepted does not count.
  return tag_names::IsEndTagAt(text, at) && tag_names::TagNameAt(text, at) == listed.name;
}

ListedElement Describe(const GumboNode& node, int parent, bool in_template, std::string_view text) {
  const GumboElement& element = node.v.element;
  ListedElement listed;
  listed.node = &node;
  listed.parent = parent;
  // Clamped so that a parser offset past the text cannot push later reads out of range.
  listed.start = std::min<std::size_t>(element.start_pos.offset, text.size());
  listed.from_end_tag = (node.parse_flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG) != 0;
  // Elements the parser inserted may still point at a tag in the text. They count as written only
  // when no insertion flag is set.
  listed.written = element.original_tag.length > 0 && (node.parse_flags & GUMBO_INSERTION_BY_PARSER) == 0;
  listed.start_end = listed.written ? listed.start + element.original_tag.length : listed.start;
  listed.name = NameOf(element, text, listed.start, listed.written);
  listed.end = element.end_pos.offset;
  listed.foreign = element.tag_namespace != GUMBO_NAMESPACE_HTML;
  listed.in_template = in_template;
  listed.ended_by_own_tag = EndedByOwnTag(element, listed, text);
  return listed;
}

}  // namespace

const GumboVector& ChildrenOf(const GumboNode& node) {
  return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

std::vector<ListedElement> ListElements(const GumboNode& document, std::string_view text) {
  struct Pending {
    const GumboNode* node;
    int parent;
    bool in_template;
  };
  std::vector<ListedElement> list;
  std::vector<Pending> pending;
  const auto push_children = [&pending](const GumboNode& node, int index, bool in_template) {
    const GumboVector& children = ChildrenOf(node);
    // Children are pushed last to first so that the first child is popped first, keeping document
    // order. For children A, B, C the stack gets C, B, A, and A comes out next.
    for (unsigned int i = children.length; i-- > 0;) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (IsElement(*child)) pending.push_back({child, index, in_template});
    }
  };
  push_children(document, -1, false);
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    list.push_back(Describe(*next.node, next.parent, next.in_template, text));
    // Template content passes its flag down to every descendant.
    const bool template_content = next.in_template || next.node->type == GUMBO_NODE_TEMPLATE;
    // The element just appended sits at `size() - 1`, and that index becomes its children's
    // parent.
    push_children(*next.node, static_cast<int>(list.size() - 1), template_content);
  }
  return list;
}

}  // namespace ostrivel
