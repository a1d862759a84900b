// The addresses a page's source asks for (src="…", href="…", poster, data), each with where it
// is written, so that a failed load can lead back to the attribute that asked for it. No
// window, no engine; the text is read as the HTML tokenizer reads tags, roughly: comments and
// the text of script, style, textarea and title elements hold no tags.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivel {

struct ResourceReference {
  std::string address;    // the value as written (no quotes, character references left as they are)
  std::size_t begin = 0;  // characters (as a GtkTextIter counts) of the value in the text
  std::size_t end = 0;
  int line = 1;           // 1-based, as the editor counts
  int column = 1;
  bool operator==(const ResourceReference&) const = default;
};

// `utf8_text`: the editor's text ("\n" line ends). At most `most` references, in text order.
std::vector<ResourceReference> ResourceReferences(std::string_view utf8_text, std::size_t most = 5000);

}  // namespace ostrivel
