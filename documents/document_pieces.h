// A loaded document cut into the pieces the editor is filled with, one piece per step of the
// main loop: UTF-8 text ending at a line end where possible, with the character ranges that
// get a format, the raw-byte highlight or character wrapping. Made off the GUI thread; no
// toolkit here.
//
// What formatting may cost is capped, because every tagged range in a line makes every later
// tag operation in that line slower (the toolkit keeps a line's segments in a list). Adjacent
// ranges of one style are merged; beyond a density no real document reaches (more ranges in
// one line than kMaxRangesPerLine, more ranges overall than one per kMinCharsPerRange
// characters, more distinct formats than kMaxFormats), ranges are dropped. Characters are
// never dropped.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/text_encoding.h"
#include "documents/rtf_reader.h"

namespace ostrivel {

// Styles that are not one of the document's formats.
inline constexpr int kRawByteStyle = -1;   // bytes that were not text when loaded
inline constexpr int kCharWrapStyle = -2;  // a paragraph with a word too long to wrap at words
inline constexpr int kSoftBreakStyle = -3; // a line break of the editor's own, not in the text

inline constexpr int kMaxRangesPerLine = 100;
inline constexpr std::size_t kMinCharsPerRange = 4;
inline constexpr std::size_t kFreeRanges = 4096;  // allowed whatever the density
inline constexpr std::size_t kMaxFormats = 1024;
// A word longer than this has the toolkit's word wrapping take time growing with the square
// of its length; its paragraph wraps at characters instead.
inline constexpr std::size_t kLongWordChars = 1000;
inline constexpr std::size_t kPieceBytes = 256 * 1024;
// The toolkit lays out a paragraph as one whole, at every change in it, in time that grows
// with its length; a longer paragraph is shown as lines of this many characters, each ended
// by a hidden line break (kSoftBreakStyle) that no read of the text includes.
inline constexpr int kSoftBreakChars = 10000;

struct StyledRange {
  int start = 0;  // character offsets within the piece
  int end = 0;
  int style = 0;  // an index into the formats given so far, or one of the styles above;
                  // kCharWrapStyle applies from the start of the line that holds `start`
  bool operator==(const StyledRange&) const = default;
};

struct DocumentPiece {
  std::string utf8;  // the editor's text: "\n" line breaks
  int chars = 0;
  std::vector<StyledRange> ranges;            // in order of their start
  std::vector<RtfCharFormat> new_formats;     // formats first used in this piece, in index order
  // The document's most used format (in its first kBaseSampleBytes of text), where it has
  // no colours and no protection: its runs have no ranges, it goes over the whole piece
  // instead, below every other format.
  std::optional<int> base_style;
  // On the first piece of a plain-text document: the encoding its bytes were read in, which
  // it is written back in.
  std::optional<codepage::DocumentEncoding> encoding;
};

// Receives each piece as it is made; false stops the cutting (the load was cancelled).
using PieceSink = std::function<bool(DocumentPiece&&)>;

// Plain-text bytes in `encoding` (code page 936 unless told) -> pieces, the first of which
// carries the encoding (an empty text makes one empty piece for it). Decodes a part at a
// time, cutting the bytes only where a character and a line end cannot be split, so the
// pieces joined, without their hidden line breaks, are
// codepage::DocumentBytesToEditorText(bytes, encoding). (Only where a stretch of piece_bytes
// has no line feed and no byte below 0x30 is code page 936 text cut anywhere; a character cut
// there comes as raw bytes, which write back the same.) False when the sink stopped it.
bool CutPlainText(std::string_view bytes, const PieceSink& sink, std::size_t piece_bytes = kPieceBytes,
                  const codepage::DocumentEncoding& encoding = {});

// The editor's own text (UTF-8, "\n" line breaks, raw bytes as the characters the decoding
// gives them), handed over in parts that join into one text -> pieces, with the hidden line
// breaks, wrapping and raw-byte highlight CutPlainText gives the same text. Parts may be cut
// anywhere between characters. False when the sink stopped it.
bool CutEditorText(const std::vector<std::string_view>& parts, const PieceSink& sink,
                   std::size_t piece_bytes = kPieceBytes);

// The document's most used format among the runs of its first this many bytes of text goes
// under the whole text (DocumentPiece::base_style).
inline constexpr std::size_t kBaseSampleBytes = 64 * 1024;

// An RTF document's runs -> pieces with their formats. False when the sink stopped it.
bool CutRtfDocument(const RtfDocument& document, const PieceSink& sink, std::size_t piece_bytes = kPieceBytes);

// The same for runs handed over while they are read: `read` is called once with a sink for
// the runs (ReadRtf's sink form fits) and says whether it read the document whole. Pieces
// go out from the first kBaseSampleBytes of text on, before the reading ends. False when
// either sink stopped it or the reading was not whole.
bool CutRtfRuns(const std::function<bool(const RtfRunSink&)>& read, const PieceSink& sink,
                std::size_t piece_bytes = kPieceBytes);

}  // namespace ostrivel
