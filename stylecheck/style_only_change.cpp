#include "stylecheck/style_only_change.h"

#include <algorithm>
#include <array>
#include <optional>

namespace ostrivel {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

bool HasAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Lower(text[at + i]) != word[i]) return false;
  return true;
}

bool EndsName(std::string_view text, std::size_t at) {
  return at >= text.size() || IsBlank(text[at]) || text[at] == '>' || text[at] == '/';
}

// Elements whose content the parser reads as text, up to their own end tag.
constexpr std::array<std::string_view, 9> kRawTextElements = {
    "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"};

bool IsRawText(std::string_view name) {
  return std::find(kRawTextElements.begin(), kRawTextElements.end(), name) != kRawTextElements.end();
}

// Where the end tag `</name` starts, or the text's end.
std::size_t EndTagOf(std::string_view text, std::string_view name, std::size_t from) {
  for (std::size_t at = text.find("</", from); at != std::string_view::npos; at = text.find("</", at + 2))
    if (HasAt(text, at + 2, name) && EndsName(text, at + 2 + name.size())) return at;
  return text.size();
}

// Past a comment (or what the parser reads as one: "<!doctype …>", "<?…>") starting at `at`.
std::size_t PastComment(std::string_view text, std::size_t at) {
  if (HasAt(text, at, "<!--")) {
    if (HasAt(text, at + 4, ">")) return at + 5;
    if (HasAt(text, at + 4, "->")) return at + 6;
    const std::size_t close = text.find("-->", at + 4);
    return close == std::string_view::npos ? text.size() : close + 3;
  }
  const std::size_t close = text.find('>', at);
  return close == std::string_view::npos ? text.size() : close + 1;
}

struct Range {
  std::size_t begin = 0, end = 0;
};

// A tag as the parser's tokenizer reads it: its name, where it ends, and its first style
// attribute's value (the parser drops a repeated attribute).
struct Tag {
  std::string name;
  std::size_t end = std::string_view::npos;  // past its '>'; npos: never closed, so no tag
  std::optional<Range> style;
};

Tag ReadTag(std::string_view text, std::size_t name_at) {
  Tag tag;
  std::size_t at = name_at;
  while (at < text.size() && !EndsName(text, at)) tag.name += Lower(text[at++]);
  while (at < text.size()) {
    while (at < text.size() && (IsBlank(text[at]) || text[at] == '/')) ++at;
    if (at >= text.size()) break;
    if (text[at] == '>') {
      tag.end = at + 1;
      break;
    }
    std::string name(1, Lower(text[at++]));  // a name may start with '='
    while (at < text.size() && !IsBlank(text[at]) && text[at] != '/' && text[at] != '>' && text[at] != '=')
      name += Lower(text[at++]);
    while (at < text.size() && IsBlank(text[at])) ++at;
    Range value{at, at};
    if (at < text.size() && text[at] == '=') {
      ++at;
      while (at < text.size() && IsBlank(text[at])) ++at;
      if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const std::size_t close = text.find(text[at], at + 1);
        if (close == std::string_view::npos) break;
        value = {at + 1, close};
        at = close + 1;
      } else {
        value.begin = at;
        while (at < text.size() && !IsBlank(text[at]) && text[at] != '>') ++at;
        value.end = at;
      }
    }
    if (name == "style" && !tag.style) tag.style = value;
  }
  return tag;
}

// The value as the parser gives it: its line ends read as the parser reads every line end.
std::string ParsedValue(std::string_view raw) {
  std::string value;
  value.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      value += raw[i];
    } else {
      value += '\n';
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    }
  }
  return value;
}

// The text with each style element's text and each style attribute's value taken out (the tags
// and quotes stay), and those texts.
struct Split {
  std::string frame;
  std::vector<std::string> styles;
  std::vector<InlineStyle> inline_styles;
  std::vector<std::string> raw_inline;  // as written
};

class Splitter {
 public:
  explicit Splitter(std::string_view text) : text_(text) {}

  Split Run() {
    std::size_t at = 0;
    while ((at = text_.find('<', at)) != std::string_view::npos) {
      if (HasAt(text_, at, "<!") || HasAt(text_, at, "<?")) {
        at = PastComment(text_, at);
      } else if (HasAt(text_, at, "</") && at + 2 < text_.size() && IsLetter(text_[at + 2])) {
        at = std::min(ReadTag(text_, at + 2).end, text_.size());  // an end tag's attributes count for nothing
      } else if (at + 1 < text_.size() && IsLetter(text_[at + 1])) {
        at = StartTag(at);
      } else {
        ++at;
      }
    }
    split_.frame.append(text_.substr(std::min(copied_, text_.size())));
    return std::move(split_);
  }

 private:
  std::size_t StartTag(std::size_t at) {
    Tag tag = ReadTag(text_, at + 1);
    if (tag.end == std::string_view::npos) return text_.size();
    if (tag.style) {
      const std::string_view raw = text_.substr(tag.style->begin, tag.style->end - tag.style->begin);
      const bool read_as_written = raw.find('&') == std::string_view::npos;
      split_.inline_styles.push_back({tag.name, read_as_written ? ParsedValue(raw) : std::string(), read_as_written});
      split_.raw_inline.emplace_back(raw);
      Cut(*tag.style, '\x02');
    }
    if (tag.name == "plaintext") return text_.size();
    if (!IsRawText(tag.name)) return tag.end;
    const std::size_t content_end = EndTagOf(text_, tag.name, tag.end);
    if (tag.name == "style") {
      split_.styles.emplace_back(text_.substr(tag.end, content_end - tag.end));
      Cut({tag.end, content_end}, '\x01');
    }
    return content_end;
  }

  void Cut(Range range, char marker) {
    split_.frame.append(text_.substr(copied_, range.begin - copied_));
    split_.frame += marker;
    copied_ = range.end;
  }

  std::string_view text_;
  std::size_t copied_ = 0;
  Split split_;
};

}  // namespace

bool StyleChange::InlineChanged() const {
  return std::any_of(inline_after.begin(), inline_after.end(), [](const auto& value) { return value.has_value(); });
}

std::optional<StyleChange> StyleOnlyChange(std::string_view before, std::string_view after) {
  if (before == after) return std::nullopt;
  Split old_split = Splitter(before).Run(), new_split = Splitter(after).Run();
  if (old_split.frame != new_split.frame || old_split.styles.size() != new_split.styles.size() ||
      old_split.inline_styles.size() != new_split.inline_styles.size())
    return std::nullopt;
  StyleChange change{std::move(old_split.styles), std::move(new_split.styles), std::move(old_split.inline_styles), {}};
  for (std::size_t i = 0; i < new_split.inline_styles.size(); ++i) {
    const InlineStyle& now = new_split.inline_styles[i];
    const bool changed = old_split.raw_inline[i] != new_split.raw_inline[i];
    if (changed && !now.compare_value) return std::nullopt;  // the parser would read the new value otherwise
    change.inline_after.push_back(changed ? std::optional<std::string>(now.value) : std::nullopt);
  }
  return change;
}

}  // namespace ostrivel
