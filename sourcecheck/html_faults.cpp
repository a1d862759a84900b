#include "sourcecheck/html_faults.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "pagemap/parsed_html.h"
#include "sourcecheck/element_list.h"
#include "sourcecheck/page_styles.h"
#include "sourcecheck/parser_errors.h"
#include "sourcecheck/parser_text.h"
#include "sourcecheck/tag_names.h"
#include "sourcecheck/text_places.h"

namespace ostrivel {

namespace {

using parser_errors::Record;

// A fault in bytes, before it is placed in characters and lines.
struct RawFault {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};

// The parser copies the open elements into every error record it keeps, so the records of a
// deeply nested page can take the depth times their number: their bound shrinks with the
// depth the page could reach (its number of start tags), within some 64 MB. End tags beyond
// the bound are still found in the text (ReportSilentlyDroppedEndTags).
int ErrorRecordBound(std::string_view text) {
  constexpr std::size_t kBudgetBytes = std::size_t{64} << 20;
  constexpr std::size_t kMost = 5000, kLeast = 16;
  std::size_t start_tags = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    const char next = at + 1 < text.size() ? text[at + 1] : ' ';
    if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z')) ++start_tags;
  }
  const std::size_t bound = kBudgetBytes / (sizeof(void*) * std::max<std::size_t>(start_tags, 1));
  return static_cast<int>(std::clamp(bound, kLeast, kMost));
}

// The bytes of the character that starts at `at` (an invalid byte is one character).
std::size_t CharBytes(std::string_view text, std::size_t at) {
  std::size_t next = at + 1;
  while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
  return std::min(next, text.size()) - at;
}

// A name or value from the text as a message shows it: a long one cut short.
std::string Shown(std::string_view written) {
  constexpr int kMostChars = 40;
  std::size_t end = 0;
  for (int chars = 0; end < written.size() && chars < kMostChars; ++chars) end += CharBytes(written, end);
  return end < written.size() ? std::string(written.substr(0, end)) + "…" : std::string(written);
}

std::string Tag(std::string_view name) { return "<" + Shown(name) + ">"; }
std::string EndTag(std::string_view name) { return "</" + Shown(name) + ">"; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

class FaultFinder {
 public:
  // `parsed_text` is what `parsed` was parsed from: `text` or a copy of the same length
  // (parser_text.h); names are read from `text`.
  FaultFinder(std::string_view text, std::string_view parsed_text, const ParsedHtml& parsed, const TextPlaces& places,
              std::stop_token stop)
      : text_(text), parsed_text_(parsed_text), parsed_(parsed), places_(places), stop_(std::move(stop)),
        elements_(ListElements(parsed.Document(), text)) {}

  // nullopt when stopped.
  std::optional<std::vector<RawFault>> Find() {
    IndexElements();
    MatchUnknownEndTags();
    CollectSelfClosedTags();
    FindUnendedElements();
    if (stop_.stop_requested()) return std::nullopt;
    ReportForcedEnds();
    ReadParserRecords();
    ReportEndTagsMadeElements();
    ReportSilentlyDroppedEndTags();
    if (stop_.stop_requested()) return std::nullopt;
    ReportFosteredContent();
    ReportUnknownNames();
    ReportDuplicateIds();
    return std::move(faults_);
  }

  const std::vector<ListedElement>& Elements() const { return elements_; }

 private:
  std::string Line(std::size_t at) const { return std::to_string(places_.LineOf(at)); }
  std::string TagWithLine(const ListedElement& element) const {
    return Tag(element.name) + "（第 " + Line(element.start) + " 行）";
  }

  void Add(std::size_t begin, std::size_t end, std::string text) {
    faults_.push_back({begin, std::max(begin, end), std::move(text)});
  }
  void AddAtTag(std::size_t at, std::string text) { Add(at, tag_names::TagEnd(text_, at), std::move(text)); }

  // The offset of a place the parser points at in the text it parsed.
  std::optional<std::size_t> OffsetOf(const char* at) const {
    if (at < parsed_text_.data() || at > parsed_text_.data() + parsed_text_.size()) return std::nullopt;
    return static_cast<std::size_t>(at - parsed_text_.data());
  }
  std::size_t OffsetOf(const Record& record) const {
    return OffsetOf(record.original_text).value_or(std::min<std::size_t>(record.position.offset, text_.size()));
  }

  void IndexElements();
  void MatchUnknownEndTags();
  void CollectSelfClosedTags();
  void FindUnendedElements();
  bool FosteredAndEndedWithItsTable(std::size_t index) const;
  void ReportForcedEnds();
  std::string StillApplied(const std::vector<std::size_t>& ended) const;
  void ReadParserRecords();
  void ReportAttributeSyntax(const Record& record, std::size_t at);
  bool InLastFaultyValue(std::size_t at) const;
  void ReportDuplicateAttribute(const Record& record, std::size_t at);
  void ReportSelfClosedTag(std::size_t at);
  void ReportStartTagRecord(std::size_t at);
  void ReportFormattingInItsKind(const std::string& name, std::size_t at);
  void ReportIgnoredStartTag(const std::string& name, std::size_t at);
  void ReportEndTagRecord(const Record& record, std::size_t at);
  void Owe(const std::string& name, std::size_t at);
  bool ExplainedByForcedEnd(const std::string& name, std::size_t at);
  const ListedElement* OpenElementAt(std::string_view name, std::size_t at) const;
  void ReportEndTagsMadeElements();
  void ReportSilentlyDroppedEndTags();
  std::vector<std::pair<std::size_t, std::size_t>> TextTheParserTookAsIs() const;
  void ReportFosteredContent();
  void ReportFosteredBefore(const ListedElement& table);
  void ReportUnknownNames();
  void ReportDuplicateIds();

  std::string_view text_;
  std::string_view parsed_text_;
  const ParsedHtml& parsed_;
  const TextPlaces& places_;
  std::stop_token stop_;
  std::vector<ListedElement> elements_;
  std::vector<std::size_t> by_start_;              // indexes into elements_, written ones, by start
  std::unordered_set<std::size_t> written_starts_;
  std::unordered_set<std::size_t> made_from_end_tag_;
  std::unordered_set<std::size_t> own_end_tags_;
  std::unordered_set<std::size_t> reopened_starts_;  // formatting elements the parser opened again
  std::unordered_set<std::size_t> self_closed_;
  std::unordered_set<std::size_t> recorded_end_tags_;  // every end tag the parser made a record of
  std::map<std::size_t, std::vector<std::size_t>> forced_at_;  // tag -> elements it ended
  // End tags still owed by elements a tag ended early and by ignored start tags, by where that
  // happened: their late end tag is no second fault.
  std::unordered_map<std::string, std::vector<std::size_t>> owed_end_tags_;
  std::optional<std::size_t> last_faulty_value_;  // the last unquoted value character reported
  std::vector<RawFault> faults_;
};

void FaultFinder::IndexElements() {
  by_start_.reserve(elements_.size());
  written_starts_.reserve(elements_.size());
  own_end_tags_.reserve(elements_.size());
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const ListedElement& element = elements_[i];
    if (element.from_end_tag) made_from_end_tag_.insert(element.start);
    if ((element.node->parse_flags & GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT) != 0) {
      reopened_starts_.insert(element.start);  // a copy keeps the start of the one it copies
    }
    if (!element.written) continue;
    by_start_.push_back(i);
    written_starts_.insert(element.start);
    if (element.ended_by_own_tag && element.end > element.start) own_end_tags_.insert(element.end);
  }
  std::stable_sort(by_start_.begin(), by_start_.end(),
                   [this](std::size_t a, std::size_t b) { return elements_[a].start < elements_[b].start; });
}

// The parser library ends an element of an unknown name (a custom element) with the end tag of
// any other unknown name; the browser ends the open element of that name. So an ancestor named
// by such an end tag counts as ended by it.
void FaultFinder::MatchUnknownEndTags() {
  constexpr int kMostSteps = 256;
  for (const ListedElement& element : elements_) {
    if (!element.written || element.ended_by_own_tag || element.node->v.element.original_end_tag.length == 0) continue;
    if (!tag_names::IsEndTagAt(text_, element.end)) continue;
    const std::string end_name = tag_names::TagNameAt(text_, element.end);
    int steps = 0;
    for (int up = element.parent; up >= 0 && steps < kMostSteps; up = elements_[up].parent, ++steps) {
      ListedElement& ancestor = elements_[up];
      if (ancestor.name != end_name) continue;
      if (!ancestor.ended_by_own_tag) {
        ancestor.ended_by_own_tag = true;
        ancestor.end = element.end;
        own_end_tags_.insert(element.end);
      }
      break;
    }
  }
}

void FaultFinder::CollectSelfClosedTags() {
  const GumboVector& records = parsed_.Errors();
  for (unsigned int i = 0; i < records.length; ++i) {
    const auto& record = *static_cast<const Record*>(records.data[i]);
    if (record.kind == parser_errors::kSelfClosingIgnored) self_closed_.insert(OffsetOf(record));
  }
}

void FaultFinder::FindUnendedElements() {
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const ListedElement& element = elements_[i];
    if (!element.written || element.ended_by_own_tag || element.from_end_tag) continue;
    if (tag_names::IsVoid(element.name) || tag_names::HasOptionalEndTag(element.name)) continue;
    if (self_closed_.contains(element.start)) continue;  // reported at its "/>"
    if (element.end == 0) continue;  // taken off by the parser's repairs; its records tell
    if (element.end >= text_.size()) {
      AddAtTag(element.start, Tag(element.name) + " 在第 " + Line(element.start) + " 行打开，未结束");
    } else if (element.end <= element.start) {
      AddAtTag(element.start, Tag(element.name) + " 不能放在此处，已被立即结束");
    } else if (!FosteredAndEndedWithItsTable(i)) {
      forced_at_[element.end].push_back(i);
    }
  }
}

