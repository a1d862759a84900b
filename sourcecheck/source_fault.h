// One fault found in the editor's text, with the place to select and a short text for the user.
#pragma once

#include <cstddef>
#include <string>

namespace ostrivel {

struct SourceFault {
  std::size_t begin = 0;  // characters (code points, as a GtkTextIter counts) of the faulty tag
  std::size_t end = 0;    // [begin, end): the tag (or attribute) to select
  int line = 1;           // 1-based; a line is what follows a "\n"
  int column = 1;         // 1-based, in characters
  std::string text;       // short Chinese text, UTF-8
  bool operator==(const SourceFault&) const = default;
};

}  // namespace ostrivel
