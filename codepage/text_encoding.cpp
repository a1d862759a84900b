/*
 * Decides whether a plain-text document's bytes are UTF-8 or code page 936, and converts between
 * those bytes and the editor's text. RecogniseEncoding checks for a byte order mark, then scans
 * the whole text with ShapeOf, then looks for a declaration in the lowered head, and only then
 * counts multi-byte sequences. Reading goes through Utf8BytesToEditorText, or codepage's
 * BytesToEditorText for GBK. Writing goes through DocumentTextWriter: Begin puts the byte order
 * mark once before any text, and after_cr_ carries a CR from one piece to the next, so a CR LF
 * split between pieces still gives one line break.
 */
#include "codepage/text_encoding.h"

#include <cctype>
#include <cstdint>

#include "codepage/codepage.h"

namespace ostrivel::codepage {
namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A..Z change, so bytes of multi-byte sequences stay as they are and offsets in the lowered
// copy match the input.
std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = AsciiLower(c);
  return lowered;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The encoding name after "charset" or "encoding" at `at` in a lowered text: "= utf-8",
// "='utf-8'", "=\"utf8\"". Empty when no "=" follows.
std::string_view NameAfterKey(std::string_view text, std::size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  // No "=" means no name here; for example, a bare word such as "charset" inside other text gives
  // empty.
  if (at >= text.size() || text[at] != '=') return {};
  ++at;
  while (at < text.size() && (IsSpace(text[at]) || text[at] == '"' || text[at] == '\'')) ++at;
  const std::size_t start = at;
  // The name ends at the first character outside this set, so a closing quote or ">" is left
  // behind: "charset=\"utf-8\">" gives "utf-8".
  while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) || text[at] == '-' ||
                              text[at] == '_' || text[at] == ':' || text[at] == '.'))
    ++at;
  return text.substr(start, at - start);
}

bool IsUtf8Name(std::string_view name) { return name == "utf-8" || name == "utf8"; }

// The encoding an XML declaration at the very start names; nullopt-like empty when none.
std::string_view XmlDeclaredName(std::string_view lowered) {
  if (!lowered.starts_with("<?xml")) return {};
  // Without "?>", find gives npos and the declaration runs to the end of the scanned head.
  const std::string_view declaration = lowered.substr(0, lowered.find("?>"));
  const std::size_t key = declaration.find("encoding");
  // 8 is the length of "encoding".
  return key == std::string_view::npos ? std::string_view() : NameAfterKey(declaration, key + 8);
}

// The encoding the first <meta> that names one declares: <meta charset="…"> or
// <meta http-equiv="Content-Type" content="text/html; charset=…">.
std::string_view MetaDeclaredName(std::string_view lowered) {
  for (std::size_t meta = lowered.find("<meta"); meta != std::string_view::npos;
       meta = lowered.find("<meta", meta + 5)) {
    const std::size_t end = lowered.find('>', meta);
    // A <meta> with no ">" runs to the end of the scanned head.
    const std::string_view tag = lowered.substr(meta, end == std::string_view::npos ? std::string_view::npos : end - meta);
    const std::size_t key = tag.find("charset");
    if (key == std::string_view::npos) continue;
    // 7 is the length of "charset". A tag that mentions charset without "=" after it is passed
    // over, and the search moves on to the next <meta>.
    if (const std::string_view name = NameAfterKey(tag, key + 7); !name.empty()) return name;
  }
  return {};
}

// Whether the whole text is well-formed UTF-8 without NUL, and how many multi-byte sequences
// it holds.
struct Utf8Shape {
  bool valid = true;
  std::size_t sequences = 0;
  bool all_chinese = true;  // every sequence a Chinese character or punctuation
};

// U+2E80..U+9FFF (radicals, CJK punctuation, kana, ideographs) and U+FF00..U+FFEF (fullwidth
// forms), from the lead byte and the first continuation byte of a three-byte sequence.
bool IsChineseSequence(std::string_view sequence) {
  if (sequence.size() != 3) return false;
  const auto lead = static_cast<std::uint8_t>(sequence[0]);
  const auto next = static_cast<std::uint8_t>(sequence[1]);
  // U+2E80 is E2 BA 80, so any continuation byte from BA up starts at or above it.
  if (lead == 0xE2) return next >= 0xBA;  // U+2E80 and above
  // Lead bytes E3..E9 cover U+3000..U+9FFF whole.
  if (lead >= 0xE3 && lead <= 0xE9) return true;
  // EF BC 80 is U+FF00; BC..BF covers everything from there to U+FFFF.
  return lead == 0xEF && next >= 0xBC && next <= 0xBF;
}

