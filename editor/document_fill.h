// A new text for the editor, filled into a buffer of its own before it is shown (an Open, a
// replacement of many matches, a big paste): the text, its formats and the tags that decide
// how it reads and may be edited.
#pragma once

#include <gtkmm/textbuffer.h>
#include <gtkmm/textview.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "codepage/text_encoding.h"
#include "documents/document_pieces.h"
#include "editor/late_formatting.h"
#include "editor/pending_ranges.h"

namespace ostrivel {

class EditorPane;

// A whole-content replacement being filled, a piece at a time, into a buffer of its own that
// is not shown yet: the editor's text stays as it was while the fill runs, and a fill that is
// given up (destroyed without EditorPane::ShowFilled) leaves no trace. GUI thread only.
//
// Everything that decides what the text is or how it may be edited (hidden line breaks,
// protected text, wrapping at characters) and all formatting of the first lines is applied
// as the text goes in; formatting that only changes the look of lines further down is kept
// for LateFormatting once the document is shown.
class DocumentFill {
 public:
  DocumentFill(DocumentFill&&) = default;
  DocumentFill& operator=(DocumentFill&&) = default;

  // Appends the piece's text and applies its ranges' tags, or keeps them for later.
  void Append(const DocumentPiece& piece);
  std::size_t BytesFilled() const { return bytes_filled_; }
  // How the text filled is written once shown: the shown text's way unless a piece or this
  // says otherwise.
  void SetEncoding(const codepage::DocumentEncoding& encoding) { encoding_ = encoding; }

  // Lines formatted before the document is shown: more than the tallest screen shows.
  static constexpr int kEagerLines = 200;

 private:
  friend class EditorPane;
  DocumentFill(Glib::RefPtr<Gtk::TextBuffer> buffer, Gtk::WrapMode view_wrap);
  int EagerEnd(const DocumentPiece& piece, int piece_start);
  bool LooksOnly(int style) const;

  Glib::RefPtr<Gtk::TextBuffer> buffer_;
  StyleTags tags_;
  std::vector<bool> protected_formats_;       // by format index
  std::optional<RtfCharFormat> base_format_;  // the document's base format, if any
  PendingRanges later_;                       // look-only ranges below the first lines
  int lines_filled_ = 0;
  std::optional<int> eager_end_;  // the offset where formatting starts to wait, once known
  std::size_t bytes_filled_ = 0;
  codepage::DocumentEncoding encoding_;
};

}  // namespace ostrivel
