/*
 * Checks ConsoleLog and its text helpers. Add folds a message into the newest entry when it
 * repeats that entry in a row, and otherwise starts a new one, dropping the oldest entries to stay
 * within a count and a byte bound. FirstLineCut makes a one-line row. ShowableText marks bytes
 * that form no character, and the log marks and cuts what it keeps the same way.
 */
#include "preview/console_log.h"

#include <gtest/gtest.h>

#include <string>

namespace ostrivel {
namespace {

// Builds a page message with the same source every time, so only text, line, kind and column
// decide whether two messages fold.
PageMessage Message(std::string text, int line = 1, MessageKind kind = MessageKind::kLog) {
  PageMessage message;
  message.kind = kind;
  message.text = std::move(text);
  message.source = "ostrivel-file://h/p.tmp";
  message.line = line;
  message.from_page = true;
  return message;
}

TEST(ConsoleLogTest, RepeatsInARowFoldAndAnythingDifferentStartsANewEntry) {
  ConsoleLog log;
  for (int i = 0; i < 3; ++i) log.Add(Message("tick"));
  log.Add(Message("tick", 2));                            // another line
  log.Add(Message("tick", 2, MessageKind::kWarning));     // another kind
  log.Add(Message("tick", 2, MessageKind::kWarning));
  log.Add(Message("tick"));                               // not in a row with the first three
  ASSERT_EQ(log.Entries().size(), 4u);
  EXPECT_EQ(log.Entries()[0].repeats, 3u);
  EXPECT_EQ(log.Entries()[1].repeats, 1u);
  EXPECT_EQ(log.Entries()[2].repeats, 2u);
  EXPECT_EQ(log.Entries()[3].repeats, 1u);
  EXPECT_EQ(log.Received(), 7u);
  log.Clear();
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(log.Received(), 0u);
  // Two calls on one line are two places.
  PageMessage further = Message("tick");
  further.column = 20;
  log.Add(Message("tick"));
  log.Add(further);
  EXPECT_EQ(log.Entries().size(), 2u);
}

TEST(ConsoleLogTest, TheNewestAreKeptWithinBoundsOfEntriesAndBytes) {
  ConsoleLog by_count(100);
  for (int i = 0; i < 10000; ++i) by_count.Add(Message("message " + std::to_string(i)));
  ASSERT_EQ(by_count.Entries().size(), 100u);
  EXPECT_EQ(by_count.Entries().back().text, "message 9999");
  EXPECT_EQ(by_count.Entries().front().text, "message 9900");
  // Dropped counts the entries pushed out: 10000 added less the 100 kept gives 9900.
  EXPECT_EQ(by_count.Dropped(), 9900u);

  ConsoleLog by_bytes(500, 4u << 20);
  // Twenty messages of one MiB each against a four-MiB bound; the last (i = 19) is all 'a' + 19,
  // and it must be the newest kept.
  for (int i = 0; i < 20; ++i) by_bytes.Add(Message(std::string(1u << 20, 'a' + i % 26)));
  EXPECT_LE(by_bytes.Entries().size(), 4u);
  EXPECT_EQ(by_bytes.Entries().back().text[0], 'a' + 19);
  // One message larger than the whole bound still stays, cut.
  ConsoleLog tiny(500, 1000);
  tiny.Add(Message(std::string(3u << 20, 'x')));
  ASSERT_EQ(tiny.Entries().size(), 1u);
  // The extra 3 bytes leave room for the mark, U+2026, which takes three bytes in UTF-8.
  EXPECT_LE(tiny.Entries()[0].text.size(), kMaxMessageBytes + 3);
}

// The bound counts characters, not bytes: four three-byte characters fit a bound of 4. A mark
// follows whenever anything was left out, even a lone line ending.
TEST(ConsoleLogTest, RowsShowTheFirstLineCutAtACharacter) {
  const struct {
    const char* text;
    std::size_t max_chars;
    const char* row;
  } cases[] = {
      {"short", 10, "short"},
      {"line one\nline two", 20, "line one…"},
      {"中文中文中文", 4, "中文中文…"},
      {"abc\r\n", 10, "abc…"},
      {"", 5, ""},
      // Blank lines before the text are passed over.
      {"\n\n\nreal text", 20, "real text"},
      {"\r\n \t\r\n  indented\nnext", 20, "  indented…"},
      {"\n\n\n中文中文中文", 4, "中文中文…"},
      {"\n \n", 10, "…"},  // nothing but blanks: still marked as more than nothing
  };
  for (const auto& c : cases) EXPECT_EQ(FirstLineCut(c.text, c.max_chars), c.row) << c.text;
  EXPECT_EQ(MessageKindNamed("warn"), MessageKind::kWarning);
  EXPECT_EQ(MessageKindNamed("<script>"), MessageKind::kLog);
  EXPECT_EQ(MessageKindNamed("program"), MessageKind::kLog) << "a page cannot speak as the program";
}

TEST(ConsoleLogTest, AVeryLongLineIsCutAtACharacterAfterItsBlankLinesAndUnshowablePieces) {
  std::string line;
  for (int i = 0; i < 100000; ++i) line += "中\xED\xA0\x80";  // a character and a lone surrogate, each time
  const std::string row = FirstLineCut(ShowableText("\n\n" + line + "\nsecond"), 7);
  EXPECT_EQ(row, "中\uFFFD中\uFFFD中\uFFFD中…");
  // The log keeps a page's longest text cut at a character, with its mark.
  ConsoleLog log;
  // The two three-byte characters would pass kMaxMessageBytes, so the cut falls before the first
  // of them and the mark is added. The kept text is kMaxMessageBytes + 2 bytes, within the bound
  // checked above.
  log.Add(Message(std::string(kMaxMessageBytes - 1, 'x') + "中中"));
  const std::string& kept = log.Entries().front().text;
  EXPECT_EQ(kept, std::string(kMaxMessageBytes - 1, 'x') + "…");
}

TEST(ConsoleLogTest, EveryTextIsShownWholeWithAMarkForWhatIsNoCharacter) {
  const struct {
    const char* what;
    std::string raw;
    std::string shown;
  } cases[] = {
      {"plain text", "plain 中文 \U0001F600", "plain 中文 \U0001F600"},
      {"a NUL", std::string("ctl\0rest", 8), "ctl\u2400rest"},
      {"NULs at both ends", std::string("\0mid\0", 5), "\u2400mid\u2400"},
      {"a lone high surrogate", "lone\xED\xA0\x80rest", "lone\uFFFDrest"},
      {"a lone low surrogate", "lone\xED\xBF\xBFrest", "lone\uFFFDrest"},
      {"a pair written as two surrogates", "\xED\xA0\xBD\xED\xB8\x80", "\uFFFD\uFFFD"},
      {"a sequence cut short", "cut\xE4\xB8", "cut\uFFFD"},
      {"a sequence cut short before a character", "cut\xE4\xB8x", "cut\uFFFDx"},
      {"stray continuation bytes", "a\x80\x80" "b", "a\uFFFD\uFFFDb"},
      {"an overlong slash", "\xC0\xAF", "\uFFFD"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD"},
      {"bytes of no sequence", "\xFF\xFEx", "\uFFFD\uFFFDx"},
  };
  for (const auto& c : cases) {
    // The log must keep exactly what ShowableText gives, so marking happens on Add, not only when
    // a row is shown.
    EXPECT_EQ(ShowableText(c.raw), c.shown) << c.what;
    ConsoleLog log;
    log.Add(Message(c.raw));
    EXPECT_EQ(log.Entries().front().text, c.shown) << c.what << ", as the log keeps it";
  }
}

}  // namespace
}  // namespace ostrivel
