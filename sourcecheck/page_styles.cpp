/*
 * Collects the CSS written in a parsed page. For each listed element marked `written`, it reads a
 * <style> element's raw text and the element's style="" value. Each piece is found in the parser's
 * text by pointer arithmetic and copied from the editor's text at the same byte offset. This works
 * because the two texts have the same bytes at the same places. The pieces are then ordered by
 * their starting character.
 */
#include "sourcecheck/page_styles.h"

#include <algorithm>
#include <optional>
#include <string>

namespace ostrivel {

namespace {

// A <style> element's text: its one child, raw text exactly as written.
std::optional<std::string_view> StyleElementText(const ListedElement& element) {
  const GumboElement& tag = element.node->v.element;
  // Foreign elements such as SVG <style> are left out. Only the first child is read; a <style>
  // element with no children yields nothing.
  if (element.foreign || element.name != "style" || tag.children.length == 0) return std::nullopt;
  const auto* child = static_cast<const GumboNode*>(tag.children.data[0]);
  // A <style> holding only blanks is a whitespace node and is still returned.
  if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE) return std::nullopt;
  return std::string_view(child->v.text.original_text.data, child->v.text.original_text.length);
}

// A style="" value as written, without its quotes.
std::optional<std::string_view> StyleAttributeText(const ListedElement& element) {
  const GumboAttribute* style = gumbo_get_attribute(&element.node->v.element.attributes, "style");
  // A missing attribute, or one written with no value, yields nothing. style="" keeps its two
  // quotes here and gives an empty string after the strip below.
  if (style == nullptr || style->original_value.length == 0) return std::nullopt;
  std::string_view value(style->original_value.data, style->original_value.length);
  // The quotes are stripped only when both ends hold the same quote: "color:red" becomes
  // color:red. An unquoted value stays as written.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::vector<StyleText> StylesIn(const std::vector<ListedElement>& elements, std::string_view text,
                                std::string_view parsed_text, const TextPlaces& places) {
  std::vector<StyleText> styles;
  const auto add = [&](StyleText::Kind kind, std::string_view css) {
    // Views that do not lie inside `parsed_text` are skipped, because their offset would mean
    // nothing in `text`.
    if (css.data() < parsed_text.data() || css.data() + css.size() > parsed_text.data() + parsed_text.size()) return;
    const auto at = static_cast<std::size_t>(css.data() - parsed_text.data());
    styles.push_back({kind, places.CharAt(at), std::string(text.substr(at, css.size()))});
  };
  for (const ListedElement& element : elements) {
    if (!element.written) continue;
    if (const auto css = StyleElementText(element)) add(StyleText::Kind::Element, *css);
    if (const auto css = StyleAttributeText(element)) add(StyleText::Kind::Attribute, *css);
  }
  // Each element's style attribute is added after its <style> text but stands before it in the
  // source, as in <style style="a:b">c</style>. The stable sort restores text order and keeps ties
  // in their order.
  std::stable_sort(styles.begin(), styles.end(), [](const StyleText& a, const StyleText& b) { return a.begin < b.begin; });
  return styles;
}

}  // namespace ostrivel
