// What the page shown has reported (console output, uncaught errors, unhandled rejections),
// kept for the message strip under the page. No window needed. The list is bounded in entries
// and in bytes, so that a page logging without end costs a fixed amount of memory; repeats
// in a row are folded into one entry with a count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace ostrivel {

// kProgram: said by the program itself about the page (never by the page).
enum class MessageKind { kLog, kInfo, kWarning, kError, kDebug, kException, kRejection, kProgram };

struct PageMessage {
  MessageKind kind = MessageKind::kLog;
  std::string text;    // UTF-8, shown as plain text only
  std::string source;  // the address it came from; empty when unknown
  int line = 0;        // its line there; 0 when unknown
  int column = 0;      // its column in that line, from 1; 0 when unknown (uncaught errors)
  // From the tested page itself (not a frame, not an included file): its line is a line of the
  // editor's text.
  bool from_page = false;
  // From code a script made as it ran (eval, new Function): its line is one of that code, and it
  // has no address.
  bool from_made_code = false;
  std::size_t repeats = 1;
};

// The kind as the strip names it (UTF-8); `kind_name` is the page-side name ("log", "warn",
// "error", "info", "debug", "exception", "rejection"); anything else is a log.
MessageKind MessageKindNamed(std::string_view kind_name);
std::string_view MessageKindLabel(MessageKind kind);

// At most `max_chars` characters of the first line of a UTF-8 text that holds more than blanks
// (the lines before it are passed over), with "…" where it was cut or more lines follow.
std::string FirstLineCut(std::string_view text, std::size_t max_chars);

// A page's text as it can be shown, whole: valid UTF-8 in which a NUL is the visible "␀" and
// whatever is no character (a lone surrogate, a broken sequence) is U+FFFD "�", one for each.
std::string ShowableText(std::string_view raw);

// The most a page may store in one message (bytes); longer texts are cut with a mark.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;

class ConsoleLog {
 public:
  explicit ConsoleLog(std::size_t max_entries = 500, std::size_t max_bytes = std::size_t{8} << 20);

  void Clear();
  // Folds into the last entry when it says the same from the same place; otherwise appends,
  // pushing out the oldest entries beyond the bounds.
  void Add(PageMessage message);

  const std::deque<PageMessage>& Entries() const { return entries_; }
  std::size_t Received() const { return received_; }  // since the last Clear, repeats counted
  std::size_t Dropped() const { return dropped_; }    // entries pushed out since the last Clear
  std::uint64_t Revision() const { return revision_; }  // moves on every change

 private:
  void DropOldest();

  std::size_t max_entries_;
  std::size_t max_bytes_;
  std::deque<PageMessage> entries_;
  std::size_t bytes_ = 0;
  std::size_t received_ = 0;
  std::size_t dropped_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace ostrivel