// Content moved out of a table (reported as such) is ended by the table's next row, cell or end
// tag, which is no fault of its own; an element inside a cell that such a tag ends is one.
bool FaultFinder::FosteredAndEndedWithItsTable(std::size_t index) const {
  static constexpr std::array<std::string_view, 9> kTableTags = {
      "table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup"};
  const std::size_t at = elements_[index].end;
  const std::string by = tag_names::TagNameAt(text_, at);
  if (std::find(kTableTags.begin(), kTableTags.end(), by) == kTableTags.end()) return false;
  constexpr int kMostSteps = 256;  // deeper, it is taken for a cell's content: reported
  int steps = 0;
  for (int up = elements_[index].parent; up >= 0; up = elements_[up].parent) {
    const ListedElement& ancestor = elements_[up];
    if (ancestor.end != at) return true;  // the tag ends nothing further up
    if (ancestor.name == "td" || ancestor.name == "th" || ancestor.name == "caption" || ++steps > kMostSteps) return false;
  }
  return true;
}

void FaultFinder::ReportForcedEnds() {
  for (const auto& [at, ended] : forced_at_) {
    const std::string name = tag_names::TagNameAt(text_, at);
    const bool end_tag = tag_names::IsEndTagAt(text_, at);
    constexpr std::size_t kMostNamed = 4;  // a row stays short however many it ends
    std::string listed;
    bool all_formatting = tag_names::IsFormatting(name);
    for (std::size_t i = 0; i < ended.size(); ++i) {
      const ListedElement& element = elements_[ended[i]];
      if (i < kMostNamed) listed += (i > 0 ? "、" : "") + TagWithLine(element);
      all_formatting = all_formatting && tag_names::IsFormatting(element.name);
      Owe(element.name, at);
    }
    if (ended.size() > kMostNamed) listed += "等 " + std::to_string(ended.size()) + " 个元素";
    const ListedElement& outermost = elements_[ended.front()];
    if (!end_tag && outermost.name == name) {
      AddAtTag(at, Tag(name) + " 不能放在另一个 " + TagWithLine(outermost) + "中：前一个在此被结束");
    } else if (end_tag && all_formatting) {
      AddAtTag(at, EndTag(name) + " 结束时 " + listed + "仍未结束" + StillApplied(ended));
    } else {
      AddAtTag(at, listed + "在 " + (end_tag ? EndTag(name) : Tag(name)) + " 处被迫结束" + StillApplied(ended));
    }
  }
}

