#include "preview/line_count.h"

namespace ostrivel {

void LineCount::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (c == '\n') {
      if (!after_cr_) ++breaks_;  // the LF of a CR LF ends no second line
    } else if (c == '\r') {
      ++breaks_;
    }
    after_cr_ = c == '\r';
  }
}

}  // namespace ostrivel
