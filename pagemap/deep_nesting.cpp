#include "pagemap/deep_nesting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace ostrivel {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view lower_word) {
  if (at > text.size() || text.size() - at < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (Lower(text[at + i]) != lower_word[i]) return false;
  }
  return true;
}

// "</name" followed by what ends a tag name: the end tag that ends raw text named so.
bool IsEndTagOf(std::string_view text, std::size_t at, std::string_view name) {
  if (!StartsWithNoCase(text, at, "</") || !StartsWithNoCase(text, at + 2, name)) return false;
  const std::size_t after = at + 2 + name.size();
  return after < text.size() && (IsSpace(text[after]) || text[after] == '/' || text[after] == '>');
}

bool IsStartTagOf(std::string_view text, std::size_t at, std::string_view name) {
  if (at >= text.size() || text[at] != '<' || !StartsWithNoCase(text, at + 1, name)) return false;
  const std::size_t after = at + 1 + name.size();
  return after < text.size() && (IsSpace(text[after]) || text[after] == '/' || text[after] == '>');
}

// What the tree builder does with an element, as bits. The first kTrackedTraits are looked up
// among the open elements (the topmost open element that has each).
enum Trait : std::uint32_t {
  kHtml = 1u << 0,               // in the HTML namespace
  kSpecial = 1u << 1,            // ends the search for what an end tag of another name ends
  kEndsItemSearch = 1u << 2,     // ends the search for the li, dd or dt a new one closes
  kScopeMarker = 1u << 3,        // bounds the scope in which an element counts as open
  kTableScopeMarker = 1u << 4,
  kFormattingMarker = 1u << 5,   // bounds how far back an <a> looks for an open one
  kTableContext = 1u << 6,       // says where in a table the builder is
  kHeading = 1u << 7,
  kVoid = 1u << 8,
  kRawText = 1u << 9,            // its content is text up to its end tag
  kClosesP = 1u << 10,           // its start tag closes an open p
  kImpliedEnd = 1u << 11,        // closed wherever the builder generates implied end tags
  kFormatting = 1u << 12,
  kBreaksOut = 1u << 13,         // in SVG or MathML content, ends that content
  kIntegrationPoint = 1u << 14,  // an SVG or MathML element whose content is HTML again
};
constexpr int kTrackedTraits = 8;

// Special elements; all but address, div and p also end the search for a list item.
constexpr std::uint32_t kS = kSpecial | kEndsItemSearch;
constexpr std::uint32_t kCell = kS | kScopeMarker | kFormattingMarker | kTableContext;

// The HTML elements the builder treats apart from "any other" element, as the parser in use
// knows them: dialog and search are not among them, and main closes a p but is not special.
const std::unordered_map<std::string_view, std::uint32_t>& HtmlTraitTable() {
  static const std::unordered_map<std::string_view, std::uint32_t> traits = {
      {"a", kFormatting}, {"address", kSpecial | kClosesP}, {"applet", kS | kScopeMarker | kFormattingMarker},
      {"area", kS | kVoid}, {"article", kS | kClosesP}, {"aside", kS | kClosesP},
      {"b", kFormatting | kBreaksOut}, {"base", kS | kVoid}, {"basefont", kS | kVoid}, {"bgsound", kS | kVoid},
      {"big", kFormatting | kBreaksOut}, {"blockquote", kS | kClosesP | kBreaksOut}, {"body", kS | kBreaksOut},
      {"br", kS | kVoid | kBreaksOut}, {"button", kS}, {"caption", kCell}, {"center", kS | kClosesP | kBreaksOut},
      {"code", kFormatting | kBreaksOut}, {"col", kS | kVoid}, {"colgroup", kS | kTableContext},
      {"dd", kS | kClosesP | kImpliedEnd | kBreaksOut}, {"details", kS | kClosesP}, {"dir", kS | kClosesP},
      {"div", kSpecial | kClosesP | kBreaksOut}, {"dl", kS | kClosesP | kBreaksOut},
      {"dt", kS | kClosesP | kImpliedEnd | kBreaksOut}, {"em", kFormatting | kBreaksOut},
      {"embed", kS | kVoid | kBreaksOut}, {"fieldset", kS | kClosesP}, {"figcaption", kS | kClosesP},
      {"figure", kS | kClosesP}, {"font", kFormatting}, {"footer", kS | kClosesP}, {"form", kS | kClosesP},
      {"frame", kS | kVoid}, {"frameset", kS}, {"h1", kS | kClosesP | kHeading | kBreaksOut},
      {"h2", kS | kClosesP | kHeading | kBreaksOut}, {"h3", kS | kClosesP | kHeading | kBreaksOut},
      {"h4", kS | kClosesP | kHeading | kBreaksOut}, {"h5", kS | kClosesP | kHeading | kBreaksOut},
      {"h6", kS | kClosesP | kHeading | kBreaksOut}, {"head", kS | kBreaksOut}, {"header", kS | kClosesP},
      {"hgroup", kS | kClosesP}, {"hr", kS | kVoid | kClosesP | kBreaksOut}, {"html", kS},
      {"i", kFormatting | kBreaksOut}, {"iframe", kS | kRawText}, {"image", kVoid}, {"img", kS | kVoid | kBreaksOut},
      {"input", kS | kVoid}, {"isindex", kS | kVoid}, {"keygen", kS | kVoid},
      {"li", kS | kClosesP | kImpliedEnd | kBreaksOut}, {"link", kS | kVoid},
      {"listing", kS | kClosesP | kBreaksOut}, {"main", kClosesP},
      {"marquee", kS | kScopeMarker | kFormattingMarker}, {"menu", kS | kClosesP | kBreaksOut},
      {"menuitem", kVoid}, {"meta", kS | kVoid | kBreaksOut}, {"nav", kS | kClosesP},
      {"nobr", kFormatting | kBreaksOut}, {"noembed", kS | kRawText}, {"noframes", kS | kRawText},
      {"noscript", kS | kRawText}, {"object", kS | kScopeMarker | kFormattingMarker},
      {"ol", kS | kClosesP | kBreaksOut}, {"optgroup", kImpliedEnd}, {"option", kImpliedEnd},
      {"p", kSpecial | kClosesP | kImpliedEnd | kBreaksOut}, {"param", kS | kVoid}, {"plaintext", kS | kClosesP},
      {"pre", kS | kClosesP | kBreaksOut}, {"rb", kImpliedEnd}, {"rp", kImpliedEnd}, {"rt", kImpliedEnd},
      {"rtc", kImpliedEnd}, {"ruby", kBreaksOut}, {"s", kFormatting | kBreaksOut}, {"script", kS | kRawText},
      {"section", kS | kClosesP}, {"select", kS}, {"small", kFormatting | kBreaksOut}, {"source", kS | kVoid},
      {"span", kBreaksOut}, {"strike", kFormatting | kBreaksOut}, {"strong", kFormatting | kBreaksOut},
      {"style", kS | kRawText}, {"sub", kBreaksOut}, {"summary", kS | kClosesP}, {"sup", kBreaksOut},
      {"table", kS | kScopeMarker | kTableScopeMarker | kTableContext | kBreaksOut},
      {"tbody", kS | kTableContext}, {"td", kCell},
      {"template", kS | kScopeMarker | kTableScopeMarker | kFormattingMarker | kTableContext},
      {"textarea", kS | kRawText}, {"tfoot", kS | kTableContext}, {"th", kCell}, {"thead", kS | kTableContext},
      {"title", kS | kRawText}, {"tr", kS | kTableContext}, {"track", kS | kVoid},
      {"tt", kFormatting | kBreaksOut}, {"u", kFormatting | kBreaksOut}, {"ul", kS | kClosesP | kBreaksOut},
      {"var", kBreaksOut}, {"wbr", kS | kVoid}, {"xmp", kS | kRawText | kClosesP},
  };
  return traits;
}