Utf8Shape ShapeOf(std::string_view bytes) {
  Utf8Shape shape;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b != 0 && b < 0x80) {
      ++i;
      continue;
    }
    // NUL is treated like a malformed byte, so a text holding NUL is never taken for UTF-8.
    const std::size_t length = b == 0 ? 0 : WellFormedUtf8Length(bytes.substr(i));
    // A bad sequence ends the scan at once; all_chinese is cleared as well, so nothing can rest on
    // a partial count.
    if (length == 0) return {false, shape.sequences, false};
    ++shape.sequences;
    shape.all_chinese = shape.all_chinese && IsChineseSequence(bytes.substr(i, length));
    i += length;
  }
  return shape;
}

bool IsRawByteLead(std::string_view text, std::size_t i) {
  // U+10FE00..U+10FEFF: F4 8F B8..BB xx.
  return i + 3 < text.size() && static_cast<std::uint8_t>(text[i]) == 0xF4 &&
         static_cast<std::uint8_t>(text[i + 1]) == 0x8F && static_cast<std::uint8_t>(text[i + 2]) >= 0xB8 &&
         static_cast<std::uint8_t>(text[i + 2]) <= 0xBB;
}

char RawByteAt(std::string_view text, std::size_t i) {
  const auto third = static_cast<std::uint8_t>(text[i + 2]);
  const auto fourth = static_cast<std::uint8_t>(text[i + 3]);
  // The third byte's offset from B8 gives the top two bits and the fourth byte's low six bits the
  // rest. For example, U+10FEC1 is F4 8F BB 81, and (BB-B8)<<6 | 01 gives 0xC1.
  return static_cast<char>(((third - 0xB8) << 6) | (fourth & 0x3F));
}

}  // namespace

bool DeclaresUtf8(std::string_view bytes) {
  const std::string lowered = AsciiLowered(bytes.substr(0, kDeclarationScanBytes));
  std::string_view name = XmlDeclaredName(lowered);
  if (name.empty()) name = MetaDeclaredName(lowered);
  return IsUtf8Name(name);
}

RecognisedEncoding RecogniseEncoding(std::string_view bytes) {
  // A byte order mark decides alone, even when the rest is not valid UTF-8.
  if (bytes.starts_with(kUtf8ByteOrderMark)) return {TextEncoding::kUtf8, EncodingEvidence::kByteOrderMark};
  const Utf8Shape shape = ShapeOf(bytes);
  // ASCII alone reads the same either way: it stays the program's own.
  if (!shape.valid || shape.sequences == 0) return {};
  // A declaration counts only once the text is valid UTF-8 with at least one sequence.
  if (DeclaresUtf8(bytes)) return {TextEncoding::kUtf8, EncodingEvidence::kDeclared};
  // For example, five Chinese characters give UTF-8, while five sequences with one "é" among them
  // stay GBK because 5 is below 8.
  if (shape.sequences >= kUndeclaredUtf8Sequences || (shape.all_chinese && shape.sequences >= kUndeclaredChineseSequences))
    return {TextEncoding::kUtf8, EncodingEvidence::kManySequences};
  return {};
}

std::string Utf8BytesToEditorText(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (b == '\r' || b == '\n') {
      text += '\n';
      // CR LF takes two bytes and a lone CR one, and each gives a single "\n".
      i += b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    if (b != 0 && b < 0x80) {
      text += static_cast<char>(b);
      ++i;
      continue;
    }
    // A sequence that spells a raw-byte character itself is kept as its bytes, so that it
    // cannot be taken for one when written back.
    const std::size_t length = b == 0 || IsRawByteLead(bytes, i) ? 0 : WellFormedUtf8Length(bytes.substr(i));
    if (length == 0) {
      AppendUtf8(text, RawByteChar(b));
      ++i;
    } else {
      text.append(bytes.substr(i, length));
      i += length;
    }
  }
  return text;
}

