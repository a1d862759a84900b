// Which encoding a plain-text document is written in: code page 936 (GBK), the program's own,
// or UTF-8, which nearly every current editor and page template writes. Recognising UTF-8 must
// never take a GBK text for it: short GBK strings can be valid UTF-8 by chance, so a text without
// a byte order mark counts as UTF-8 only when it says so itself or when its multi-byte sequences
// are too many to be GBK by chance. No window needed; any thread.
#pragma once

#include <cstddef>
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

// Valid UTF-8 without a declaration needs at least this many multi-byte sequences: the chance
// that GBK text is valid UTF-8 falls by about a factor of five with every character, and a
// handful of characters ("浣犲ソ" is the GBK reading of the UTF-8 bytes of 你好) is common.
inline constexpr std::size_t kUndeclaredUtf8Sequences = 8;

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
// breaks are CR LF.
std::string EditorTextToUtf8Bytes(std::string_view text);
// One piece of the editor's text appended to `bytes` in the same way, for a text converted as
// it is read: `after_cr` carries whether the piece before ended in CR (false before the first).
void AppendEditorTextPieceAsUtf8(std::string_view piece, bool& after_cr, std::string& bytes);

}  // namespace ostrivel::codepage
