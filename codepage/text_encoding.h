// Which encoding a plain-text document is written in: code page 936 (GBK), the program's own,
// or UTF-8, which nearly every current editor and page template writes. Recognising UTF-8 must
// never take a GBK text for it: short GBK strings can be valid UTF-8 by chance, so a text without
// a byte order mark counts as UTF-8 only when it says so itself or when its multi-byte sequences
// are too many to be GBK by chance. No window needed; any thread.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace ostrivel::codepage {

enum class TextEncoding { kGbk, kUtf8 };

// How the encoding was recognised, for the document's facts and for tests.
enum class EncodingEvidence {
  kNone,            // nothing says UTF-8: the program's own code page 936
  kByteOrderMark,   // the bytes start with EF BB BF
  kDeclared,        // valid UTF-8 with multi-byte sequences that declares UTF-8
  kManySequences,   // valid UTF-8 with too many multi-byte sequences to be GBK by chance
};

struct RecognisedEncoding {
  TextEncoding encoding = TextEncoding::kGbk;
  EncodingEvidence evidence = EncodingEvidence::kNone;
  bool operator==(const RecognisedEncoding&) const = default;
};

inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// How line breaks are written. A document's own style is kept for UTF-8 documents (so that one
// saved unchanged is the bytes it was opened from); code page 936 text always has CR LF.
enum class LineEnds { kCrLf, kLf };

// How a plain-text document's bytes are written: what it was opened as, or what the user chose.
struct DocumentEncoding {
  TextEncoding encoding = TextEncoding::kGbk;
  bool byte_order_mark = false;          // written before UTF-8 text
  LineEnds line_ends = LineEnds::kCrLf;  // the document's own; applies to UTF-8 text only
  bool operator==(const DocumentEncoding&) const = default;
};

// Valid UTF-8 without a declaration needs at least this many multi-byte sequences: the chance
// that GBK text is valid UTF-8 falls by about a factor of five with every character, and a
// handful of characters ("浣犲ソ" is the GBK reading of the UTF-8 bytes of 你好) is common.
inline constexpr std::size_t kUndeclaredUtf8Sequences = 8;
// Fewer are enough when every one is a Chinese character or punctuation (three bytes, U+2E80 to
// U+9FFF or fullwidth forms), as in a page's Chinese title: GBK text takes that shape by chance
// less than once in a thousand characters, so four in a row, with the whole text valid UTF-8
// besides, are no accident. Two or three (你好 read from GBK) are.
inline constexpr std::size_t kUndeclaredChineseSequences = 4;

// How far into a text a declaration is looked for (a page's head).
inline constexpr std::size_t kDeclarationScanBytes = 4096;

// The encoding of a plain-text document's bytes (see the notes above). Empty and ASCII-only
// texts, texts holding NUL and texts that are not valid UTF-8 are GBK, unless they start with
// a UTF-8 byte order mark.
RecognisedEncoding RecogniseEncoding(std::string_view bytes);

// Whether the start of the text declares UTF-8 ("utf-8" or "utf8", any case): in a <meta
// charset>, in a <meta http-equiv> content type, or in an XML declaration. The first
// declaration found decides.
bool DeclaresUtf8(std::string_view bytes);

// UTF-8 bytes -> the editor's text: well-formed sequences are kept; every other byte, and NUL,
// becomes a raw-byte character that writes back as that byte; CR LF, a lone CR and a lone LF
// each become one "\n". A byte order mark is the caller's to take off.
std::string Utf8BytesToEditorText(std::string_view bytes);

// The editor's text -> UTF-8 bytes, every line break as CR LF and every raw-byte character as
// its byte, so that Utf8BytesToEditorText and this give back the bytes of any text whose line
// breaks are CR LF (or LF, written with LineEnds::kLf).
std::string EditorTextToUtf8Bytes(std::string_view text, LineEnds line_ends = LineEnds::kCrLf);
// One piece of the editor's text appended to `bytes` in the same way, for a text converted as
// it is read: `after_cr` carries whether the piece before ended in CR (false before the first).
void AppendEditorTextPieceAsUtf8(std::string_view piece, bool& after_cr, std::string& bytes,
                                 LineEnds line_ends = LineEnds::kCrLf);

// The encoding a document's bytes are read in: the recognised one, whether they start with a
// byte order mark, and their line-end style (LF when they have LF breaks and no CR at all).
DocumentEncoding DocumentEncodingOf(std::string_view bytes);

// The charset name a page written in `encoding` is served with.
std::string_view CharsetName(TextEncoding encoding);

// A document's bytes -> the editor's text, read in `encoding` (a UTF-8 byte order mark is taken
// off when `encoding` has one); DocumentTextWriter gives the bytes back.
std::string DocumentBytesToEditorText(std::string_view bytes, const DocumentEncoding& encoding);

// The editor's text -> the bytes of a document written in `encoding`, a piece at a time: the
// byte order mark first where the encoding has one, then the text in its encoding and its
// line-end style; raw-byte characters as their bytes.
class DocumentTextWriter {
 public:
  explicit DocumentTextWriter(const DocumentEncoding& encoding) : encoding_(encoding) {}
  const DocumentEncoding& encoding() const { return encoding_; }
  // Appends the bytes of the text's next piece (pieces are split between characters).
  void Add(std::string_view piece, std::string& bytes);
  // Appends what an empty text still has (the byte order mark).
  void End(std::string& bytes);

 private:
  void Begin(std::string& bytes);

  DocumentEncoding encoding_;
  bool started_ = false;
  bool after_cr_ = false;
};

// The whole of a text at once, as DocumentTextWriter writes it.
std::string EditorTextToDocumentBytes(std::string_view text, const DocumentEncoding& encoding);
// The same for a text read in pieces, written into `bytes` (its memory reused); code page 936
// text is sized once for the whole text.
void EditorTextToDocumentBytes(std::span<const std::string> pieces, const DocumentEncoding& encoding,
                               std::string& bytes);

}  // namespace ostrivel::codepage