void AppendEditorTextPieceAsUtf8(std::string_view piece, bool& after_cr, std::string& bytes, LineEnds line_ends) {
  const std::string_view line_break = line_ends == LineEnds::kLf ? "\n" : "\r\n";
  // The extra sixteenth is room for line breaks that grow from one byte to CR LF.
  bytes.reserve(bytes.size() + piece.size() + piece.size() / 16);
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (c == '\n' && after_cr) {  // the LF of a CR LF already written
      after_cr = false;
      continue;
    }
    // A CR at the end of a piece leaves after_cr set, so an LF at the start of the next piece is
    // skipped.
    after_cr = c == '\r';
    if (c == '\r' || c == '\n') {
      bytes += line_break;
    } else if (IsRawByteLead(piece, i)) {
      bytes += RawByteAt(piece, i);
      // With the loop's own ++i this steps over all four bytes of the raw-byte character.
      i += 3;
    } else {
      bytes += c;
    }
  }
}

std::string EditorTextToUtf8Bytes(std::string_view text, LineEnds line_ends) {
  std::string bytes;
  bool after_cr = false;
  AppendEditorTextPieceAsUtf8(text, after_cr, bytes, line_ends);
  return bytes;
}

DocumentEncoding DocumentEncodingOf(std::string_view bytes) {
  DocumentEncoding encoding;
  encoding.encoding = RecogniseEncoding(bytes).encoding;
  encoding.byte_order_mark = bytes.starts_with(kUtf8ByteOrderMark);
  // A text with no line break at all gets CR LF, and so does any text with even one CR.
  const bool lf_only = bytes.find('\n') != std::string_view::npos && bytes.find('\r') == std::string_view::npos;
  encoding.line_ends = lf_only ? LineEnds::kLf : LineEnds::kCrLf;
  return encoding;
}

std::string_view CharsetName(TextEncoding encoding) { return encoding == TextEncoding::kUtf8 ? "UTF-8" : "GBK"; }

std::string DocumentBytesToEditorText(std::string_view bytes, const DocumentEncoding& encoding) {
  if (encoding.encoding == TextEncoding::kGbk) return BytesToEditorText(bytes);
  // DocumentEncodingOf sets byte_order_mark from these bytes' own start, so the mark is removed
  // only when it is really there.
  if (encoding.byte_order_mark && bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
  return Utf8BytesToEditorText(bytes);
}

void DocumentTextWriter::Begin(std::string& bytes) {
  // started_ keeps the byte order mark to one copy whether Add, End or both are called. End on a
  // text with no pieces still writes it.
  if (started_) return;
  started_ = true;
  if (encoding_.encoding == TextEncoding::kUtf8 && encoding_.byte_order_mark) bytes += kUtf8ByteOrderMark;
}

void DocumentTextWriter::Add(std::string_view piece, std::string& bytes) {
  Begin(bytes);
  if (encoding_.encoding == TextEncoding::kGbk)
    AppendEditorTextPiece(piece, after_cr_, bytes);
  else
    AppendEditorTextPieceAsUtf8(piece, after_cr_, bytes, encoding_.line_ends);
}

void DocumentTextWriter::End(std::string& bytes) { Begin(bytes); }

void EditorTextToDocumentBytes(std::span<const std::string> pieces, const DocumentEncoding& encoding,
                               std::string& bytes) {
  // The GBK path drops the earlier contents of `bytes` itself; the UTF-8 path clears it below,
  // keeping its capacity.
  if (encoding.encoding == TextEncoding::kGbk) {
    EditorTextToBytes(pieces, bytes);
    return;
  }
  bytes.clear();
  DocumentTextWriter writer(encoding);
  for (const std::string& piece : pieces) writer.Add(piece, bytes);
  writer.End(bytes);
}

std::string EditorTextToDocumentBytes(std::string_view text, const DocumentEncoding& encoding) {
  std::string bytes;
  DocumentTextWriter writer(encoding);
  writer.Add(text, bytes);
  writer.End(bytes);
  return bytes;
}

}  // namespace ostrivel::codepage
