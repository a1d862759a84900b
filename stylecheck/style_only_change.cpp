#include "stylecheck/style_only_change.h"

namespace ostrivel {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasAt(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Lower(text[at + i]) != word[i]) return false;
  return true;
}

bool EndsName(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  const char c = text[at];
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '>' || c == '/';
}

std::size_t FindNoCase(std::string_view text, std::string_view word, std::size_t from) {
  for (std::size_t at = text.find('<', from); at != std::string_view::npos; at = text.find('<', at + 1))
    if (HasAt(text, at, word)) return at;
  return std::string_view::npos;
}

// The text with each style element's text taken out (the tags stay), and those texts.
struct Split {
  std::string frame;
  std::vector<std::string> styles;
};

Split SplitStyles(std::string_view text) {
  Split split;
  std::size_t copied = 0, at = 0;
  while ((at = text.find('<', at)) != std::string_view::npos) {
    if (HasAt(text, at, "<!--")) {
      const std::size_t close = text.find("-->", at + 4);
      at = close == std::string_view::npos ? text.size() : close + 3;
      continue;
    }
    const bool style = HasAt(text, at, "<style") && EndsName(text, at + 6);
    const bool script = HasAt(text, at, "<script") && EndsName(text, at + 7);
    if (!style && !script) {
      ++at;
      continue;
    }
    const std::size_t open_end = text.find('>', at);
    if (open_end == std::string_view::npos) break;
    const std::size_t close = FindNoCase(text, style ? "</style" : "</script", open_end + 1);
    const std::size_t content_end = close == std::string_view::npos ? text.size() : close;
    if (style) {
      split.frame.append(text.substr(copied, open_end + 1 - copied));
      split.frame += '\x01';  // where a style's text stood
      split.styles.emplace_back(text.substr(open_end + 1, content_end - open_end - 1));
      copied = content_end;
    }
    at = content_end;
  }
  split.frame.append(text.substr(std::min(copied, text.size())));
  return split;
}

}  // namespace

std::optional<StyleChange> StyleOnlyChange(std::string_view before, std::string_view after) {
  if (before == after) return std::nullopt;
  Split old_split = SplitStyles(before), new_split = SplitStyles(after);
  if (old_split.frame != new_split.frame || old_split.styles.size() != new_split.styles.size()) return std::nullopt;
  return StyleChange{std::move(old_split.styles), std::move(new_split.styles)};
}

}  // namespace ostrivel
