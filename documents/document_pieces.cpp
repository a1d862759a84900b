#include "documents/document_pieces.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "codepage/codepage.h"
#include "codepage/text_encoding.h"

namespace ostrivel {
namespace {

constexpr int kNoStyle = -100;
constexpr std::size_t kPieceRanges = 1024;

struct FormatHash {
  std::size_t operator()(const RtfCharFormat& f) const {
    std::size_t h = std::hash<std::string>()(f.font_family);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(static_cast<std::size_t>(f.size_half_points));
    mix((f.bold ? 1u : 0u) | (f.italic ? 2u : 0u) | (f.underline ? 4u : 0u) | (f.strike ? 8u : 0u) |
        (f.is_protected ? 16u : 0u));
    mix(f.color ? *f.color + 1 : 0);
    mix(f.background ? *f.background + 1 : 0);
    return h;
  }
};

// Characters between which the toolkit may break a line, roughly: spaces and the scripts
// written without spaces (CJK ideographs and punctuation, kana, hangul, full-width forms).
bool IsBreakable(std::uint32_t c) {
  return c == ' ' || c == '\t' || (c >= 0x2E80 && c < 0xA000) || (c >= 0xAC00 && c < 0xD7B0) ||
         (c >= 0xF900 && c < 0xFB00) || (c >= 0xFF00 && c < 0xFFF0);
}

// Builds pieces from UTF-8 text handed over run by run.
class PieceBuilder {
 public:
  PieceBuilder(const PieceSink& sink, std::size_t piece_bytes) : sink_(sink), piece_bytes_(piece_bytes) {}

  // The style of a format: its index, or kNoStyle once there are too many formats.
  int StyleOf(const RtfCharFormat& format) {
    if (auto found = formats_.find(format); found != formats_.end()) return found->second;
    if (formats_.size() >= kMaxFormats) return kNoStyle;
    const int index = static_cast<int>(formats_.size());
    formats_.emplace(format, index);
    piece_.new_formats.push_back(format);
    return index;
  }

  // Runs in `format` get no ranges of their own: the fill lays it under the whole text.
  void SetBase(const RtfCharFormat& format) {
    base_ = StyleOf(format);
    piece_.base_style = base_;
  }

  bool Append(std::string_view text, int style) {
    SwitchFormat(style == base_ ? kNoStyle : style);
    std::size_t copied = 0;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
      const auto b = static_cast<unsigned char>(text[i]);
      const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      const std::size_t next = std::min(i + length, n);
      if (b == '\n') {
        i = next;
        EndLine();
        ++offset_;
        if (PieceFull(i - copied)) {
          piece_.utf8.append(text.substr(copied, i - copied));
          copied = i;
          if (!Emit()) return false;
        }
        continue;
      }
      NoteCharacter(text, i, b, length);
      ++offset_;
      i = next;
      if (++line_chars_ >= kSoftBreakChars) {
        piece_.utf8.append(text.substr(copied, i - copied));
        copied = i;
        AddSoftBreak();
        if (PieceFull(0) && !Emit()) return false;
        continue;
      }
      // A line without end in sight is cut between characters.
      if (piece_.utf8.size() + (i - copied) >= 4 * piece_bytes_) {
        piece_.utf8.append(text.substr(copied, i - copied));
        copied = i;
        if (!Emit()) return false;
      }
    }
    piece_.utf8.append(text.substr(copied));
    return true;
  }

  // At a line end: whether the piece is as much as one step of the fill should take.
  bool PieceFull(std::size_t pending_bytes) const {
    return piece_.utf8.size() + pending_bytes >= piece_bytes_ || piece_.ranges.size() >= kPieceRanges;
  }

  bool Finish() {
    CloseRange(format_range_);
    CloseRange(raw_range_);
    CloseRange(wrap_range_);
    if (piece_.utf8.empty() && piece_.new_formats.empty()) return true;
    return Hand();
  }

 private:
  void NoteCharacter(std::string_view text, std::size_t i, unsigned char b, std::size_t length) {
    std::uint32_t c = b;
    if (length == 3 && i + 2 < text.size()) {
      c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    }
    const bool raw = length == 4 && i + 2 < text.size() && b == 0xF4 &&
                     static_cast<unsigned char>(text[i + 1]) == 0x8F &&
                     static_cast<unsigned char>(text[i + 2]) >= 0xB8 && static_cast<unsigned char>(text[i + 2]) <= 0xBB;
    if (raw) {
      if (!raw_range_) OpenRange(raw_range_, kRawByteStyle, /*counted=*/true);
    } else {
      CloseRange(raw_range_);
    }
    if (IsBreakable(c)) {
      word_chars_ = 0;
    } else if (++word_chars_ > kLongWordChars && !line_wraps_at_chars_) {
      line_wraps_at_chars_ = true;
      OpenRange(wrap_range_, kCharWrapStyle, /*counted=*/false);
    }
    ++total_chars_;
  }