enum class Space : std::uint8_t { kHtml, kSvg, kMath };
constexpr std::uint32_t kSpaces = 3;

// Names the builder asks about: the first numbers a reader gives names.
enum Name : std::uint32_t {
  kA, kBody, kBr, kButton, kCaption, kCol, kColgroup, kDd, kDt, kForm, kFrameset, kH1, kH2, kH3, kH4, kH5,
  kH6, kHead, kHtmlElement, kImage, kInput, kKeygen, kLi, kMath, kNobr, kOl, kOptgroup, kOption, kP,
  kPlaintext, kRb, kRp, kRt, kRtc, kRuby, kScript, kSelect, kSvg, kTable, kTbody, kTd, kTemplate,
  kTextarea, kTfoot, kTh, kThead, kTr, kUl, kKnownNames
};
constexpr std::array<std::string_view, kKnownNames> kKnownNameText = {
    "a", "body", "br", "button", "caption", "col", "colgroup", "dd", "dt", "form", "frameset", "h1", "h2",
    "h3", "h4", "h5", "h6", "head", "html", "image", "input", "keygen", "li", "math", "nobr", "ol",
    "optgroup", "option", "p", "plaintext", "rb", "rp", "rt", "rtc", "ruby", "script", "select", "svg",
    "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "tr", "ul"};
constexpr std::uint32_t kNoName = UINT32_MAX;

std::uint32_t ForeignTraits(Space space, std::string_view name) {
  const bool html_inside = space == Space::kSvg
                               ? name == "foreignobject" || name == "desc" || name == "title"
                               : name == "mi" || name == "mo" || name == "mn" || name == "ms" || name == "mtext";
  if (html_inside) return kS | kScopeMarker | kIntegrationPoint;
  if (space == Space::kMath && name == "annotation-xml") return kS | kScopeMarker;
  return 0;
}

// Whether a doctype puts the page in quirks mode: only the HTML 4.01 and XHTML 1 ones and a
// plain <!DOCTYPE html> do not (transitional and frameset ones need their system identifier).
bool IsQuirksDoctype(std::string_view doctype) {
  std::string upper(doctype);
  for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  std::size_t name = 9;  // past "<!DOCTYPE"
  while (name < upper.size() && IsSpace(upper[name])) ++name;
  if (upper.compare(name, 4, "HTML") != 0) return true;
  const std::size_t public_id = upper.find("PUBLIC");
  if (public_id == std::string::npos) return upper.find("SYSTEM") != std::string::npos &&
                                             upper.find("ABOUT:LEGACY-COMPAT") == std::string::npos;
  const bool strict = upper.find("-//W3C//DTD HTML 4.01//") != std::string::npos ||
                      upper.find("-//W3C//DTD XHTML 1.") != std::string::npos;
  const bool loose = upper.find("-//W3C//DTD HTML 4.01 TRANSITIONAL//") != std::string::npos ||
                     upper.find("-//W3C//DTD HTML 4.01 FRAMESET//") != std::string::npos;
  const bool system_id = std::count(upper.begin(), upper.end(), '"') + std::count(upper.begin(), upper.end(), '\'') >= 4;
  return !(strict || (loose && system_id));
}

struct Tag {
  std::size_t begin = 0;  // at '<'
  std::size_t end = 0;    // past '>'
  bool self_closing = false;
};

// Reads the text once, tag by tag, keeping the open elements as the tree builder would.
class NestingReader {
 public:
  explicit NestingReader(std::string_view text) : text_(text) {
    for (const std::string_view name : kKnownNameText) NumberOf(name);
  }

  void Read() {
    while (at_ < text_.size()) {
      const std::size_t open = text_.find('<', at_);
      if (open == std::string_view::npos || open + 1 >= text_.size()) break;
      at_ = open + 1;
      const char next = text_[at_];
      bool goes_on = true;
      if (IsLetter(next)) goes_on = StartTag(open);
      else if (next == '/') goes_on = EndTagOrBogus(open);
      else if (next == '!') MarkupDeclaration(open);
      else if (next == '?') SkipPast('>', at_);
      if (!goes_on) break;
    }
    while (!open_.empty()) Pop(text_.size() + 1);  // still open at the end
  }

  std::vector<LeftOutElement> TakeElements() { return std::move(elements_); }
  std::vector<std::pair<std::size_t, std::size_t>> TakeBlanks() { return std::move(blanks_); }

 private:
  struct Open {
    std::uint32_t name;
    Space space;
    std::uint32_t traits;
    bool left_out;
    bool gone;                // taken out from under others (TakeOut); popped with them
    std::int32_t same_below;  // the next open element of this name and namespace below, or -1
    std::int32_t element;     // into elements_, or -1
  };

  // --- the tokenizer ----------------------------------------------------------------------

  // The tag from `open` ('<') whose name starts at `name_at`, its name lowered into name_;
  // nullopt when the text ends inside it (the tokenizer then drops it).
  std::optional<Tag> ReadTag(std::size_t open, std::size_t name_at) {
    name_.clear();
    std::size_t i = name_at;
    while (i < text_.size() && !IsSpace(text_[i]) && text_[i] != '/' && text_[i] != '>') {
      name_.push_back(Lower(text_[i++]));
    }
    Tag tag{open, 0, false};
    enum class State { kBeforeName, kName, kAfterName, kBeforeValue } state = State::kBeforeName;
    while (i < text_.size()) {
      const char c = text_[i];
      if (state == State::kBeforeValue) {
        if (IsSpace(c)) {
          ++i;
        } else if (c == '"' || c == '\'') {
          const std::size_t close = text_.find(c, i + 1);
          if (close == std::string_view::npos) return std::nullopt;
          i = close + 1;
          state = State::kBeforeName;
        } else if (c == '>') {
          break;
        } else {
          while (i < text_.size() && !IsSpace(text_[i]) && text_[i] != '>') ++i;
          state = State::kBeforeName;
        }
      } else if (c == '>') {
        break;
      } else if (c == '/') {
        if (i + 1 < text_.size() && text_[i + 1] == '>') {
          tag.self_closing = true;
          ++i;
          break;
        }
        ++i;
        state = State::kBeforeName;
      } else if (IsSpace(c)) {
        if (state == State::kName) state = State::kAfterName;
        ++i;
      } else if (c == '=' && state != State::kBeforeName) {
        state = State::kBeforeValue;
        ++i;
      } else {
        state = State::kName;  // a name may start with '='
        ++i;
      }
    }
    if (i >= text_.size()) return std::nullopt;
    tag.end = i + 1;
    name_number_ = NumberOf(name_);
    return tag;
  }

  void SkipPast(char c, std::size_t from) {
    const std::size_t found = text_.find(c, from);
    at_ = found == std::string_view::npos ? text_.size() : found + 1;
  }

  void MarkupDeclaration(std::size_t open) {
    if (StartsWithNoCase(text_, open, "<!--")) {
      std::size_t i = open + 4;
      if (i < text_.size() && text_[i] == '-') ++i;
      if (i < text_.size() && text_[i] == '>') {  // <!--> and <!--->
        at_ = i + 1;
        return;
      }
      for (std::size_t dashes = text_.find("--", open + 4); dashes != std::string_view::npos;
           dashes = text_.find("--", dashes + 1)) {
        if (StartsWithNoCase(text_, dashes + 2, ">")) {
          at_ = dashes + 3;
          return;
        }
        if (StartsWithNoCase(text_, dashes + 2, "!>")) {
          at_ = dashes + 4;
          return;
        }
      }
      at_ = text_.size();
      return;
    }
    if (StartsWithNoCase(text_, open, "<![cdata[") && !open_.empty() && open_.back().space != Space::kHtml) {
      const std::size_t close = text_.find("]]>", open + 9);
      at_ = close == std::string_view::npos ? text_.size() : close + 3;
      return;
    }
    SkipPast('>', open + 2);  // a doctype or a bogus comment
    if (StartsWithNoCase(text_, open, "<!doctype") && !seen_tag_) quirks_ = IsQuirksDoctype(text_.substr(open, at_ - open));
  }

  // The '<' of the end tag that ends raw text begun at `from` (the text's end when none does).
  std::size_t RawTextEnd(std::string_view name, std::size_t from) const {
    if (name == "script") return ScriptEnd(from);
    for (std::size_t at = text_.find("</", from); at != std::string_view::npos; at = text_.find("</", at + 2)) {
      if (IsEndTagOf(text_, at, name)) return at;
    }
    return text_.size();
  }

  // A script's text ends at "</script", except after a "<!--" and a "<script", where the
  // first "</script" only undoes the "<script" ("-->" ends both).
  std::size_t ScriptEnd(std::size_t from) const {
    enum class State { kData, kEscaped, kDoubleEscaped } state = State::kData;
    std::size_t i = from;
    while (i < text_.size()) {
      if (state == State::kData) {
        i = text_.find('<', i);
        if (i == std::string_view::npos) return text_.size();
        if (IsEndTagOf(text_, i, "script")) return i;
        if (!StartsWithNoCase(text_, i, "<!--")) {
          ++i;
          continue;
        }
        i += 4;
        state = State::kEscaped;
        while (i < text_.size() && text_[i] == '-') ++i;
        if (i < text_.size() && text_[i] == '>') state = State::kData;
        continue;
      }
      if (StartsWithNoCase(text_, i, "--")) {
        while (i < text_.size() && text_[i] == '-') ++i;
        if (i < text_.size() && text_[i] == '>') state = State::kData;
        continue;
      }
      if (state == State::kEscaped && IsEndTagOf(text_, i, "script")) return i;
      if (state == State::kEscaped && IsStartTagOf(text_, i, "script")) {
        state = State::kDoubleEscaped;
        i += 7;
      } else if (state == State::kDoubleEscaped && IsEndTagOf(text_, i, "script")) {
        state = State::kEscaped;
        i += 8;
      } else {
        ++i;
      }
    }
    return text_.size();
  }

  bool EndTagOrBogus(std::size_t open) {
    seen_tag_ = true;
    const std::size_t name_at = open + 2;
    if (name_at >= text_.size()) return true;  // "</" at the end is text
    if (text_[name_at] == '>') {
      at_ = name_at + 1;
      return true;
    }
    if (!IsLetter(text_[name_at])) {
      SkipPast('>', name_at);
      return true;
    }
    const std::optional<Tag> tag = ReadTag(open, name_at);
    if (!tag) return false;
    at_ = tag->end;
    if (!open_.empty() && open_.back().space != Space::kHtml && ForeignEndTag(*tag)) return true;
    EndTag(*tag);
    return true;
  }

  bool StartTag(std::size_t open) {
    const std::optional<Tag> tag = ReadTag(open, open + 1);
    if (!tag) return false;
    at_ = tag->end;
    seen_tag_ = true;
    if (InForeignContent()) {
      if (!(HtmlTraits(name_number_) & kBreaksOut)) {
        Insert(*tag, name_number_, open_.back().space, !tag->self_closing);
        return true;
      }
      while (InForeignContent()) Pop(tag->begin);
    }
    return HtmlStartTag(*tag);
  }

  // --- names and open elements ------------------------------------------------------------

  std::uint32_t NumberOf(const std::string& name) {
    const auto [found, fresh] = numbers_.try_emplace(name, static_cast<std::uint32_t>(numbers_.size()));
    if (fresh) {
      const auto& table = HtmlTraitTable();
      const auto traits = table.find(name);
      html_traits_.push_back(kHtml | (traits == table.end() ? 0 : traits->second));
      top_of_.resize(top_of_.size() + kSpaces, -1);
      names_.push_back(&found->first);
    }
    return found->second;
  }
  std::uint32_t NumberOf(std::string_view name) { return NumberOf(std::string(name)); }

  std::uint32_t HtmlTraits(std::uint32_t name) const { return html_traits_[name]; }

  // The topmost open element of the name (HTML unless said), or -1.
  std::int32_t TopOf(std::uint32_t name, Space space = Space::kHtml) const {
    return top_of_[name * kSpaces + static_cast<std::uint32_t>(space)];
  }
  bool TopIs(std::uint32_t name) const {
    return !open_.empty() && TopOf(name) == static_cast<std::int32_t>(open_.size()) - 1;
  }

  // The topmost open element with the trait (one of the tracked ones), or -1.
  std::int32_t Topmost(std::uint32_t trait) const {
    const auto& open = with_trait_[static_cast<std::size_t>(std::countr_zero(trait))];
    return open.empty() ? -1 : static_cast<std::int32_t>(open.back());
  }
  // The same among the elements the parser sees (below the left out ones).
  std::int32_t TopmostKept(std::uint32_t trait) const {
    const auto& open = with_trait_[static_cast<std::size_t>(std::countr_zero(trait))];
    const auto above = std::lower_bound(open.begin(), open.end(), first_left_out_);
    return above == open.begin() ? -1 : static_cast<std::int32_t>(*(above - 1));
  }

  // The element at `index` is open and no scope marker above it.
  bool InScope(std::int32_t index, std::int32_t marker) const { return index >= 0 && index >= marker; }
  bool InScope(std::int32_t index) const { return InScope(index, Topmost(kScopeMarker)); }
  bool InButtonScope(std::int32_t index) const {
    return InScope(index, std::max(Topmost(kScopeMarker), TopOf(kButton)));
  }

  bool InForeignContent() const {
    return !open_.empty() && open_.back().space != Space::kHtml && !(open_.back().traits & kIntegrationPoint);
  }
  bool InTemplate() const { return TopOf(kTemplate) >= 0; }
  bool TopIsLeftOut() const { return !open_.empty() && open_.back().left_out; }
  // The blanked tags of what is left out are text to the parser, and text right in a table,
  // row group, row or column group goes before the table unless it is all white space; text
  // right in a form may go to the form's parent when "</form>" takes the form out. So the
  // parser sees what opens there, and leaves out what is in that.
  bool TopMovesText() const {
    if (open_.empty() || open_.back().space != Space::kHtml) return false;
    const std::uint32_t name = open_.back().name;
    return name == kTable || IsRowGroup(name) || name == kTr || name == kColgroup || name == kForm;
  }
  // Beside the elements here: html, and head or body. What opens in a left out element is
  // left out too, so the left out elements are always the topmost ones.
  bool LeavesOutNext() const {
    return TopIsLeftOut() || (2 + open_.size() - gone_ > kParsedDepth && !TopMovesText());
  }

  // The name of the topmost open table part (or template), or kNoName outside tables.
  std::uint32_t TableContext() const {
    const std::int32_t at = Topmost(kTableContext);
    return at < 0 ? kNoName : open_[static_cast<std::size_t>(at)].name;
  }

  // --- what is left out -------------------------------------------------------------------

  void Blank(std::size_t begin, std::size_t end) {
    end = std::min(end, text_.size());
    if (begin >= end) return;
    if (!blanks_.empty() && begin <= blanks_.back().second) {
      blanks_.back().second = std::max(blanks_.back().second, end);
    } else {
      blanks_.emplace_back(begin, end);
    }
  }

  // A tag that opens, closes and makes nothing belongs to the left out part when it stands in
  // a left out element: the parser, not seeing that element, could take it for something else.
  void Ignore(const Tag& tag) {
    if (TopIsLeftOut()) Blank(tag.begin, tag.end);
  }

  std::int32_t Record(std::size_t tag_begin, std::size_t tag_end, std::size_t end, std::uint32_t name,
                      Space space = Space::kHtml) {
    if (InTemplate()) return -1;  // a fragment of its own
    const bool made_img = name == kImage && space == Space::kHtml;
    elements_.push_back(LeftOutElement{tag_begin, tag_end, end, made_img ? "img" : *names_[name]});
    return static_cast<std::int32_t>(elements_.size() - 1);
  }

  // Inserts an element named `name` for the tag; `implied`: one the builder makes at it.
  void Insert(const Tag& tag, std::uint32_t name, Space space, bool stays_open, bool implied = false) {
    const bool left_out = LeavesOutNext();
    std::int32_t element = -1;
    if (left_out) {
      const std::size_t tag_end = implied ? tag.begin : tag.end;
      Blank(tag.begin, tag_end);
      element = Record(tag.begin, tag_end, tag_end, name, space);
    }
    if (!stays_open) return;
    const std::uint32_t traits = space == Space::kHtml ? HtmlTraits(name) : ForeignTraits(space, *names_[name]);
    const auto index = static_cast<std::uint32_t>(open_.size());
    const std::uint32_t key = name * kSpaces + static_cast<std::uint32_t>(space);
    if (left_out && !TopIsLeftOut()) first_left_out_ = index;
    open_.push_back(Open{name, space, traits, left_out, false, top_of_[key], element});
    top_of_[key] = static_cast<std::int32_t>(index);
    for (int bit = 0; bit < kTrackedTraits; ++bit) {
      if (traits & (1u << bit)) with_trait_[static_cast<std::size_t>(bit)].push_back(index);
    }
  }
  void Insert(const Tag& tag, bool stays_open) { Insert(tag, name_number_, Space::kHtml, stays_open); }
  void Imply(const Tag& tag, std::uint32_t name) { Insert(tag, name, Space::kHtml, true, true); }

  // A raw text element: its text is skipped; left out, all of it is, with its tags.
  void InsertRawText(const Tag& tag) {
    const std::uint32_t name = name_number_;
    const std::size_t text_end = RawTextEnd(*names_[name], tag.end);
    std::size_t end = text_.size() + 1;  // still open at the end
    at_ = text_.size();
    if (text_end < text_.size()) {
      if (const std::optional<Tag> end_tag = ReadTag(text_end, text_end + 2)) end = at_ = end_tag->end;
    }
    if (!LeavesOutNext()) return;
    Blank(tag.begin, end);
    Record(tag.begin, tag.end, end, name);
  }

  // Closes the current element, and any taken out below it: they end with what was in them.
  void Pop(std::size_t closed_at) {
    do {
      const Open& top = open_.back();
      const auto index = static_cast<std::uint32_t>(open_.size() - 1);
      if (top.element >= 0) elements_[static_cast<std::size_t>(top.element)].end = closed_at;
      std::int32_t& top_of = top_of_[top.name * kSpaces + static_cast<std::uint32_t>(top.space)];
      if (top_of == static_cast<std::int32_t>(index)) top_of = top.same_below;  // else taken out before
      if (top.gone) --gone_;
      if (index == first_left_out_) first_left_out_ = UINT32_MAX;
      for (auto& open : with_trait_) {
        if (!open.empty() && open.back() == index) open.pop_back();
      }
      open_.pop_back();
    } while (!open_.empty() && open_.back().gone);
  }
  void PopAbove(std::int32_t index, const Tag& tag) {
    while (static_cast<std::int32_t>(open_.size()) - 1 > index) Pop(tag.begin);
  }
  // A start tag that closes the element at `index` (and those above it) before it.
  void CloseBefore(std::int32_t index, const Tag& tag) {
    PopAbove(index, tag);
    Pop(tag.begin);
  }
  // An end tag that ends the element at `index`: left out when that element is.
  void EndThrough(std::int32_t index, const Tag& tag) {
    if (open_[static_cast<std::size_t>(index)].left_out) Blank(tag.begin, tag.end);
    PopAbove(index, tag);
    Pop(tag.end);
  }

  // The adoption agency ends the formatting element at `index` (for its end tag, or for an
  // <a> or <nobr> while one is open). With a special element open above it, that one and what
  // is above it stay open (the parser copies the formatting element into them), and only the
  // element goes; else it closes with what is above it. Where the parser sees the tag, it sees
  // only the elements not left out.
  void AdoptionAgency(std::int32_t index, const Tag& tag, std::size_t own_end) {
    Open& element = open_[static_cast<std::size_t>(index)];
    const std::int32_t special = element.left_out ? Topmost(kSpecial) : TopmostKept(kSpecial);
    if (special < index) {
      PopAbove(index, tag);
      Pop(own_end);
      return;
    }
    if (element.element >= 0) elements_[static_cast<std::size_t>(element.element)].end = own_end;
    element.element = -1;
    TakeOut(index);
  }

  // Takes the element at `index` out of the open ones, leaving those above it open: it stays
  // in the stack here, no longer found or counted, and goes when what is above it is closed.
  void TakeOut(std::int32_t index) {
    Open& element = open_[static_cast<std::size_t>(index)];
    std::int32_t* link = &top_of_[element.name * kSpaces + static_cast<std::uint32_t>(element.space)];
    while (*link > index) link = &open_[static_cast<std::size_t>(*link)].same_below;
    if (*link == index) *link = element.same_below;
    element.gone = true;
    ++gone_;
  }

  // --- start tags -------------------------------------------------------------------------

  bool HtmlStartTag(const Tag& tag) {
    const std::uint32_t name = name_number_;
    const std::uint32_t traits = HtmlTraits(name);
    if (name == kHtmlElement || name == kBody || name == kHead) {
      Ignore(tag);
      return true;
    }
    if (name == kFrameset) {
      if (open_.empty()) return false;  // a frameset page: nothing can nest after it
      Ignore(tag);
      return true;
    }
    if (TopOf(kSelect) >= 0 && !SelectLetsThrough(tag)) return true;
    if (TopIs(kColgroup) && name != kCol && name != kTemplate) Pop(tag.begin);
    if (IsTablePart(name)) {
      TablePart(tag);
      return true;
    }
    if (name == kForm && form_ != Form::kNone && !InTemplate()) {
      // No form while the last one was not ended by its end tag (wherever it was closed).
      if (form_ == Form::kLeftOut) Blank(tag.begin, tag.end);
      Ignore(tag);
      return true;
    }
    if (traits & kClosesP) CloseP(tag);
    if (traits & kHeading && !open_.empty() && open_.back().traits & kHeading) Pop(tag.begin);
    if (name == kLi || name == kDd || name == kDt) CloseListItem(tag);
    if (name == kButton && InScope(TopOf(kButton))) CloseBefore(TopOf(kButton), tag);
    if (name == kNobr && InScope(TopOf(kNobr))) AdoptionAgency(TopOf(kNobr), tag, tag.begin);
    if (name == kA && TopOf(kA) > Topmost(kFormattingMarker)) AdoptionAgency(TopOf(kA), tag, tag.begin);
    if ((name == kOption || name == kOptgroup) && TopIs(kOption)) Pop(tag.begin);
    if (name == kRb || name == kRtc || name == kRp || name == kRt) CloseRubyParts(tag);
    if (traits & kRawText) {
      InsertRawText(tag);
      return true;
    }
    if (name == kPlaintext) {
      if (LeavesOutNext()) {
        Blank(tag.begin, text_.size());
        Record(tag.begin, tag.end, text_.size() + 1, name);
      }
      return false;  // the rest is its text
    }
    if (name == kSvg || name == kMath) {
      Insert(tag, name, name == kSvg ? Space::kSvg : Space::kMath, !tag.self_closing);
      return true;
    }
    const std::uint32_t context = TableContext();
    const bool in_table = context == kTable || context == kTbody || context == kThead || context == kTfoot ||
                          context == kTr;
    if (name == kForm && !InTemplate()) form_ = LeavesOutNext() ? Form::kLeftOut : Form::kKept;
    Insert(tag, !(traits & kVoid) && !(name == kForm && in_table));  // a form in a table holds nothing
    return true;
  }

  void CloseP(const Tag& tag) {
    if (InButtonScope(TopOf(kP))) CloseBefore(TopOf(kP), tag);
  }

  // An li closes the li open above any other special element but address, div and p; a dd or
  // dt the dd or dt so.
  void CloseListItem(const Tag& tag) {
    const std::int32_t item = name_number_ == kLi ? TopOf(kLi) : std::max(TopOf(kDd), TopOf(kDt));
    if (item >= 0 && item >= Topmost(kEndsItemSearch)) CloseBefore(item, tag);
  }

  void CloseRubyParts(const Tag& tag) {
    if (!InScope(TopOf(kRuby))) return;
    const bool keeps_rtc = name_number_ == kRp || name_number_ == kRt;
    while (!open_.empty() && open_.back().traits & kImpliedEnd && !(keeps_rtc && TopIs(kRtc))) Pop(tag.begin);
  }

  // In a select the builder takes options, option groups, scripts and templates, and ends the
  // select for another select, an input, a textarea, or a table's part in a table.
  bool SelectLetsThrough(const Tag& tag) {
    const std::uint32_t name = name_number_;
    const std::int32_t select = TopOf(kSelect);
    const bool in_table = Topmost(kTableContext) >= 0 && Topmost(kTableContext) < select;
    if (name == kSelect) {
      EndThrough(select, tag);  // as </select>
      return false;
    }
    if (name == kInput || name == kKeygen || name == kTextarea || (IsTablePart(name) && in_table)) {
      CloseBefore(select, tag);
      return true;
    }
    if (name == kOptgroup && TopIs(kOption)) Pop(tag.begin);
    if (name == kOptgroup && TopIs(kOptgroup)) Pop(tag.begin);  // option groups do not nest
    if (name == kOption || name == kOptgroup || name == kScript || name == kTemplate) return true;
    Ignore(tag);
    return false;
  }

  static bool IsTablePart(std::uint32_t name) {
    return name == kCaption || name == kCol || name == kColgroup || name == kTbody || name == kThead ||
           name == kTfoot || name == kTr || name == kTd || name == kTh || name == kTable;
  }
  static bool IsRowGroup(std::uint32_t name) { return name == kTbody || name == kThead || name == kTfoot; }

  // A table's parts: captions, column groups and columns, row groups, rows, cells, tables.
  void TablePart(const Tag& tag) {
    const std::uint32_t name = name_number_;
    for (;;) {
      const std::uint32_t context = TableContext();
      const bool in_cell = context == kTd || context == kTh || context == kCaption;
      if (name == kTable && (context == kNoName || in_cell)) {
        if (!quirks_) CloseP(tag);
        Insert(tag, true);
        return;
      }
      if (context == kNoName) {
        Ignore(tag);  // a table's part outside a table
        return;
      }
      if (in_cell) {
        CloseBefore(Topmost(kTableContext), tag);
        continue;
      }
      if (context == kTemplate) {
        Insert(tag, name != kCol);
        return;
      }
      const std::int32_t root = Topmost(kTableScopeMarker);  // the table, or a template
      if (root < 0) {
        Ignore(tag);
        return;
      }
      const bool in_a_table = open_[static_cast<std::size_t>(root)].name == kTable;
      if (name == kTable) {
        if (!in_a_table) {
          Insert(tag, true);
          return;
        }
        CloseBefore(root, tag);  // a table in a table ends it
        continue;
      }
      if (name == kCol) {
        if (context != kColgroup) {
          PopAbove(root, tag);
          if (in_a_table) Imply(tag, kColgroup);
        }
        Insert(tag, false);
        return;
      }
      if (name == kCaption || name == kColgroup || IsRowGroup(name)) {
        PopAbove(root, tag);
        Insert(tag, true);
        return;
      }
      if (name == kTr && context == kTr) {
        CloseBefore(Topmost(kTableContext), tag);
        continue;
      }
      if (context == kTr) {
        PopAbove(Topmost(kTableContext), tag);  // a cell in a row
      } else {
        if (IsRowGroup(context)) {
          PopAbove(Topmost(kTableContext), tag);
        } else {
          PopAbove(root, tag);
          if (in_a_table) Imply(tag, kTbody);
        }
        if (name != kTr) Imply(tag, kTr);
      }
      Insert(tag, true);
      return;
    }
  }

  // --- end tags ---------------------------------------------------------------------------

  // An end tag read where SVG or MathML is current: it ends the element of its name open
  // above every HTML element; false when the builder reads it as an HTML end tag. (The parser
  // keeps no end tag for such an element: its source ends where the end tag starts.)
  bool ForeignEndTag(const Tag& tag) {
    const std::int32_t foreign = std::max(TopOf(name_number_, Space::kSvg), TopOf(name_number_, Space::kMath));
    if (foreign < 0 || foreign < Topmost(kHtml)) return false;
    if (open_[static_cast<std::size_t>(foreign)].left_out) Blank(tag.begin, tag.end);
    PopAbove(foreign, tag);
    Pop(tag.begin);
    return true;
  }

  void EndTag(const Tag& tag) {
    const std::uint32_t name = name_number_;
    const std::uint32_t traits = HtmlTraits(name);
    if (TopOf(kSelect) >= 0 && SelectEndTag(tag)) return;
    if (name == kP && !InButtonScope(TopOf(kP))) {
      Leaf(tag);  // "</p>" alone makes an empty p
      return;
    }
    if (name == kBr) {
      Leaf(tag);
      return;
    }
    std::int32_t target = TopOf(name);
    if (traits & kHeading) {
      for (const std::uint32_t heading : {kH1, kH2, kH3, kH4, kH5, kH6}) target = std::max(target, TopOf(heading));
      if (!InScope(target)) target = -1;
    } else if (name == kLi) {
      if (!InScope(target, std::max({Topmost(kScopeMarker), TopOf(kOl), TopOf(kUl)}))) target = -1;
    } else if (name == kTemplate) {
      // ends the template whatever is open in it
    } else if (IsTablePart(name)) {
      if (!InScope(target, Topmost(kTableScopeMarker))) target = -1;
    } else if (name == kForm && !InTemplate()) {
      FormEndTag(tag);
      return;
    } else if (name == kBody || name == kHtmlElement) {
      target = -1;
    } else if (traits & kFormatting) {
      if (InScope(target)) {
        if (open_[static_cast<std::size_t>(target)].left_out) Blank(tag.begin, tag.end);
        AdoptionAgency(target, tag, tag.end);
        return;
      }
      target = -1;
    } else if (traits & (kSpecial | kClosesP)) {
      if (!InScope(target)) target = -1;
    } else if (target < Topmost(kSpecial)) {
      target = -1;
    }
    if (target >= 0) {
      EndThrough(target, tag);
    } else {
      Ignore(tag);
    }
  }

  // "</form>" ends the form element the builder keeps: it takes just that element from the
  // open ones, and lets the next form in.
  void FormEndTag(const Tag& tag) {
    const Form form = std::exchange(form_, Form::kNone);
    if (form == Form::kNone) {
      Ignore(tag);
      return;
    }
    // A form the parser sees: it must see this tag too, to let the next form in.
    const std::int32_t open = TopOf(kForm);
    if (form == Form::kLeftOut) Blank(tag.begin, tag.end);
    if (!InScope(open, form == Form::kKept ? TopmostKept(kScopeMarker) : Topmost(kScopeMarker))) return;
    while (open_.back().traits & kImpliedEnd) Pop(tag.begin);
    // The parser keeps no end tag for it: its source ends where "</form>" starts, or, taken
    // from under other open elements, where the last of them ends.
    if (open == static_cast<std::int32_t>(open_.size()) - 1) {
      Pop(tag.begin);
    } else {
      TakeOut(open);
    }
  }

  // An element the end tag makes on its own ("</p>", "</br>").
  void Leaf(const Tag& tag) {
    if (!LeavesOutNext()) return;
    Blank(tag.begin, tag.end);
    Record(tag.begin, tag.end, tag.end, name_number_);
  }

  // An end tag in a select; false when the builder reads it as it would outside.
  bool SelectEndTag(const Tag& tag) {
    const std::uint32_t name = name_number_;
    const std::int32_t select = TopOf(kSelect);
    if (IsTablePart(name) && TopOf(name) >= 0 && TopOf(name) < select) {
      CloseBefore(select, tag);  // in a table: ends the select, then is read again
      return false;
    }
    std::int32_t target = -1;
    if (name == kOption && TopIs(kOption)) {
      target = TopOf(kOption);
    } else if (name == kOptgroup) {
      if (TopIs(kOption) && TopOf(kOptgroup) == static_cast<std::int32_t>(open_.size()) - 2) Pop(tag.begin);
      if (TopIs(kOptgroup)) target = TopOf(kOptgroup);
    } else if (name == kSelect) {
      target = select;
    }
    if (target >= 0) {
      EndThrough(target, tag);
    } else {
      Ignore(tag);
    }
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string name_;  // of the tag read last, A-Z lowered
  std::uint32_t name_number_ = 0;
  bool seen_tag_ = false;  // a doctype counts only before the first tag
  bool quirks_ = true;     // a page without a standard doctype: a table does not close an open p
  enum class Form { kNone, kKept, kLeftOut } form_ = Form::kNone;  // what set the builder's form pointer
  std::vector<Open> open_;
  std::uint32_t gone_ = 0;                        // open elements taken out from under others
  std::uint32_t first_left_out_ = UINT32_MAX;     // the lowest left out open element
  std::unordered_map<std::string, std::uint32_t> numbers_;
  std::vector<const std::string*> names_;  // by number
  std::vector<std::uint32_t> html_traits_;  // by number
  std::vector<std::int32_t> top_of_;        // by number and namespace: the topmost open element, or -1
  std::array<std::vector<std::uint32_t>, kTrackedTraits> with_trait_;
  std::vector<LeftOutElement> elements_;
  std::vector<std::pair<std::size_t, std::size_t>> blanks_;
};

}  // namespace

DeepNesting::DeepNesting(std::string_view text) {
  NestingReader reader(text);
  reader.Read();
  elements_ = reader.TakeElements();
  blanks_ = reader.TakeBlanks();
}

void DeepNesting::BlankIn(std::string& text) const {
  for (const auto& [begin, end] : blanks_) {
    if (end > text.size()) break;
    text.replace(begin, end - begin, end - begin, ' ');
  }
}

}  // namespace ostrivel
