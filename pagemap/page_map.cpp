#include "pagemap/page_map.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "pagemap/condensed_text.h"
#include "pagemap/deep_nesting.h"
#include "pagemap/noscript_content.h"
#include "pagemap/parsed_html.h"

namespace ostrivel {

namespace {

constexpr unsigned kClonedFlags =
    GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED;

bool IsElement(const GumboNode& node) {
  return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE;
}

// Elements whose content the engine's DOM does not hold as element children: a template's
// content is a fragment of its own, and noscript's is text where scripts run.
bool ContentIsUnreachable(const GumboNode& node) {
  return node.type == GUMBO_NODE_TEMPLATE || (node.v.element.tag == GUMBO_TAG_NOSCRIPT &&
                                               node.v.element.tag_namespace == GUMBO_NAMESPACE_HTML);
}

void LowerAsciiLetters(std::string& name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

std::string LocalName(const GumboElement& element) {
  std::string name;
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(element.tag);
  } else if (element.original_tag.length > 0) {
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    name.assign(piece.data, piece.length);
  }
  LowerAsciiLetters(name);
  return name;
}

// Whether "<noscript" stands anywhere in the text (in any case): a page without it needs no
// look for noscript elements in its parse.
bool MayHoldNoscript(std::string_view text) {
  constexpr std::string_view kName = "noscript";
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    if (text.size() - at - 1 < kName.size()) return false;
    const bool found = std::equal(kName.begin(), kName.end(), text.begin() + at + 1,
                                  [](char want, char have) {
                                    return want == (have >= 'A' && have <= 'Z' ? have - 'A' + 'a'
                                                                               : have);
                                  });
    if (found) return true;
  }
  return false;
}

// Bytes [begin, end) of text, where the parser's pieces of source all point.
struct ByteSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool Empty() const { return begin == end; }
};

}  // namespace

// Walks the parser's tree once, without recursion (pages nest arbitrarily deep), and keeps what
// the two questions need; the parser's tree is freed afterwards.
class PageMapBuilder {
 public:
  // `text` is what the parser read; the map's places are in the text as written. `left_out`:
  // the elements kept from the parser (deep_nesting.h), in text order.
  PageMapBuilder(const CondensedText& text, const std::vector<LeftOutElement>& left_out, PageMap& map)
      : text_(text.Text()), condensed_(text), left_out_(left_out), map_(map) {}

  // A map of one parse of the text, with what `deep` leaves out blanked for the parser (none
  // when null). nullopt when `stop` was requested; `misplaced` when an element left out lies
  // where the parse still nests as the engine does, so the estimate of its depth was wrong.
  static std::optional<PageMap> Build(std::string_view utf8_text, const std::stop_token& stop,
                                      PageMap::TextReading reading, const DeepNesting* deep, bool& misplaced);

