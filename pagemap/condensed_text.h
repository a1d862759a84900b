// A text for the HTML parser with the plain text of the page cut short, and the way back to the
// offsets of the text as written.
//
// The parser spends most of its time on text: one token per character, each taken through the
// tree builder. The map needs only where the elements are. What text does to the tree depends on
// nothing but whether a character is white space (text before the body, text in tables, the
// newline after <pre>), and on the characters that open markup. So a stretch of text that
// follows a '>' and holds none of the characters that mean anything to the tokenizer in any
// state (< > & - ! / " ' = ] NUL CR) is kept as its leading white space and, if anything else
// follows, one 'x'. Such a stretch lies in element content, in raw text (script, style, title,
// textarea), in a comment or a CDATA section, or in a quoted attribute value that holds a '>';
// in every one of them the parser builds the same elements from the shortened stretch. (The
// only attribute values that change the tree, type=hidden and annotation-xml's encoding, cannot
// hold a '>'.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrivel {

class CondensedText {
 public:
  // With `condense` false the text is kept as it is (to compare the two in tests).
  CondensedText(std::string_view text, bool condense);

  // What the parser reads (with what would fail the parser disarmed: parser_hazards.h).
  std::string_view Text() const { return text_; }
  // The offset in the text as written of an offset in Text(): outside the shortened stretches
  // exact; the end of a stretch gives the end of what it stood for.
  std::size_t Original(std::size_t condensed_offset) const;
  std::size_t OriginalSize() const { return original_size_; }

 private:
  struct Stretch {
    std::size_t condensed_begin;
    std::size_t condensed_size;
    std::size_t original_begin;
    std::size_t original_size;
  };

  std::string text_;
  std::vector<Stretch> stretches_;  // in order
  std::size_t original_size_;
};

}  // namespace ostrivel
