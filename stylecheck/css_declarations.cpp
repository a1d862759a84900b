#include "stylecheck/css_declarations.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ostrivel {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), Lower);
  return lowered;
}

// At-rules whose blocks hold descriptors of their own rather than properties.
constexpr std::array<std::string_view, 9> kDescriptorRules = {
    "font-face", "page", "counter-style", "property", "font-palette-values", "font-feature-values", "viewport",
    "view-transition", "position-try"};

// Why a statement ended.
enum class Stop { kSemicolon, kOpenBrace, kCloseBrace, kEnd };

class Reader {
 public:
  Reader(std::string_view css, std::size_t most) : css_(css), most_(most) {}

  std::vector<CssDeclaration> Sheet() {
    // A '}' with no block to close is passed over, as the engine reads a sheet.
    while (!AtEnd() && found_.size() < most_) {
      RuleList(/*declarations=*/false);
    }
    return std::move(found_);
  }
  std::vector<CssDeclaration> DeclarationList() {
    while (!AtEnd() && found_.size() < most_) {
      RuleList(/*declarations=*/true);
    }
    return std::move(found_);
  }

 private:
  bool AtEnd() const { return at_ >= css_.size(); }

  // Comments and blanks.
  void SkipSpace() {
    while (!AtEnd()) {
      if (IsBlank(css_[at_])) {
        ++at_;
      } else if (css_.compare(at_, 2, "/*") == 0) {
        const std::size_t close = css_.find("*/", at_ + 2);
        at_ = close == std::string_view::npos ? css_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  // Past a quoted string starting at at_ (an unclosed one ends at the line's end, as CSS has it).
  void SkipString() {
    const char quote = css_[at_++];
    while (!AtEnd()) {
      const char c = css_[at_];
      if (c == '\\') {
        at_ += 2;
      } else if (c == quote) {
        ++at_;
        return;
      } else if (c == '\n') {
        return;
      } else {
        ++at_;
      }
    }
    at_ = std::min(at_, css_.size());
  }

  // Reads a statement up to the first ';', '{' or '}' outside brackets, strings and comments.
  // Gives the text read with its comments blanked out (same length, so places stay).
  Stop Statement(std::string& text) {
    const std::size_t start = at_;
    int depth = 0;
    Stop stop = Stop::kEnd;
    // A custom property's value may hold blocks of its own: "--x: {a; b}".
    const bool custom = css_.compare(at_, 2, "--") == 0;
    bool in_value = false;
    while (!AtEnd()) {
      const char c = css_[at_];
      if (c == ':' && depth == 0) in_value = true;
      if (c == '"' || c == '\'') {
        SkipString();
        continue;
      }
      if (c == '\\') {
        at_ = std::min(at_ + 2, css_.size());
        continue;
      }
      if (css_.compare(at_, 2, "/*") == 0) {
        const std::size_t close = css_.find("*/", at_ + 2);
        at_ = close == std::string_view::npos ? css_.size() : close + 2;
        continue;
      }
      if (c == '(' || c == '[' || (c == '{' && custom && in_value)) ++depth;
      else if ((c == ')' || c == ']' || (c == '}' && custom)) && depth > 0) --depth;
      else if (depth == 0 && c == ';') { stop = Stop::kSemicolon; break; }
      else if (depth == 0 && c == '{') { stop = Stop::kOpenBrace; break; }
      else if (c == '}') { stop = Stop::kCloseBrace; break; }
      ++at_;
    }
    text = WithoutComments(css_.substr(start, at_ - start));
    return stop;
  }

  static std::string WithoutComments(std::string_view raw) {
    std::string text(raw);
    std::size_t at = 0;
    char quote = 0;
    while (at < text.size()) {
      const char c = text[at];
      if (quote) {
        if (c == '\\') ++at;
        else if (c == quote || c == '\n') quote = 0;
        ++at;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        ++at;
        continue;
      }
      if (text.compare(at, 2, "/*") == 0) {
        const std::size_t close = text.find("*/", at + 2);
        const std::size_t end = close == std::string::npos ? text.size() : close + 2;
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
        at = end;
        continue;
      }
      ++at;
    }
    return text;
  }

  // The contents of a block (or of the whole text): rules, at-rules and, where `declarations`,
  // declarations. Returns past the block's '}' (or at the end).
  void RuleList(bool declarations) {
    while (found_.size() < most_) {
      SkipSpace();
      if (AtEnd()) return;
      if (css_[at_] == '}') {
        ++at_;
        return;
      }
      if (css_[at_] == '@') {
        AtRule(declarations);
        continue;
      }
      const std::size_t start = at_;
      std::string text;
      switch (Statement(text)) {
        case Stop::kOpenBrace:  // a style rule (nested ones too): its block holds declarations
          ++at_;
          Enter([&] { RuleList(/*declarations=*/true); });
          break;
        case Stop::kSemicolon:
          ++at_;
          [[fallthrough]];
        case Stop::kCloseBrace:
        case Stop::kEnd:
          if (declarations) Declaration(start, text);
          break;
      }
    }
  }

  void AtRule(bool declarations) {
    const std::size_t start = ++at_;
    while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(css_[at_])) || css_[at_] == '-' || css_[at_] == '_'))
      ++at_;
    const std::string name = Lowered(css_.substr(start, at_ - start));
    std::string prelude;
    const Stop stop = Statement(prelude);
    if (stop == Stop::kSemicolon) ++at_;
    if (stop != Stop::kOpenBrace) return;
    ++at_;
    if (std::find(kDescriptorRules.begin(), kDescriptorRules.end(), name) != kDescriptorRules.end()) {
      SkipBlock();
      return;
    }
    if (name == "supports") {
      supports_.push_back(Trimmed(prelude));
      Enter([&] { RuleList(declarations); });
      supports_.pop_back();
      return;
    }
    // @media, @layer, @container, @scope, @keyframes (whose frames are rules), and the rest.
    Enter([&] { RuleList(declarations); });
  }