  void EndLine() {
    CloseRange(raw_range_);
    CloseRange(wrap_range_);
    line_ranges_ = 0;
    line_chars_ = 0;
    word_chars_ = 0;
    line_wraps_at_chars_ = false;
  }

  // A hidden line break: a new line for the toolkit, a word going on for wrapping.
  void AddSoftBreak() {
    const std::size_t word_chars = word_chars_;
    EndLine();
    word_chars_ = word_chars;
    piece_.utf8 += '\n';
    piece_.ranges.push_back({offset_, offset_ + 1, kSoftBreakStyle});
    ++offset_;
  }

  void SwitchFormat(int style) {
    if (format_range_ && piece_.ranges[*format_range_].style == style) return;
    CloseRange(format_range_);
    if (style != kNoStyle) OpenRange(format_range_, style, /*counted=*/true);
  }

  bool Allowed() const {
    return line_ranges_ < kMaxRangesPerLine && total_ranges_ < kFreeRanges + total_chars_ / kMinCharsPerRange;
  }

  void OpenRange(std::optional<std::size_t>& open, int style, bool counted) {
    if (counted) {
      if (!Allowed()) return;
      ++line_ranges_;
      ++total_ranges_;
    }
    open = piece_.ranges.size();
    piece_.ranges.push_back({offset_, offset_, style});
  }

  void CloseRange(std::optional<std::size_t>& open) {
    if (!open) return;
    StyledRange& range = piece_.ranges[*open];
    range.end = offset_;
    open.reset();
  }

  // Ranges that stayed empty are left out of the piece.
  bool Hand() {
    std::erase_if(piece_.ranges, [](const StyledRange& range) { return range.end == range.start; });
    piece_.chars = offset_;
    piece_.base_style = base_;
    return sink_(std::move(piece_));
  }

  // Hands the piece over; ranges still open go on in the next piece.
  bool Emit() {
    const auto style_of = [this](const std::optional<std::size_t>& open) {
      return open ? std::optional<int>(piece_.ranges[*open].style) : std::nullopt;
    };
    const std::optional<int> format = style_of(format_range_), raw = style_of(raw_range_);
    const bool wrap = wrap_range_.has_value();
    CloseRange(format_range_);
    CloseRange(raw_range_);
    CloseRange(wrap_range_);
    if (!Hand()) return false;
    piece_ = DocumentPiece{};
    offset_ = 0;
    if (format) OpenRange(format_range_, *format, false);
    if (raw) OpenRange(raw_range_, *raw, false);
    if (wrap) OpenRange(wrap_range_, kCharWrapStyle, false);
    return true;
  }

  const PieceSink& sink_;
  const std::size_t piece_bytes_;
  DocumentPiece piece_;
  int offset_ = 0;  // characters in the piece so far
  std::optional<std::size_t> format_range_, raw_range_, wrap_range_;  // open ranges, as indexes
  std::unordered_map<RtfCharFormat, int, FormatHash> formats_;
  std::optional<int> base_;
  int line_ranges_ = 0;
  int line_chars_ = 0;  // since the last line break, hidden ones included
  std::size_t total_ranges_ = 0;
  std::size_t total_chars_ = 0;
  std::size_t word_chars_ = 0;
  bool line_wraps_at_chars_ = false;
};

// Where the next part of plain-text bytes may end: after a line feed, else after a byte
// that is a character of its own in code page 936 and GB18030 (below 0x30, which is never
// part of a longer sequence), never after a CR whose LF could follow. Only bytes with no
// such place for a long stretch are cut elsewhere: UTF-8 before a byte that starts a
// character, code page 936 between any two bytes; each part still decodes to bytes that
// encode back to exactly themselves.
std::size_t NextCut(std::string_view bytes, std::size_t from, std::size_t target, codepage::TextEncoding encoding) {
  const std::size_t n = bytes.size();
  if (n - from <= target) return n;
  const std::size_t limit = from + target;
  const std::size_t far = std::min(n, limit + 3 * target);
  const std::size_t line_end = bytes.find('\n', limit);
  if (line_end != std::string_view::npos && line_end < far) return line_end + 1;
  const auto ends_character = [&bytes](std::size_t k) {
    const auto b = static_cast<unsigned char>(bytes[k - 1]);
    return b < 0x30 && b != '\r';
  };
  for (std::size_t k = limit; k > from; --k)
    if (ends_character(k)) return k;
  for (std::size_t k = limit + 1; k <= far; ++k)
    if (ends_character(k)) return k;
  if (encoding == codepage::TextEncoding::kUtf8) {
    const auto continues = [&bytes](std::size_t k) { return (static_cast<unsigned char>(bytes[k]) & 0xC0) == 0x80; };
    std::size_t k = limit;
    while (k < far && continues(k)) ++k;
    return k;
  }
  return bytes[limit - 1] == '\r' ? limit + 1 : limit;
}

}  // namespace

