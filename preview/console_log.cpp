#include "preview/console_log.h"

#include <utility>

namespace ostrivel {
namespace {

constexpr std::string_view kCutMark = "…";

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `text` cut to at most `max_bytes`, never inside a UTF-8 sequence.
std::string_view CutAtCharacter(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && IsContinuationByte(text[end])) --end;
  return text.substr(0, end);
}

bool SameMessage(const PageMessage& a, const PageMessage& b) {
  return a.kind == b.kind && a.line == b.line && a.from_page == b.from_page && a.text == b.text &&
         a.source == b.source;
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
  }
  return "日志";
}

std::string FirstLineCut(std::string_view text, std::size_t max_chars) {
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
