// The link between the editor's text and the page made from it.
//
// The page is written byte for byte from the editor's text, so every element the engine shows
// comes from a place in that text. PageMap parses the text once with an HTML5 parser that keeps
// source positions and answers both ways: which start tag made a given element of the page, and
// which element of the page a place in the text belongs to. It needs no window and no engine.
//
// Elements are named by their path down the element tree, as the engine's DOM has it. The
// page-side script makes the path of an element `e` like this:
//
//   function elementPath(e) {
//     const path = [];
//     for (; e && e !== document.documentElement; e = e.parentElement) {
//       let index = 0;
//       for (let s = e.previousElementSibling; s; s = s.previousElementSibling) ++index;
//       path.unshift({index, tag: e.localName.replace(/[A-Z]+/g, c => c.toLowerCase())});
//     }
//     if (e !== document.documentElement) return [];  // not in the document
//     path.unshift({index: 0, tag: 'html'});
//     return path;
//   }
//
// Only A-Z are lowered, as the HTML tokenizer lowers tag names (SVG's "foreignObject" and
// "clipPath" become "foreignobject" and "clippath"). Both directions use that path:
//
//  - Matching a path: the walk goes down the parsed tree by index and stops where the index runs
//    past the children or the tag differs (a script added, removed or moved elements, or the
//    engine built the tree differently). The deepest element reached stands for the rest, so a
//    script-made element gives the element it was inserted into. (An element a script put
//    before its siblings shifts their indices; one of them with the same tag may then answer
//    for another. The answer is always a tag of the page's source.)
//  - Elements the source holds no tag for (html, head, body and tbody the parser implied) give
//    their nearest ancestor that has one; an element made by a lone end tag ("</p>" with no p
//    open, "</br>") gives that end tag.
//  - A formatting element the parser cloned (misnested <b><i></b></i>) has no start tag of its
//    own; it gives the start tag it was cloned from.
//  - A template's content is a document fragment of its own in the DOM: the template element has
//    no element children, so nothing inside a template is reachable by a path, and a place in
//    its content belongs to the template. The same holds for noscript: the engine runs scripts
//    and so reads noscript's content as text, and the map reads it so too.
//  - The engine nests no deeper than 513 elements: one it starts while more than 512 are open
//    goes into the 512th, after that one's other children. The map nests them so too, and on
//    such pages parses only what lies above that depth (deep_nesting.h).
//
// Places in the text are in characters (GtkTextIter offsets: code points of the UTF-8 text with
// "\n" line ends). Every range returned lies inside the text and starts with '<'.
//
// A PageMap is an immutable value: build it on any thread, hand it over, read it from any
// number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "pagemap/char_offsets.h"

namespace ostrivel {

// One step down the element tree: the index among the parent's element children (0-based; text,
// comments and other nodes not counted) and the element's local name, A-Z lowered.
struct ElementStep {
  int index = 0;
  std::string tag;
  bool operator==(const ElementStep&) const = default;
};
// From the html element ({0, "html"}) down; {} names nothing.
using ElementPath = std::vector<ElementStep>;

// A place in the editor's text, in characters, [begin, end).
struct TextRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextRange&) const = default;
};

class PageMap {
 public:
  // A map of nothing: every question has no answer.
  PageMap() = default;

  // Parses the editor's text (UTF-8, "\n" line ends, exactly as the editor buffer holds it).
  // Never throws, whatever the bytes (invalid UTF-8, NUL, tens of megabytes); a text the memory
  // cannot hold the parse of gives an empty map. Big pages take the parser a while, so a caller
  // that may want the answer no longer uses the second form: it gives nullopt as soon as it
  // sees `stop` requested.
  static PageMap Build(std::string_view utf8_text);
  static std::optional<PageMap> Build(std::string_view utf8_text, std::stop_token stop);

  // How the parser reads the page. Condensed (the default) cuts stretches of plain text short,
  // which gives the same map several times faster on pages with much text (see
  // condensed_text.h), and leaves out the elements nested deeper than the engine nests (see
  // deep_nesting.h); AsWritten reads every character and every element, to hold the two against
  // each other.
  enum class TextReading { Condensed, AsWritten };
  static std::optional<PageMap> Build(std::string_view utf8_text, std::stop_token stop, TextReading reading);

  bool operator==(const PageMap&) const = default;

  // Builds keep some memory for the next build (a page tested again and again is parsed in
  // memory already in place); this gives it back, for a caller that sees tests pause.
  static void ReleaseSpareMemory();

  // The start tag in the source ("<div class=a>", with its attributes) of the element at
  // `path`, or of the nearest ancestor that stands in the source (see above); nullopt when
  // none does or the path does not start at {0, "html"}.
  std::optional<TextRange> StartTagOf(const ElementPath& path) const;

  // The innermost element whose source (start tag to end tag, or to where the parser closed
  // it) holds `offset`; an offset at the very end of the text belongs to the elements still
  // open there. {} when the offset lies outside every element that stands in the source.
  ElementPath PathAt(std::size_t offset) const;

 private:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  struct Element {
    std::uint32_t parent = kNone;
    std::uint32_t index_in_parent = 0;  // among the parent's element children
    std::uint32_t first_child = 0;      // into children_
    std::uint32_t child_count = 0;
    std::size_t tag_begin = 0;          // bytes of the start tag (or of the lone end tag)
    std::size_t tag_end = 0;            // == tag_begin: the source holds no tag for it
    std::string name;
    bool operator==(const Element&) const = default;
  };
  // The bytes an element's source covers, for PathAt, in start order.
  struct Extent {
    std::size_t begin = 0;
    std::size_t end = 0;  // past the text's end for an element still open there
    std::uint32_t element = kNone;
    std::uint32_t enclosing = kNone;  // into extents_: the nearest earlier extent around it
    bool operator==(const Extent&) const = default;
  };

  friend class PageMapBuilder;

  std::vector<Element> elements_;        // in document order; [0] is the html element
  std::vector<std::uint32_t> children_;  // each element's element children, in order
  std::vector<Extent> extents_;
  CharOffsets offsets_;
};

}  // namespace ostrivel