// A formatting element ended early stays in force: the parser opens it again for the content
// that follows (as the browser does), up to its own end tag or the page's end. Said once, here,
// rather than at every later end tag that ends one of its copies.
std::string FaultFinder::StillApplied(const std::vector<std::size_t>& ended) const {
  std::string names;
  for (const std::size_t index : ended) {
    const ListedElement& element = elements_[index];
    if (!reopened_starts_.contains(element.start)) continue;
    if (names.find(Tag(element.name)) != std::string::npos) continue;
    names += (names.empty() ? "" : "、") + Tag(element.name);
  }
  return names.empty() ? "" : "；其后的内容仍套用 " + names;
}

void FaultFinder::ReadParserRecords() {
  const GumboVector& records = parsed_.Errors();
  for (unsigned int i = 0; i < records.length; ++i) {
    const auto& record = *static_cast<const Record*>(records.data[i]);
    const std::size_t at = OffsetOf(record);
    switch (record.kind) {
      case parser_errors::kAttributeNameInvalid:
      case parser_errors::kUnquotedValueMissing:
      case parser_errors::kUnquotedValueInvalid:
      case parser_errors::kAfterAttributeInvalid:
      case parser_errors::kSolidusInvalid:
        ReportAttributeSyntax(record, at);
        break;
      case parser_errors::kDuplicateAttribute:
        ReportDuplicateAttribute(record, at);
        break;
      case parser_errors::kSelfClosingIgnored:
        ReportSelfClosedTag(at);
        break;
      case parser_errors::kTreeBuilding:
        if (record.detail.tree.token == parser_errors::kStartTag) ReportStartTagRecord(at);
        if (record.detail.tree.token == parser_errors::kEndTag) {
          recorded_end_tags_.insert(at);
          ReportEndTagRecord(record, at);
        }
        break;
      default:
        break;  // character references, comments, the doctype: nothing the page's tree shows
    }
  }
}