bool CutPlainText(std::string_view bytes, const PieceSink& sink, std::size_t piece_bytes,
                  const codepage::DocumentEncoding& encoding) {
  const bool utf8 = encoding.encoding == codepage::TextEncoding::kUtf8;
  if (utf8 && encoding.byte_order_mark && bytes.starts_with(codepage::kUtf8ByteOrderMark))
    bytes.remove_prefix(codepage::kUtf8ByteOrderMark.size());
  // The encoding goes with the first piece; an empty text hands over one empty piece for it.
  bool told = false;
  const PieceSink telling = [&](DocumentPiece&& piece) {
    if (!told) piece.encoding = encoding;
    told = true;
    return sink(std::move(piece));
  };
  PieceBuilder builder(telling, piece_bytes);
  for (std::size_t from = 0; from < bytes.size();) {
    const std::size_t to = NextCut(bytes, from, std::max<std::size_t>(piece_bytes, 4), encoding.encoding);
    const std::string_view part = bytes.substr(from, to - from);
    if (!builder.Append(utf8 ? codepage::Utf8BytesToEditorText(part) : codepage::BytesToEditorText(part), kNoStyle))
      return false;
    from = to;
  }
  if (!builder.Finish()) return false;
  return told || telling(DocumentPiece{});
}

bool CutEditorText(const std::vector<std::string_view>& parts, const PieceSink& sink, std::size_t piece_bytes) {
  PieceBuilder builder(sink, piece_bytes);
  for (std::string_view part : parts)
    if (!builder.Append(part, kNoStyle)) return false;
  return builder.Finish();
}

namespace {

// RTF runs -> pieces. Runs are held back until enough text is seen to choose the base
// format; after that each goes straight into the pieces.
class RtfRunCutter {
 public:
  RtfRunCutter(const PieceSink& sink, std::size_t piece_bytes) : builder_(sink, piece_bytes) {}

  // False once the pieces' sink has stopped the cutting.
  bool Take(const RtfRun& run) {
    if (based_) return builder_.Append(run.text, builder_.StyleOf(run.format));
    return Hold(RtfRun(run));
  }
  bool Take(RtfRun&& run) {
    if (based_) return builder_.Append(run.text, builder_.StyleOf(run.format));
    return Hold(std::move(run));
  }

  bool Finish() { return (based_ || ChooseBase()) && builder_.Finish(); }

 private:
  bool Hold(RtfRun&& run) {
    sample_bytes_ += run.text.size();
    sample_.push_back(std::move(run));
    return sample_bytes_ < kBaseSampleBytes || ChooseBase();
  }

  bool ChooseBase() {
    based_ = true;
    std::unordered_map<RtfCharFormat, std::size_t, FormatHash> bytes_in;
    const RtfCharFormat* most_used = nullptr;
    for (const RtfRun& run : sample_) {
      std::size_t& bytes = bytes_in[run.format];
      bytes += run.text.size();
      if (!most_used || bytes > bytes_in[*most_used]) most_used = &run.format;
    }
    if (most_used && !most_used->color && !most_used->background && !most_used->is_protected)
      builder_.SetBase(*most_used);
    for (const RtfRun& run : sample_)
      if (!builder_.Append(run.text, builder_.StyleOf(run.format))) return false;
    std::vector<RtfRun>().swap(sample_);
    return true;
  }

  PieceBuilder builder_;
  std::vector<RtfRun> sample_;
  std::size_t sample_bytes_ = 0;
  bool based_ = false;
};

}  // namespace

bool CutRtfRuns(const std::function<bool(const RtfRunSink&)>& read, const PieceSink& sink, std::size_t piece_bytes) {
  RtfRunCutter cutter(sink, piece_bytes);
  bool stopped = false;
  const bool complete = read([&](RtfRun&& run) {
    stopped = !cutter.Take(std::move(run));
    return !stopped;
  });
  return !stopped && complete && cutter.Finish();
}

bool CutRtfDocument(const RtfDocument& document, const PieceSink& sink, std::size_t piece_bytes) {
  RtfRunCutter cutter(sink, piece_bytes);
  for (const RtfRun& run : document.runs)
    if (!cutter.Take(run)) return false;
  return cutter.Finish();
}

}  // namespace ostrivel
