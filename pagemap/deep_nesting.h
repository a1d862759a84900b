// Pages nested deeper than the engine nests.
//
// The engine's HTML parser puts an element it starts while more than 512 elements are open
// (html and body counted) into the 512th open element, beside that one's other children,
// instead of into the current one: its tree is never deeper than 513 elements. The HTML5
// parser the map uses (gumbo) nests them as written and looks through all its open elements
// for most start tags: its time grows with the square of the depth (0.85 s for 20,000 nested
// <div>s, against 0.05 s for as many side by side).
//
// So the elements that would be opened with more than kParsedDepth elements open are left out
// of what that parser reads: a copy of the text of the same length has their tags blanked
// with spaces (a raw text element's text with them), every offset stays as written, and the
// map puts them in itself where the engine has them (page_map.cpp).
//
// Where an element opens is found here by reading the text as the tokenizer does (comments,
// raw text, script escapes, quoted attribute values) and following the tree builder's open
// elements closely enough for what pages are made of: optional end tags, tables, lists,
// selects, forms, headings, foreign content, the parser's repair of misnested formatting. It
// is an estimate: the map checks that every element left out lands where the engine flattens
// it, and parses the whole text where one does not. What stays apart from the whole parse: a
// formatting element left open inside what is left out is not re-opened after it (the parser
// never saw it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrivel {

// Open elements (html and body counted) under which the engine still nests a new element.
inline constexpr std::size_t kEngineDepth = 512;
// Open elements under which an element is still parsed: beyond the engine's limit by a margin
// that absorbs small errors of the estimate (the map flattens those levels itself).
inline constexpr std::size_t kParsedDepth = kEngineDepth + 32;

struct LeftOutElement {
  // Its start tag, or the end tag that makes it ("</p>" with no p open). An empty range at
  // the tag that made the parser imply it (a tbody or tr around a row or cell).
  std::size_t tag_begin = 0;
  std::size_t tag_end = 0;
  // Where its source ends: past its end tag, at the tag that closed it, or past the end of
  // the text when it is still open there.
  std::size_t end = 0;
  std::string name;  // the local name, A-Z lowered
  bool operator==(const LeftOutElement&) const = default;
};

class DeepNesting {
 public:
  // Reads `text` (UTF-8 or any bytes) once. Linear in its size.
  explicit DeepNesting(std::string_view text);

  // Whether the text nests deep enough to leave anything out.
  bool LeavesOut() const { return !blanks_.empty(); }

  // The elements left out that the engine's DOM reaches, in text order. (The content of a
  // template is blanked too, but it is a fragment of its own in the DOM.)
  const std::vector<LeftOutElement>& Elements() const { return elements_; }

  // Blanks what is left out in `text`: the text read here or a copy of it of the same length.
  void BlankIn(std::string& text) const;

 private:
  std::vector<LeftOutElement> elements_;
  std::vector<std::pair<std::size_t, std::size_t>> blanks_;  // [begin, end), in text order
};

}  // namespace ostrivel