void FaultFinder::ReportAttributeSyntax(const Record& record, std::size_t at) {
  if (at >= text_.size()) return;
  const std::size_t end = at + CharBytes(text_, at);
  const std::string shown(text_.substr(at, end - at));
  switch (record.kind) {
    case parser_errors::kAttributeNameInvalid:
      Add(at, end, "属性名中不能有“" + shown + "”" + (shown == "<" ? "：前面可能缺少“>”" : ""));
      break;
    case parser_errors::kUnquotedValueMissing:
      Add(at, end, "属性缺少值：“=”之后直接是“>”");
      break;
    case parser_errors::kUnquotedValueInvalid:
      if (InLastFaultyValue(at)) break;  // one row for the value
      last_faulty_value_ = at;
      Add(at, end, "未加引号的属性值中不能有“" + shown + "”：请给属性值加上引号");
      break;
    case parser_errors::kAfterAttributeInvalid:
      Add(at, end, "属性之间缺少空格");
      break;
    default:
      Add(at, end, "标记中的“/”后面不是“>”，被忽略");
      break;
  }
}

// Whether `at` lies in the same unquoted value as the last character reported in one.
bool FaultFinder::InLastFaultyValue(std::size_t at) const {
  if (!last_faulty_value_ || *last_faulty_value_ >= at) return false;
  const std::string_view between = text_.substr(*last_faulty_value_, at - *last_faulty_value_);
  return std::none_of(between.begin(), between.end(), [](char c) { return IsSpace(c) || c == '>'; });
}

