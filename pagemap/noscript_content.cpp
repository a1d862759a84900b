/*
 * Finds the bytes that the engine reads as plain text after each HTML noscript start tag, up to
 * the next "</noscript", where they are not all spaces. It gathers the start-tag ends from the
 * parse tree and sorts them. It then scans the raw text forward from each end to find where that
 * content stops. A noscript whose tag falls inside content already scanned is skipped, since the
 * engine reads it as text. The ranges come out in text order and never overlap.
 */
#include "pagemap/noscript_content.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ostrivel {

namespace {

// Where the start tags of the HTML noscript elements end, in source order.
std::vector<std::size_t> NoscriptTagEnds(const GumboNode& document, std::string_view text) {
  std::vector<std::size_t> ends;
  // A stack rather than recursion, because pages nest arbitrarily deep; the visiting order is not
  // text order, hence the sort before returning.
  std::vector<const GumboNode*> pending{&document};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      const GumboElement& element = node->v.element;
      const GumboStringPiece& tag = element.original_tag;
      // Tags with no source inside `text` are skipped, so pointer arithmetic stays within the
      // text.
      if (element.tag == GUMBO_TAG_NOSCRIPT && element.tag_namespace == GUMBO_NAMESPACE_HTML &&
          tag.length > 0 && tag.data >= text.data() &&
          tag.data + tag.length <= text.data() + text.size()) {
        ends.push_back(static_cast<std::size_t>(tag.data - text.data()) + tag.length);
      }
      children = &element.children;
    }
    if (children == nullptr) continue;
    for (unsigned i = 0; i < children->length; ++i) {
      pending.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
  }
  std::sort(ends.begin(), ends.end());
  return ends;
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The next "</noscript" that ends raw text (any case; followed by a space, '/', '>' or the end).
std::size_t RawTextEnd(std::string_view text, std::size_t from) {
  constexpr std::string_view kEndTag = "</noscript";
  for (std::size_t at = text.find("</", from); at != std::string_view::npos;
       at = text.find("</", at + 2)) {
    // Fewer bytes left than "</noscript" means no later match can fit.
    if (text.size() - at < kEndTag.size()) break;
    const bool name_matches = std::equal(kEndTag.begin(), kEndTag.end(), text.begin() + at,
                                         [](char want, char have) {
                                           if (have >= 'A' && have <= 'Z') have += 'a' - 'A';
                                           return want == have;
                                         });
    if (!name_matches) continue;
    const std::size_t after = at + kEndTag.size();
    if (after == text.size() || IsAsciiSpace(text[after]) || text[after] == '/' ||
        text[after] == '>') {
      return at;
    }
  }
  // Without a closing tag, the content runs to the end of the text.
  return text.size();
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> UnblankNoscriptContent(
    const GumboNode& document, std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> content;
  std::size_t covered = 0;  // content already looked at; a noscript inside it is text
  for (const std::size_t begin : NoscriptTagEnds(document, text)) {
    // For example, tags ending at 10 and 30 with the first content running to 50: the tag at 30
    // lies inside it and is skipped.
    if (begin < covered) continue;
    const std::size_t end = RawTextEnd(text, begin);
    // Content that is already all spaces, as after an earlier round of blanking, adds no range, so
    // an empty result means the parse has settled.
    if (text.substr(begin, end - begin).find_first_not_of(' ') != std::string_view::npos) {
      content.emplace_back(begin, end);
    }
    covered = end;
  }
  return content;
}

}  // namespace ostrivel
