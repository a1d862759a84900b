/*
 * Turns the editor's UTF-8 text into the content's bytes, either as plain text through the
 * document text writer or as RTF. For RTF, started_ makes sure the fixed header is written exactly
 * once, before the first piece or at End. Each piece is then escaped, and End closes the group
 * with a brace.
 */
#include "editor/content_bytes.h"

#include <glib.h>

#include <cstdint>

#include "codepage/text_encoding.h"

namespace ostrivel {
namespace {

constexpr std::string_view kRtfHeader =
    "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}\\uc1\\f0\\fs18 ";

void AppendRtfUnicode(std::int16_t unit, std::string& rtf) {
  rtf += "\\u";
  rtf += std::to_string(unit);
  rtf += '?';
}

// Characters outside ASCII as \uN with a "?" fallback, line breaks as \par.
void AppendAsRtf(std::string_view piece, std::string& rtf) {
  for (const char* p = piece.data(); p < piece.data() + piece.size(); p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c == '\n') {
      rtf += "\\par\n";
    } else if (c == '\t') {
      rtf += "\\tab ";
    } else if (c == '\\' || c == '{' || c == '}') {
      rtf += '\\';
      rtf += static_cast<char>(c);
    } else if (c < 0x80) {
      rtf += static_cast<char>(c);
    } else if (c < 0x10000) {
      AppendRtfUnicode(static_cast<std::int16_t>(c), rtf);
    } else {  // a surrogate pair
      // For U+1F600, v is 0xF600, which gives units 0xD83D and 0xDE00.
      const gunichar v = c - 0x10000;
      AppendRtfUnicode(static_cast<std::int16_t>(0xD800 + (v >> 10)), rtf);
      AppendRtfUnicode(static_cast<std::int16_t>(0xDC00 + (v & 0x3FF)), rtf);
    }
  }
}

}  // namespace

void ContentBytes::Add(std::string_view piece, std::string& bytes) {
  if (type_ == ContentType::PlainText) {
    plain_.Add(piece, bytes);
    return;
  }
  if (!started_) bytes += kRtfHeader;
  started_ = true;
  AppendAsRtf(piece, bytes);
}

void ContentBytes::End(std::string& bytes) {
  if (type_ == ContentType::PlainText) {
    plain_.End(bytes);
    return;
  }
  // With no pieces at all, the output is still a header plus '}', so empty text is a complete
  // group.
  if (!started_) bytes += kRtfHeader;
  started_ = true;
  bytes += '}';
}

void ContentBytes::Of(ContentType type, const codepage::DocumentEncoding& encoding,
                      std::span<const std::string> pieces, std::string& bytes) {
  if (type == ContentType::PlainText) {
    codepage::EditorTextToDocumentBytes(pieces, encoding, bytes);
    return;
  }
  // Add and End only append, so old contents are cleared first.
  bytes.clear();
  ContentBytes content(type, encoding);
  for (const std::string& piece : pieces) content.Add(piece, bytes);
  content.End(bytes);
}

}  // namespace ostrivel