void FaultFinder::ReportDuplicateAttribute(const Record& record, std::size_t at) {
  const char* name = record.detail.duplicate_attribute.name;
  const std::string shown = name != nullptr ? name : "";
  Add(at, std::min(text_.size(), at + shown.size()), "重复的属性 " + Shown(shown) + "：只有第一个有效");
}

void FaultFinder::ReportSelfClosedTag(std::size_t at) {
  const std::string name = tag_names::TagNameAt(text_, at);
  // The parser library takes <col/> in a table for a fault; col is void like br.
  if (name.empty() || tag_names::IsVoid(name)) return;
  AddAtTag(at, "<" + Shown(name) + "/> 中的“/”被忽略：" + Tag(name) + " 不是空元素，仍需 " + EndTag(name));
}

void FaultFinder::ReportStartTagRecord(std::size_t at) {
  if (forced_at_.contains(at)) return;
  const std::string name = tag_names::TagNameAt(text_, at);
  if (name.empty() || tag_names::IsEndTagAt(text_, at)) return;
  if (written_starts_.contains(at)) {
    ReportFormattingInItsKind(name, at);
  } else {
    ReportIgnoredStartTag(name, at);
  }
}

// <a> in <a> (and <nobr> in <nobr>): the parser ends the outer one, and where it had to move
// what that one held, the outer one is left without an end to report it by.
void FaultFinder::ReportFormattingInItsKind(const std::string& name, std::size_t at) {
  if (name != "a" && name != "nobr") return;
  if (const ListedElement* open = OpenElementAt(name, at)) {
    AddAtTag(at, Tag(name) + " 不能放在另一个 " + TagWithLine(*open) + "中：前一个在此被结束");
  }
}

void FaultFinder::ReportIgnoredStartTag(const std::string& name, std::size_t at) {
  Owe(name, at);
  if (name == "html" || name == "body" || name == "head") {
    AddAtTag(at, "多余的 " + Tag(name) + "：文档已有 " + Tag(name) + "，此标记被忽略");
  } else if (const ListedElement* open = OpenElementAt(name, at)) {
    AddAtTag(at, Tag(name) + " 不能放在另一个 " + TagWithLine(*open) + "中，已被忽略");
  } else {
    AddAtTag(at, Tag(name) + " 不能放在此处，已被忽略");
  }
}

void FaultFinder::ReportEndTagRecord(const Record& record, std::size_t at) {
  if (!tag_names::IsEndTagAt(text_, at)) return;
  const std::string name = tag_names::TagNameAt(text_, at);
  if (name.empty() || name == "body" || name == "html") return;  // open elements are reported
  if (made_from_end_tag_.contains(at) || forced_at_.contains(at) || own_end_tags_.contains(at)) return;
  if (tag_names::IsVoid(name)) {
    AddAtTag(at, EndTag(name) + " 无效：" + Tag(name) + " 是空元素，没有结束标记");
    return;
  }
  const GumboVector& stack = record.detail.tree.tag_stack;
  const auto tag_at = [&stack](unsigned int i) {
    return static_cast<GumboTag>(reinterpret_cast<std::uintptr_t>(stack.data[i]));
  };
  bool still_open = record.detail.tree.tag == GUMBO_TAG_UNKNOWN;  // unknown names: by the text
  for (unsigned int i = 0; i < stack.length && !still_open; ++i) still_open = tag_at(i) == record.detail.tree.tag;
  if (const ListedElement* open = still_open ? OpenElementAt(name, at) : nullptr) {
    const GumboTag current = stack.length > 0 ? tag_at(stack.length - 1) : GUMBO_TAG_UNKNOWN;
    const std::string inner = current != GUMBO_TAG_UNKNOWN && current != GUMBO_TAG_LAST ? gumbo_normalized_tagname(current) : "";
    if (!inner.empty() && inner != name) {
      AddAtTag(at, EndTag(name) + " 无法在 " + Tag(inner) + " 之中结束 " + TagWithLine(*open) + "：标记交错，已被忽略");
    } else {
      AddAtTag(at, EndTag(name) + " 无法在此结束 " + TagWithLine(*open) + "，已被忽略");
    }
    return;
  }
  if (ExplainedByForcedEnd(name, at)) return;
  AddAtTag(at, "多余的结束标记 " + EndTag(name) + "：没有打开的 " + Tag(name));
}