  template <typename Body>
  void Enter(Body body) {
    // A sheet nested without end must not take the stack with it.
    if (++depth_ > kMostDepth) {
      SkipBlock();
    } else {
      body();
    }
    --depth_;
  }

  void SkipBlock() {
    int depth = 1;
    while (!AtEnd() && depth > 0) {
      const char c = css_[at_];
      if (c == '"' || c == '\'') {
        SkipString();
        continue;
      }
      if (css_.compare(at_, 2, "/*") == 0) {
        const std::size_t close = css_.find("*/", at_ + 2);
        at_ = close == std::string_view::npos ? css_.size() : close + 2;
        continue;
      }
      if (c == '\\') {
        at_ = std::min(at_ + 2, css_.size());
        continue;
      }
      if (c == '{') ++depth;
      if (c == '}') --depth;
      ++at_;
    }
  }

  static std::string Trimmed(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
  }

  // `text` starts at byte `start` of the CSS and is one declaration, or what stands in for one.
  void Declaration(std::size_t start, const std::string& text) {
    std::size_t last = text.size();
    while (last > 0 && IsBlank(text[last - 1])) --last;
    if (last == 0) return;
    const std::size_t colon = text.find(':');
    std::string property = Trimmed(text.substr(0, colon == std::string::npos ? last : colon));
    if (property.empty() || property.compare(0, 2, "--") == 0) return;  // custom properties hold anything
    CssDeclaration declaration;
    declaration.property = Lowered(property);
    std::string value = colon == std::string::npos ? std::string() : Trimmed(text.substr(colon + 1, last - colon - 1));
    TakeImportant(value, declaration.important);
    declaration.value = std::move(value);
    declaration.supports = supports_;
    std::size_t first = 0;
    while (IsBlank(text[first])) ++first;
    declaration.begin = CharsBefore(start + first);
    declaration.end = CharsBefore(start + last);
    found_.push_back(std::move(declaration));
  }

  // "red !important" -> "red", important.
  static void TakeImportant(std::string& value, bool& important) {
    const std::string lowered = Lowered(value);
    if (lowered.size() < 9 || lowered.compare(lowered.size() - 9, 9, "important") != 0) return;
    std::size_t at = lowered.size() - 9;
    while (at > 0 && IsBlank(lowered[at - 1])) --at;
    if (at == 0 || lowered[at - 1] != '!') return;
    --at;
    while (at > 0 && IsBlank(lowered[at - 1])) --at;
    value.resize(at);
    important = true;
  }

  // Characters (code points; any byte that does not continue a UTF-8 sequence starts one)
  // before byte `byte`. Declarations come in order, so the count goes on from the last one.
  std::size_t CharsBefore(std::size_t byte) {
    if (byte < counted_bytes_) counted_bytes_ = counted_chars_ = 0;
    for (; counted_bytes_ < byte && counted_bytes_ < css_.size(); ++counted_bytes_)
      if ((static_cast<unsigned char>(css_[counted_bytes_]) & 0xC0) != 0x80) ++counted_chars_;
    return counted_chars_;
  }

  static constexpr int kMostDepth = 64;

  std::string_view css_;
  std::size_t most_;
  std::size_t at_ = 0;
  int depth_ = 0;
  std::vector<std::string> supports_;
  std::vector<CssDeclaration> found_;
  std::size_t counted_bytes_ = 0;
  std::size_t counted_chars_ = 0;
};

}  // namespace

std::vector<CssDeclaration> CssDeclarations(std::string_view css, bool declarations_only, std::size_t most) {
  Reader reader(css, most);
  return declarations_only ? reader.DeclarationList() : reader.Sheet();
}

}  // namespace ostrivel
