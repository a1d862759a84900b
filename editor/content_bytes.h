// The bytes of the editor's content made from its text (UTF-8, "\n" line breaks): plain text in
// the document's encoding (code page 936 with CR LF unless it is a UTF-8 document), or the text
// as RTF. Made from the whole text or a piece at a time
// as the text is read, on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "codepage/text_encoding.h"
#include "editor/editor_settings.h"

namespace ostrivel {

class ContentBytes {
 public:
  explicit ContentBytes(ContentType type, const codepage::DocumentEncoding& encoding = {})
      : type_(type), plain_(encoding) {}

  // Appends the bytes of the text's next piece (pieces are split between characters).
  void Add(std::string_view piece, std::string& bytes);
  // Appends what follows the last piece.
  void End(std::string& bytes);

  // The bytes of a whole text given in pieces, written into `bytes` (its memory reused).
  static void Of(ContentType type, const codepage::DocumentEncoding& encoding, std::span<const std::string> pieces,
                 std::string& bytes);

  // The encoding of a page these bytes make: its plain text's, or code page 936 for RTF.
  codepage::TextEncoding Charset() const {
    return type_ == ContentType::PlainText ? plain_.encoding().encoding : codepage::TextEncoding::kGbk;
  }

 private:
  ContentType type_;
  codepage::DocumentTextWriter plain_;
  bool started_ = false;
};

}  // namespace ostrivel