void FaultFinder::Owe(const std::string& name, std::size_t at) {
  std::vector<std::size_t>& places = owed_end_tags_[name];
  places.insert(std::upper_bound(places.begin(), places.end(), at), at);
}

// A late end tag of an element some earlier tag ended: one fault, reported at that tag.
bool FaultFinder::ExplainedByForcedEnd(const std::string& name, std::size_t at) {
  const auto owed = owed_end_tags_.find(name);
  if (owed == owed_end_tags_.end()) return false;
  std::vector<std::size_t>& places = owed->second;
  const auto after = std::lower_bound(places.begin(), places.end(), at);
  if (after == places.begin()) return false;
  places.erase(std::prev(after));
  return true;
}

// The innermost element of `name` whose start tag lies before `at` and which was still open
// there, looked for among the nearest few thousand start tags before it.
const ListedElement* FaultFinder::OpenElementAt(std::string_view name, std::size_t at) const {
  constexpr int kMostSteps = 4000;
  auto before = std::lower_bound(by_start_.begin(), by_start_.end(), at,
                                 [this](std::size_t index, std::size_t offset) { return elements_[index].start < offset; });
  for (int steps = 0; before != by_start_.begin() && steps < kMostSteps; ++steps) {
    const ListedElement& element = elements_[*--before];
    if (element.name != name || element.foreign) continue;
    if (element.end == 0 || element.end >= at) return &element;
  }
  return nullptr;
}

// </p> with no <p> open and </br> are taken for elements of their own.
void FaultFinder::ReportEndTagsMadeElements() {
  std::vector<const ListedElement*> early_paragraphs;  // ended by a start tag, in document order
  for (const ListedElement& element : elements_) {
    if (element.written && element.name == "p" && !element.ended_by_own_tag && element.end > element.start &&
        element.end < text_.size() && !tag_names::IsEndTagAt(text_, element.end)) {
      early_paragraphs.push_back(&element);
    }
    if (!element.from_end_tag) continue;
    const std::size_t at = element.start;
    if (element.name == "br") {
      AddAtTag(at, "</br> 无效：<br> 是空元素，没有结束标记（这里被当作 <br>）");
    } else if (element.name == "p") {
      const ListedElement* early = nullptr;
      while (!early_paragraphs.empty() && early == nullptr) {
        if (early_paragraphs.back()->end < at) early = early_paragraphs.back();
        early_paragraphs.pop_back();
      }
      if (early != nullptr) {
        const std::string by = tag_names::TagNameAt(text_, early->end);
        AddAtTag(at, "多余的结束标记 </p>：" + TagWithLine(*early) + "已在第 " + Line(early->end) + " 行的 " +
                         Tag(by) + " 处结束");
      } else {
        AddAtTag(at, "多余的结束标记 </p>：没有打开的 <p>");
      }
    }
  }
}

