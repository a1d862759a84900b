// The bytes of the editor's content made from its text (UTF-8, "\n" line breaks): plain code
// page 936 text with CR LF, or the text as RTF. Made from the whole text or a piece at a time
// as the text is read, on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "editor/editor_settings.h"

namespace ostrivel {

class ContentBytes {
 public:
  explicit ContentBytes(ContentType type) : type_(type) {}

  // Appends the bytes of the text's next piece (pieces are split between characters).
  void Add(std::string_view piece, std::string& bytes);
  // Appends what follows the last piece.
  void End(std::string& bytes);

  // The bytes of a whole text given in pieces, written into `bytes` (its memory reused).
  static void Of(ContentType type, std::span<const std::string> pieces, std::string& bytes);

 private:
  ContentType type_;
  bool started_ = false;
  bool after_cr_ = false;  // the piece before ended in CR
};

}  // namespace ostrivel