  // False when an element left out would go where the engine still nests, or was not found.
  bool Take(const GumboNode& document) {
    const GumboNode* html = FindHtmlElement(document);
    if (html == nullptr) return left_out_.empty();
    AddElement(PageMap::kNone, 0, TagOf(*html), LocalName(html->v.element));
    frames_.emplace_back(html, 0);
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      const GumboVector& children = top.node->v.element.children;
      if (top.next_child < children.length && !ContentIsUnreachable(*top.node)) {
        const auto& child = *static_cast<const GumboNode*>(children.data[top.next_child++]);
        if (IsElement(child)) {
          const ByteSpan tag = TagOf(child);
          Frame& parent = ParentOfNext();
          const std::uint32_t id =
              AddElement(parent.element, parent.element_children++, tag, LocalName(child.v.element));
          frames_.emplace_back(&child, id);
        } else {
          const ByteSpan piece = PieceOf(child.v.text.original_text);
          PlaceLeftOutIn(piece);
          frames_.back().content = Cover(frames_.back().content, piece);
        }
        continue;
      }
      const ByteSpan extent = Finish(top);
      frames_.pop_back();
      if (!frames_.empty()) frames_.back().content = Cover(frames_.back().content, extent);
    }
    LinkChildren();
    OrderExtents();
    return !misplaced_ && placed_ == left_out_.size();
  }

 private:
  struct Frame {
    Frame(const GumboNode* node, std::uint32_t element) : node(node), element(element) {}
    const GumboNode* node;
    std::uint32_t element;
    std::uint32_t next_child = 0;
    std::uint32_t element_children = 0;
    ByteSpan content;  // what the children's source covers
  };

  static const GumboNode* FindHtmlElement(const GumboNode& document) {
    const GumboVector& children = document.v.document.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(children.data[i]);
      if (IsElement(*child)) return child;
    }
    return nullptr;
  }

  // Where a piece of source lies in the text; empty for anything not pointing into it.
  ByteSpan PieceOf(const GumboStringPiece& piece) const {
    if (piece.data == nullptr || piece.length == 0) return {};
    const char* begin = text_.data();
    if (piece.data < begin || piece.data > begin + text_.size()) return {};
    const auto offset = static_cast<std::size_t>(piece.data - begin);
    if (piece.length > text_.size() - offset) return {};
    return ByteSpan{condensed_.Original(offset), condensed_.Original(offset + piece.length)};
  }

  static ByteSpan Cover(ByteSpan a, ByteSpan b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return ByteSpan{std::min(a.begin, b.begin), std::max(a.end, b.end)};
  }

  // The tag the element's start stands for: its start tag (a clone's is the original's, which
  // the parser copies), or the lone end tag that made it ("</p>", "</br>").
  ByteSpan TagOf(const GumboNode& node) const {
    const GumboElement& element = node.v.element;
    const ByteSpan start_tag = PieceOf(element.original_tag);
    if (!start_tag.Empty()) return start_tag;
    if (node.parse_flags & GUMBO_INSERTION_CONVERTED_FROM_END_TAG) {
      return PieceOf(element.original_end_tag);
    }
    return {};
  }

  std::uint32_t AddElement(std::uint32_t parent, std::uint32_t index, ByteSpan tag, std::string name) {
    PageMap::Element element;
    element.parent = parent;
    element.index_in_parent = index;
    element.tag_begin = tag.begin;
    element.tag_end = tag.end;
    element.name = std::move(name);
    map_.elements_.push_back(std::move(element));
    return static_cast<std::uint32_t>(map_.elements_.size() - 1);
  }

  // Where the engine puts an element it starts now: into the current one, or, with more than
  // kEngineDepth elements open, into the one open at that depth, after its other children.
  Frame& ParentOfNext() { return frames_[std::min(frames_.size(), kEngineDepth) - 1]; }

  // Puts in the elements left out whose blanked tags lie in this text, as children of the
  // element the text is in (or of the one the engine flattens them into). Found by the text that
  // holds them, not by their place in it: the parser's tree is not always in text order.
  void PlaceLeftOutIn(ByteSpan text) {
    if (text.Empty()) return;
    auto left_out = std::lower_bound(left_out_.begin(), left_out_.end(), text.begin,
                                     [](const LeftOutElement& e, std::size_t at) { return e.tag_begin < at; });
    for (; left_out != left_out_.end() && left_out->tag_begin < text.end; ++left_out, ++placed_) {
      const LeftOutElement& left = *left_out;
      if (frames_.size() < kEngineDepth) misplaced_ = true;
      Frame& parent = ParentOfNext();
      const bool implied = left.tag_end == left.tag_begin;  // no tag and no extent, as the parser's own
      const ByteSpan tag = implied ? ByteSpan{} : ByteSpan{left.tag_begin, left.tag_end};
      const std::uint32_t id = AddElement(parent.element, parent.element_children++, tag, left.name);
      if (implied) continue;
      const ByteSpan extent{left.tag_begin, std::min(left.end, condensed_.OriginalSize() + 1)};
      map_.extents_.push_back(PageMap::Extent{extent.begin, extent.end, id});
      frames_.back().content = Cover(frames_.back().content, extent);
    }
  }

  // The element's extent once its children are known: from its tag (a clone from its first
  // content) to its end tag, or to where the parser closed it. Implied elements have none.
  ByteSpan Finish(const Frame& frame) {
    const GumboNode& node = *frame.node;
    const GumboElement& element = node.v.element;
    const PageMap::Element& mapped = map_.elements_[frame.element];
    ByteSpan extent;
    if (node.parse_flags & kClonedFlags) {
      extent = frame.content;
    } else if (mapped.tag_end > mapped.tag_begin) {
      extent = Cover(ByteSpan{mapped.tag_begin, mapped.tag_end}, frame.content);
    }
    if (extent.Empty()) return frame.content;
    const bool closed_by_own_end_tag = !(node.parse_flags & GUMBO_INSERTION_IMPLICIT_END_TAG) &&
                                       element.original_end_tag.length > 0;
    if (closed_by_own_end_tag) {
      extent = Cover(extent, PieceOf(element.original_end_tag));
    } else {
      // The parser marks where it closed the element; for an element it took off its stack out
      // of order it marks nothing, and the children tell.
      const std::size_t closed_at = std::min<std::size_t>(element.end_pos.offset, text_.size());
      extent.end = std::max(extent.end, condensed_.Original(closed_at));
      const std::size_t size = condensed_.OriginalSize();
      if (extent.end >= size) extent.end = size + 1;  // still open at the end
    }
    map_.extents_.push_back(PageMap::Extent{extent.begin, extent.end, frame.element});
    return extent;
  }

  // children_ holds each element's children side by side, in order.
  void LinkChildren() {
    auto& elements = map_.elements_;
    for (std::size_t id = 1; id < elements.size(); ++id) ++elements[elements[id].parent].child_count;
    std::uint32_t next = 0;
    for (auto& element : elements) {
      element.first_child = next;
      next += element.child_count;
    }
    map_.children_.assign(next, PageMap::kNone);
    for (std::size_t id = 1; id < elements.size(); ++id) {
      const auto& element = elements[id];
      map_.children_[elements[element.parent].first_child + element.index_in_parent] =
          static_cast<std::uint32_t>(id);
    }
  }

  // Extents by start, the outer before the inner, each linked to the nearest earlier extent
  // still open at its start: the chain PathAt climbs when the last extent to start before an
  // offset ends before it.
  void OrderExtents() {
    auto& extents = map_.extents_;
    std::sort(extents.begin(), extents.end(), [](const auto& a, const auto& b) {
      if (a.begin != b.begin) return a.begin < b.begin;
      if (a.end != b.end) return a.end > b.end;
      return a.element < b.element;
    });
    std::vector<std::uint32_t> open;
    for (std::size_t i = 0; i < extents.size(); ++i) {
      while (!open.empty() && extents[open.back()].end <= extents[i].begin) open.pop_back();
      extents[i].enclosing = open.empty() ? PageMap::kNone : open.back();
      open.push_back(static_cast<std::uint32_t>(i));
    }
  }

  std::string_view text_;
  const CondensedText& condensed_;
  const std::vector<LeftOutElement>& left_out_;
  std::size_t placed_ = 0;
  bool misplaced_ = false;
  PageMap& map_;
  std::vector<Frame> frames_;
};

