#include "preview/console_log.h"

#include <utility>

namespace ostrivel {
namespace {

constexpr std::string_view kCutMark = "…";
constexpr std::string_view kNulMark = "\u2400";       // ␀
constexpr std::string_view kNoCharacter = "\uFFFD";  // the replacement character

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` cut to at most `max_bytes`, never inside a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && IsContinuationByte(text[end])) --end;
  return text.substr(0, end);
}

// The length of the well-formed UTF-8 character at the start of `text`; 0 when there is none
// (a stray byte, a cut or overlong sequence, an encoded surrogate, beyond U+10FFFF).
std::size_t CharacterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // U+D800 to U+DFFF are surrogates, no characters
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!IsContinuationByte(text[i])) return 0;
  return length;
}

// How many bytes one unshowable piece at the start of `text` takes: an encoded surrogate (as
// engines write a lone one) or an otherwise broken sequence is one piece with the continuation
// bytes that follow its lead, so that each gets one mark.
std::size_t BrokenLength(std::string_view text) {
  std::size_t length = 1;
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  if (lead < 0xC0) return 1;  // a stray continuation byte or a byte of no sequence
  const std::size_t most = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  while (length < most && length < text.size() && IsContinuationByte(text[length])) ++length;
  return length;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t\f\v") == std::string_view::npos; }

bool SameMessage(const PageMessage& a, const PageMessage& b) {
  return a.kind == b.kind && a.line == b.line && a.column == b.column && a.from_page == b.from_page &&
         a.from_made_code == b.from_made_code && a.text == b.text && a.source == b.source;
}

std::size_t BytesOf(const PageMessage& message) { return message.text.size() + message.source.size() + sizeof message; }

}  // namespace

MessageKind MessageKindNamed(std::string_view kind_name) {
  if (kind_name == "info") return MessageKind::kInfo;
  if (kind_name == "warn") return MessageKind::kWarning;
  if (kind_name == "error") return MessageKind::kError;
  if (kind_name == "debug") return MessageKind::kDebug;
  if (kind_name == "exception") return MessageKind::kException;
  if (kind_name == "rejection") return MessageKind::kRejection;
  return MessageKind::kLog;
}

std::string_view MessageKindLabel(MessageKind kind) {
  switch (kind) {
    case MessageKind::kLog: return "日志";
    case MessageKind::kInfo: return "信息";
    case MessageKind::kWarning: return "警告";
    case MessageKind::kError: return "错误";
    case MessageKind::kDebug: return "调试";
    case MessageKind::kException: return "异常";
    case MessageKind::kRejection: return "未处理的拒绝";
    case MessageKind::kProgram: return "程序";
  }
  return "日志";
}

std::string FirstLineCut(std::string_view text, std::size_t max_chars) {
  // Blank lines before the text say nothing: the row starts with the first line that does.
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t end = rest.find_first_of("\r\n");
    if (!IsBlank(rest.substr(0, end))) {
      text = rest;
      break;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const std::size_t line_end = text.find_first_of("\r\n");
  const bool more_lines = line_end != std::string_view::npos;
  std::string_view line = text.substr(0, line_end);
  std::size_t chars = 0;
  std::size_t end = 0;
  while (end < line.size() && chars < max_chars) {
    ++end;
    while (end < line.size() && IsContinuationByte(line[end])) ++end;
    ++chars;
  }
  std::string cut(line.substr(0, end));
  if (end < line.size() || more_lines) cut += kCutMark;
  return cut;
}

std::string ShowableText(std::string_view raw) {
  std::string shown;
  shown.reserve(raw.size());
  while (!raw.empty()) {
    if (raw.front() == '\0') {
      shown += kNulMark;
      raw.remove_prefix(1);
    } else if (const std::size_t length = CharacterLength(raw)) {
      shown += raw.substr(0, length);
      raw.remove_prefix(length);
    } else {
      shown += kNoCharacter;
      raw.remove_prefix(BrokenLength(raw));
    }
  }
  return shown;
}

ConsoleLog::ConsoleLog(std::size_t max_entries, std::size_t max_bytes)
    : max_entries_(max_entries == 0 ? 1 : max_entries), max_bytes_(max_bytes) {}

void ConsoleLog::Clear() {
  entries_.clear();
  bytes_ = 0;
  received_ = 0;
  dropped_ = 0;
  ++revision_;
}

void ConsoleLog::Add(PageMessage message) {
  ++received_;
  ++revision_;
  message.text = ShowableText(message.text);
  message.source = ShowableText(message.source);
  if (message.text.size() > kMaxMessageBytes) {
    message.text = std::string(CutAtCharacter(message.text, kMaxMessageBytes)) + std::string(kCutMark);
  }
  message.source = std::string(CutAtCharacter(message.source, 4096));
  if (!entries_.empty() && SameMessage(entries_.back(), message)) {
    ++entries_.back().repeats;
    return;
  }
  message.repeats = 1;
  bytes_ += BytesOf(message);
  entries_.push_back(std::move(message));
  while (entries_.size() > 1 && (entries_.size() > max_entries_ || bytes_ > max_bytes_)) DropOldest();
}

void ConsoleLog::DropOldest() {
  bytes_ -= BytesOf(entries_.front());
  entries_.pop_front();
  ++dropped_;
}

}  // namespace ostrivel