// The parser library drops some end tags that end nothing without a record (</b> with no <b>
// open, as in <p>x</b>): an end tag in the text that ended no element, made no record and lies
// outside comments, raw text and tags is such a one.
void FaultFinder::ReportSilentlyDroppedEndTags() {
  std::unordered_set<std::size_t> ending;  // end tags that ended an element, of any kind
  ending.reserve(elements_.size());
  for (const ListedElement& element : elements_) {
    if (element.node->v.element.original_end_tag.length > 0) ending.insert(element.end);
  }
  const auto skipped = TextTheParserTookAsIs();
  auto range = skipped.begin();
  for (std::size_t at = text_.find("</"); at != std::string_view::npos; at = text_.find("</", at + 2)) {
    while (range != skipped.end() && range->second <= at) ++range;
    if (range != skipped.end() && range->first <= at) continue;
    const std::string name = tag_names::TagNameAt(text_, at);
    if (name.empty() || name == "form" || name == "body" || name == "html" || name == "head") continue;
    if (ending.contains(at) || recorded_end_tags_.contains(at) || made_from_end_tag_.contains(at) ||
        forced_at_.contains(at)) {
      continue;
    }
    if (ExplainedByForcedEnd(name, at)) continue;
    AddAtTag(at, "多余的结束标记 " + EndTag(name) + "：没有打开的 " + Tag(name));
  }
}

// Where an end tag is no tag: comments, the content of raw-text elements (script, style,
// textarea, title...), CDATA sections and the tags themselves (a quoted value may hold "</").
// Byte ranges [first, second), by their start.
std::vector<std::pair<std::size_t, std::size_t>> FaultFinder::TextTheParserTookAsIs() const {
  static constexpr std::array<std::string_view, 9> kRawText = {
      "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"};
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  const auto add_piece = [&](const GumboStringPiece& piece) {
    if (const auto first = OffsetOf(piece.data)) ranges.emplace_back(*first, std::min(text_.size(), *first + piece.length));
  };
  std::vector<const GumboNode*> pending = {&parsed_.Document()};
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    if (node->type == GUMBO_NODE_COMMENT || node->type == GUMBO_NODE_CDATA) add_piece(node->v.text.original_text);
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE && node->type != GUMBO_NODE_DOCUMENT) continue;
    const GumboVector& children = ChildrenOf(*node);
    for (unsigned int i = 0; i < children.length; ++i) pending.push_back(static_cast<const GumboNode*>(children.data[i]));
  }
  for (const ListedElement& element : elements_) {
    if (!element.written) continue;
    ranges.emplace_back(element.start, element.start_end);
    const bool raw = !element.foreign && std::find(kRawText.begin(), kRawText.end(), element.name) != kRawText.end();
    if (raw) ranges.emplace_back(element.start_end, element.end >= element.start_end ? element.end : text_.size());
  }
  std::sort(ranges.begin(), ranges.end());
  return ranges;
}

void FaultFinder::ReportFosteredContent() {
  for (const ListedElement& element : elements_) {
    if (element.written && !element.foreign && element.name == "table") ReportFosteredBefore(element);
  }
}

// Content written inside a table where a table allows none is put before the table: the
// siblings in front of it whose text comes after its start tag.
void FaultFinder::ReportFosteredBefore(const ListedElement& table) {
  const GumboNode* parent = table.node->parent;
  if (parent == nullptr) return;
  const GumboVector& siblings = ChildrenOf(*parent);
  const std::string where = Tag("table");
  for (std::size_t i = table.node->index_within_parent; i-- > 0;) {
    const auto* node = static_cast<const GumboNode*>(siblings.data[i]);
    if (node->type == GUMBO_NODE_TEXT) {
      std::size_t at = node->v.text.start_pos.offset;
      if (at <= table.start) break;
      const std::size_t stop = std::min(text_.size(), at + node->v.text.original_text.length);
      while (at < stop && IsSpace(text_[at])) ++at;
      std::size_t end = at;
      for (int shown = 0; end < stop && text_[end] != '\n' && shown < 12; ++shown) end += CharBytes(text_, end);
      Add(at, end, "文字“" + std::string(text_.substr(at, end - at)) + "”不能直接放在 " + where + " 中，已被移到表格之前");
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      const GumboElement& fostered = node->v.element;
      if (fostered.start_pos.offset <= table.start) break;
      if (fostered.original_tag.length == 0 || (node->parse_flags & GUMBO_INSERTION_BY_PARSER) != 0) continue;
      const std::string name = tag_names::TagNameAt(text_, fostered.start_pos.offset);
      AddAtTag(fostered.start_pos.offset, Tag(name) + " 不能直接放在 " + where + " 中，已被移到表格之前");
    }
  }
}

