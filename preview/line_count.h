// How many lines a tested text has, counted from its bytes as they come, piece by piece: the
// engine and the editor both end a line at CR LF, LF or a lone CR. No window needed.
#pragma once

#include <cstddef>
#include <string_view>

namespace ostrivel {

class LineCount {
 public:
  // The next piece of the text; a CR LF may be split between two pieces.
  void Feed(std::string_view bytes);
  // The lines so far: one more than the line ends (an empty text is one empty line).
  std::size_t Lines() const { return breaks_ + 1; }

 private:
  std::size_t breaks_ = 0;
  bool after_cr_ = false;  // the last piece ended with a CR, which a LF may follow
};

}  // namespace ostrivel