PageMap PageMap::Build(std::string_view utf8_text) {
  return *Build(utf8_text, std::stop_token{});
}

std::optional<PageMap> PageMap::Build(std::string_view utf8_text, std::stop_token stop) {
  return Build(utf8_text, std::move(stop), TextReading::Condensed);
}

std::optional<PageMap> PageMapBuilder::Build(std::string_view utf8_text, const std::stop_token& stop,
                                             PageMap::TextReading reading, const DeepNesting* deep, bool& misplaced) {
  // A noscript's content blanked may uncover another noscript (one the parser had taken for text
  // in a textarea, say); a few rounds settle any page people write.
  constexpr int kNoscriptRounds = 4;
  const bool may_hold_noscript = MayHoldNoscript(utf8_text);
  std::string blanked;  // the text with noscript content and deep elements blanked, made only when needed
  if (deep != nullptr) {
    blanked = utf8_text;
    deep->BlankIn(blanked);
  }
  std::optional<CondensedText> parsed_text;
  const auto parse = [&](std::string_view text) {
    parsed_text.emplace(text, reading == PageMap::TextReading::Condensed);
    return ParsedHtml::Parse(parsed_text->Text(), stop);
  };
  auto parsed = parse(blanked.empty() ? utf8_text : std::string_view(blanked));
  for (int round = 0; parsed && may_hold_noscript && round < kNoscriptRounds; ++round) {
    const auto content = UnblankNoscriptContent(parsed->Document(), parsed_text->Text());
    if (content.empty()) break;
    if (blanked.empty()) blanked = utf8_text;
    for (const auto& [condensed_begin, condensed_end] : content) {
      const std::size_t begin = parsed_text->Original(condensed_begin);
      const std::size_t end = parsed_text->Original(condensed_end);
      blanked.replace(begin, end - begin, end - begin, ' ');
    }
    parsed.reset();  // it points into the text read before
    parsed = parse(blanked);
  }
  if (stop.stop_requested()) return std::nullopt;
  PageMap map;
  if (!parsed) return map;  // out of memory
  static const std::vector<LeftOutElement> kNoneLeftOut;
  misplaced = !PageMapBuilder(*parsed_text, deep ? deep->Elements() : kNoneLeftOut, map).Take(parsed->Document());
  map.offsets_ = CharOffsets(utf8_text);
  return map;
}