void FaultFinder::ReportUnknownNames() {
  for (const ListedElement& element : elements_) {
    if (!element.written || element.foreign || element.node->v.element.tag != GUMBO_TAG_UNKNOWN) continue;
    if (tag_names::IsCustomElement(element.name) || tag_names::IsKnownNewer(element.name)) continue;
    AddAtTag(element.start, "未知元素 " + Tag(element.name) + "：HTML 中没有这个元素");
  }
}

void FaultFinder::ReportDuplicateIds() {
  std::unordered_map<std::string_view, std::size_t> first_of;
  for (const ListedElement& element : elements_) {
    if (!element.written || element.in_template) continue;
    const GumboAttribute* id = gumbo_get_attribute(&element.node->v.element.attributes, "id");
    if (id == nullptr || id->value == nullptr || id->value[0] == '\0') continue;
    const auto [first, fresh] = first_of.emplace(id->value, element.start);
    if (fresh) continue;
    Add(id->name_start.offset, id->value_end.offset,
        "重复的 id“" + Shown(id->value) + "”：第 " + Line(first->second) + " 行已有");
  }
}

HtmlCheck Placed(std::vector<RawFault> raw, const TextPlaces& places, std::size_t cap) {
  std::stable_sort(raw.begin(), raw.end(), [](const RawFault& a, const RawFault& b) { return a.begin < b.begin; });
  raw.erase(std::unique(raw.begin(), raw.end(),
                        [](const RawFault& a, const RawFault& b) { return a.begin == b.begin && a.text == b.text; }),
            raw.end());
  HtmlCheck check;
  const std::size_t shown = std::min(cap, raw.size());
  check.more = raw.size() - shown;
  check.faults.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    RawFault& fault = raw[i];
    check.faults.push_back({places.CharAt(fault.begin), places.CharAt(fault.end), places.LineOf(fault.begin),
                            places.ColumnOf(fault.begin), std::move(fault.text)});
  }
  return check;
}

// A page the parser library cannot read to its end (one of its own faults) is said to be
// unchecked, at its start, rather than shown as a page without faults.
HtmlCheck ParserGaveUp(const TextPlaces& places) {
  HtmlCheck check;
  check.faults.push_back({places.CharAt(0), places.CharAt(0), places.LineOf(0), places.ColumnOf(0),
                          "HTML 解析库读不完这个页面（它自身的错误），未能检查源码"});
  return check;
}

}  // namespace

std::optional<HtmlCheck> CheckHtml(std::string_view utf8_text, std::stop_token stop, std::size_t cap) {
  try {
    const std::optional<std::string> copy = TextForParser(utf8_text);
    const std::string_view parsed_text = copy ? std::string_view(*copy) : utf8_text;
    ParsedHtml::Failure failure{};
    const auto parsed = ParsedHtml::Parse(parsed_text, stop, ErrorRecordBound(utf8_text), &failure);
    if (stop.stop_requested()) return std::nullopt;
    const TextPlaces places(utf8_text);
    if (!parsed && failure == ParsedHtml::Failure::kParserFault) return ParserGaveUp(places);
    if (!parsed) return std::nullopt;
    FaultFinder finder(utf8_text, parsed_text, *parsed, places, stop);
    auto raw = finder.Find();
    if (!raw) return std::nullopt;
    HtmlCheck check = Placed(std::move(*raw), places, cap);
    check.styles = StylesIn(finder.Elements(), utf8_text, parsed_text, places);
    return check;
  } catch (const std::exception&) {
    return std::nullopt;  // memory ran out (the only thing that throws here)
  }
}

}  // namespace ostrivel
