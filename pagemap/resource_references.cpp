/*
 * Scans the editor's text for address attributes (src, href, poster, data) and reports each value
 * with its place in characters, line and column. Reader walks the text once, forward only: Read
 * jumps from '<' to '<', skipping comments and handing tags that start with a letter to Tag, which
 * reads the name and then lets Attributes read name=value pairs. Found turns byte offsets into
 * character counts through Count, which only moves forward, so references must be found in text
 * order. Reading stops once `most` references are found.
 */
#include "pagemap/resource_references.h"

#include <algorithm>
#include <array>

namespace ostrivel {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  // Remaining length is zero when `at` is past the end, so the subtraction cannot wrap; `word`
  // must already be lowercase, as only the text is lowered.
  if (text.size() - std::min(at, text.size()) < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Lower(text[at + i]) != word[i]) return false;
  return true;
}

constexpr std::array<std::string_view, 4> kAddressAttributes = {"src", "href", "poster", "data"};
constexpr std::array<std::string_view, 4> kRawTextElements = {"script", "style", "textarea", "title"};

class Reader {
 public:
  Reader(std::string_view text, std::size_t most) : text_(text), most_(most) {}

  std::vector<ResourceReference> Read() {
    while (at_ < text_.size() && found_.size() < most_) {
      const std::size_t open = text_.find('<', at_);
      if (open == std::string_view::npos) break;
      at_ = open + 1;
      // An unclosed comment hides the rest of the text.
      if (text_.compare(at_, 3, "!--") == 0) {
        const std::size_t close = text_.find("-->", at_ + 3);
        at_ = close == std::string_view::npos ? text_.size() : close + 3;
      } else if (at_ < text_.size() && IsLetter(text_[at_])) {
        Tag();
      }
    }
    return std::move(found_);
  }

 private:
  void Tag() {
    const std::size_t name_start = at_;
    while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != '>' && text_[at_] != '/') ++at_;
    std::string name(text_.substr(name_start, at_ - name_start));
    std::transform(name.begin(), name.end(), name.begin(), Lower);
    Attributes();
    // The text of these elements holds no tags: what looks like one is their text.
    if (std::find(kRawTextElements.begin(), kRawTextElements.end(), name) == kRawTextElements.end()) return;
    for (std::size_t close = text_.find("</", at_); close != std::string_view::npos; close = text_.find("</", close + 2)) {
      if (StartsWithNoCase(text_, close + 2, name)) {
        // Left on the "</" so that Read skips the end tag, its '/' being no letter.
        at_ = close;
        return;
      }
    }
    // With no end tag, all that follows is the element's text.
    at_ = text_.size();
  }

  void Attributes() {
    while (at_ < text_.size()) {
      while (at_ < text_.size() && (IsSpace(text_[at_]) || text_[at_] == '/')) ++at_;
      if (at_ >= text_.size() || text_[at_] == '>') {
        ++at_;
        return;
      }
      const std::size_t name_start = at_;
      while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != '>' && text_[at_] != '=' &&
             (at_ == name_start || text_[at_] != '/'))
        ++at_;
      std::string name(text_.substr(name_start, at_ - name_start));
      std::transform(name.begin(), name.end(), name.begin(), Lower);
      std::size_t look = at_;
      while (look < text_.size() && IsSpace(text_[look])) ++look;
      // A name without '=' has no value; reading goes on from after the name, not from `look`.
      if (look >= text_.size() || text_[look] != '=') continue;  // no value
      at_ = look + 1;
      while (at_ < text_.size() && IsSpace(text_[at_])) ++at_;
      std::size_t value_start = at_, value_end = at_;
      if (at_ < text_.size() && (text_[at_] == '"' || text_[at_] == '\'')) {
        const char quote = text_[at_];
        value_start = at_ + 1;
        const std::size_t close = text_.find(quote, value_start);
        // An unclosed quote makes the value run to the end of the text.
        value_end = close == std::string_view::npos ? text_.size() : close;
        at_ = close == std::string_view::npos ? text_.size() : close + 1;
      } else {
        while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != '>') ++at_;
        value_end = at_;
      }
      // Empty values such as src="" are not reported.
      if (std::find(kAddressAttributes.begin(), kAddressAttributes.end(), name) != kAddressAttributes.end() &&
          value_end > value_start)
        Found(value_start, value_end);
    }
  }

  void Found(std::size_t begin, std::size_t end) {
    ResourceReference reference;
    reference.address = std::string(text_.substr(begin, end - begin));
    // Begin is counted before end because Count cannot go back.
    Count(begin);
    reference.begin = chars_;
    reference.line = line_;
    reference.column = static_cast<int>(chars_ - line_start_chars_) + 1;
    Count(end);
    reference.end = chars_;
    found_.push_back(std::move(reference));
  }

  // Characters and lines up to byte `byte`, going on from the last place counted.
  void Count(std::size_t byte) {
    for (; counted_ < byte; ++counted_) {
      const char c = text_[counted_];
      // UTF-8 continuation bytes (10xxxxxx) are skipped, so "é" (C3 A9) counts as one character.
      if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
      ++chars_;
      if (c == '\n') {
        ++line_;
        line_start_chars_ = chars_;
      }
    }
  }

  std::string_view text_;
  std::size_t most_;
  std::size_t at_ = 0;
  std::vector<ResourceReference> found_;
  // counted_ is the byte that chars_, line_ and line_start_chars_ have been counted up to.
  std::size_t counted_ = 0, chars_ = 0, line_start_chars_ = 0;
  int line_ = 1;
};

}  // namespace

std::vector<ResourceReference> ResourceReferences(std::string_view utf8_text, std::size_t most) {
  return Reader(utf8_text, most).Read();
}

}  // namespace ostrivel