std::optional<PageMap> PageMap::Build(std::string_view utf8_text, std::stop_token stop, TextReading reading) {
  try {
    if (utf8_text.size() >= kNone) return PageMap{};  // element numbers are 32 bits
    bool misplaced = false;
    const DeepNesting deep(reading == TextReading::Condensed ? utf8_text : std::string_view());
    if (deep.LeavesOut()) {
      auto map = PageMapBuilder::Build(utf8_text, stop, reading, &deep, misplaced);
      if (!misplaced) return map;
    }
    return PageMapBuilder::Build(utf8_text, stop, reading, nullptr, misplaced);
  } catch (const std::bad_alloc&) {
    if (stop.stop_requested()) return std::nullopt;
    return PageMap{};
  }
}

void PageMap::ReleaseSpareMemory() { ParsedHtml::ReleaseSpareMemory(); }

std::optional<TextRange> PageMap::StartTagOf(const ElementPath& path) const {
  if (elements_.empty() || path.empty() || path.front() != ElementStep{0, "html"}) {
    return std::nullopt;
  }
  std::uint32_t reached = 0;
  for (std::size_t step = 1; step < path.size(); ++step) {
    const Element& parent = elements_[reached];
    const int index = path[step].index;
    if (index < 0 || static_cast<std::uint32_t>(index) >= parent.child_count) break;
    const std::uint32_t child = children_[parent.first_child + static_cast<std::uint32_t>(index)];
    if (elements_[child].name != path[step].tag) break;
    reached = child;
  }
  for (std::uint32_t id = reached; id != kNone; id = elements_[id].parent) {
    const Element& element = elements_[id];
    if (element.tag_end > element.tag_begin) {
      return TextRange{offsets_.CharAt(element.tag_begin), offsets_.CharAt(element.tag_end)};
    }
  }
  return std::nullopt;
}

ElementPath PageMap::PathAt(std::size_t offset) const {
  if (extents_.empty() || offset > offsets_.CharCount()) return {};
  const std::size_t byte = offsets_.ByteOf(offset);
  const auto after = std::upper_bound(extents_.begin(), extents_.end(), byte,
                                      [](std::size_t b, const Extent& e) { return b < e.begin; });
  if (after == extents_.begin()) return {};
  auto at = static_cast<std::uint32_t>(after - extents_.begin() - 1);
  while (at != kNone && extents_[at].end <= byte) at = extents_[at].enclosing;
  if (at == kNone) return {};
  ElementPath path;
  for (std::uint32_t id = extents_[at].element; id != kNone; id = elements_[id].parent) {
    path.push_back(ElementStep{static_cast<int>(elements_[id].index_in_parent), elements_[id].name});
  }
  std::reverse(path.begin(), path.end());
  return path;
}

}  // namespace ostrivel
