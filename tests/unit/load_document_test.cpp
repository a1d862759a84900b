/*
 * Tests LoadDocument, which reads a file into a caller's buffer and reports whether it got RTF,
 * plain text or nothing. FakeConverters stands in for the converter runner and records which
 * converter names were asked to accept the file. That record lets the tests check the order of
 * tries: a chosen index first, then a walk over import converters whose extension list holds the
 * file's extension. Other tests cover empty, absent, folder and FIFO paths, the reason reported
 * through LoadProgress, a large file, real converter libraries and cancellation.
 */
#include "documents/load_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace ostrivel {
namespace {

using ::testing::IsEmpty;
using ostrivel::testing::ScratchDir;

constexpr ConverterDirection kImport = ConverterDirection::Import;
constexpr ConverterDirection kExport = ConverterDirection::Export;

// The extension is taken from the whole path, not from its last component. So a dotted folder
// gives "v2/page", and a trailing dot or no dot at all gives an empty string.
TEST(DocumentExtensionTest, IsTheLowerCasedTextAfterTheLastDotOfTheWholePath) {
  const struct {
    std::string path, extension;
  } cases[] = {
      {"/docs/page.htm", "htm"},
      {"/docs/NOTES.RTF", "rtf"},
      {"/docs/archive.tar.GZ", "gz"},
      {"/docs/dir.v2/page", "v2/page"},  // a dotted folder and a name without extension
      {"/docs/page", ""},
      {"/docs/page.", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DocumentExtension(c.path), c.extension) << c.path;
}

// Stands in for the converter libraries: records which converters were asked, accepts and
// converts as told.
class FakeConverters {
 public:
  std::set<std::string> accepting;
  std::set<std::string> failing;
  std::vector<std::string> asked;

  // The lambdas capture this, so the runner works only while this fake lives. Each accepts call is
  // logged in `asked` before it answers.
  ConverterRunner Runner() {
    return {
        .accepts =
            [this](const std::string& converter, const std::string&) {
              asked.push_back(converter);
              return accepting.contains(converter);
            },
        .convert = [this](const std::string& converter,
                          const std::string&) -> std::optional<std::string> {
          if (failing.contains(converter)) return std::nullopt;
          // The converted text names its converter, so a case can tell which one produced the
          // buffer.
          return "{\\rtf1 by " + converter + "}";
        },
    };
  }
};

// E is an export converter and no case expects it in `asked`. A and B both list htm, so their
// order decides between them; only B lists doc.
const std::vector<TextConverter> kConverters = {
    {"A", "htm html rtf txt", "a", kImport},
    {"E", "htm", "e", kExport},
    {"B", "doc htm", "b", kImport},
};

TEST(LoadDocumentTest, ChoosesTheConverterByIndexOrByExtension) {
  ScratchDir scratch;
  const std::string content = "<p>bytes of the file</p>";
  const struct {
    std::string what;
    std::string file;
    int converter_index;
    std::set<std::string> accepting;
    std::set<std::string> failing;
    LoadResult result;
    std::string buffer;  // "raw": the file's bytes
    std::vector<std::string> asked;
  } cases[] = {
      {"no converter accepts", "page.htm", -1, {}, {}, LoadResult::PlainText, "raw", {"a", "b"}},
      {"extension in capitals", "page.HTM", -1, {"b"}, {}, LoadResult::Rtf, "{\\rtf1 by b}",
       {"a", "b"}},
      {"first that accepts wins", "page.htm", -1, {"a", "b"}, {}, LoadResult::Rtf,
       "{\\rtf1 by a}", {"a"}},
      {"doc only in b", "page.doc", -1, {"a", "b"}, {}, LoadResult::Rtf, "{\\rtf1 by b}", {"b"}},
      {"txt never walked", "page.txt", -1, {"a"}, {}, LoadResult::PlainText, "raw", {}},
      {"rtf never walked", "page.RTF", -1, {"a"}, {}, LoadResult::Rtf, "raw", {}},
      {"chosen filter converts rtf", "page.rtf", 0, {"a"}, {}, LoadResult::Rtf, "{\\rtf1 by a}",
       {"a"}},
      {"chosen converter refuses", "page.txt", 0, {}, {}, LoadResult::PlainText, "raw", {"a"}},
      {"refusal then walk", "page.htm", 2, {"a"}, {}, LoadResult::Rtf, "{\\rtf1 by a}",
       {"b", "a"}},
      {"chosen regardless of extension", "page.xyz", 2, {"b"}, {}, LoadResult::Rtf,
       "{\\rtf1 by b}", {"b"}},
      {"index out of range", "page.htm", 7, {}, {}, LoadResult::PlainText, "raw", {"a", "b"}},
      {"dotted folder", "dir.htm/page", -1, {"a", "b"}, {}, LoadResult::PlainText, "raw", {}},
      {"no extension", "page", -1, {"a", "b"}, {}, LoadResult::PlainText, "raw", {}},
      {"conversion fails", "page.htm", -1, {"a"}, {"a"}, LoadResult::Nothing, "", {"a"}},
  };
  // Each case writes its own file. The buffer starts as "left over", so every case also checks
  // that the old contents are replaced.
  for (const auto& c : cases) {
    const std::string path = scratch.WriteFile(c.file, content);
    // Aggregate initialization fills accepting, failing and asked in declaration order.
    FakeConverters fake{c.accepting, c.failing, {}};
    std::string buffer = "left over";
    EXPECT_EQ(LoadDocument(buffer, path, c.converter_index, kConverters, fake.Runner()),
              c.result)
        << c.what;
    // "raw" means the file's own bytes. For example, "rtf never walked" expects Rtf with the
    // unchanged bytes and an empty `asked`. "refusal then walk" asks B by index, then walks and
    // stops at A, the first to accept.
    EXPECT_EQ(buffer, c.buffer == "raw" ? content : c.buffer) << c.what;
    EXPECT_EQ(fake.asked, c.asked) << c.what;
  }
}

TEST(LoadDocumentTest, LoadsNothingFromAnEmptyOrUnreadableFile) {
  ScratchDir scratch;
  FakeConverters fake;
  const std::string cases[] = {
      scratch.WriteFile("empty.txt", ""),
      scratch.WriteFile("empty.rtf", ""),
      scratch.WriteFile("empty.htm", ""),
      scratch.path() + "/absent.txt",
      scratch.Folder("folder.txt"),
      "",
  };
  // Empty files of any extension, a missing file, a folder and an empty path must all give Nothing
  // and an empty buffer.
  for (const auto& path : cases) {
    std::string buffer = "left over";
    EXPECT_EQ(LoadDocument(buffer, path, -1, {}, fake.Runner()), LoadResult::Nothing) << path;
    EXPECT_THAT(buffer, IsEmpty()) << path;
  }
}

// A file that cannot be read says why (the Open tells the user); an empty one is simply
// nothing to load.
TEST(LoadDocumentTest, WhyAFileCannotBeReadIsTold) {
  ScratchDir scratch;
  FakeConverters fake;
  const std::string fifo = scratch.path() + "/pipe.htm";
  // The case needs a real named pipe, so the test stops if mkfifo fails. Opening a FIFO for
  // reading waits for a writer, so this case only finishes if LoadDocument turns the pipe away
  // without reading it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path, reason;
  } cases[] = {
      {scratch.path() + "/absent.htm", "文件或文件夹不存在"},
      {scratch.Folder("folder.htm"), "这是一个文件夹"},
      {fifo, "这不是一个普通文件（可能是设备、管道或套接字）"},
      {scratch.WriteFile("empty.htm", ""), ""},
  };
  for (const auto& c : cases) {
    std::string buffer;
    LoadProgress progress;
    EXPECT_EQ(LoadDocument(buffer, c.path, -1, {}, fake.Runner(), &progress), LoadResult::Nothing) << c.path;
    // An empty file gives Nothing with an empty reason, which sets it apart from a file that
    // cannot be read.
    EXPECT_EQ(progress.Failure(), c.reason) << c.path;
  }
}

TEST(LoadDocumentTest, ReadsALargeFileWhole) {
  ScratchDir scratch;
  // The size is 10 MiB plus 7, an odd number, so it is not a multiple of any power-of-two read
  // size. The i * 131 % 251 pattern makes a misplaced or repeated chunk show up as a mismatch,
  // where a constant fill would hide it.
  std::string content(10 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  const std::string path = scratch.WriteFile("big.htm", content);
  std::string buffer;
  EXPECT_EQ(LoadDocument(buffer, path, -1, {}), LoadResult::PlainText);
  // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing two 10 MiB strings; only the
  // sizes are shown.
  EXPECT_TRUE(buffer == content) << "read " << buffer.size() << " of " << content.size();
}

// The real converter libraries of the test suite, through the system runner.
TEST(LoadDocumentTest, ConvertsThroughInstalledConverterLibraries) {
  ScratchDir scratch;
  const std::string dir = OSTRIVEL_TEST_CONVERTER_DIR;
  // Refuse comes first and also lists lines, so a walk over a .lines file must pass it to reach
  // Lines. Fail is the only converter listing broken.
  const std::vector<TextConverter> converters = {
      {"Refuse", "lines", dir + "/refuse.cnv", kImport},
      {"Lines", "txt lines", dir + "/lines.cnv", kImport},
      {"Fail", "broken", dir + "/fail.cnv", kImport},
  };
  const std::string lines = "OSTRIVEL-LINES\nhello\n";
  const std::string lines_rtf = "{\\rtf1\\ansi\\ansicpg936\\deff0\nhello\\par\n}";
  const struct {
    std::string what, file, bytes;
    int converter_index;
    LoadResult result;
    std::string buffer;
  } cases[] = {
      {"walk passes the refusing one", "a.lines", lines, -1, LoadResult::Rtf, lines_rtf},
      {"chosen filter on a .txt", "a.txt", lines, 1, LoadResult::Rtf, lines_rtf},
      {"not in the format", "b.lines", "hello\n", -1, LoadResult::PlainText, "hello\n"},
      {"empty and refused", "c.lines", "", -1, LoadResult::Nothing, ""},
      {"conversion fails", "d.broken", "data", -1, LoadResult::Nothing, ""},
  };
  // In "not in the format", Lines is expected to turn down text without its marker line, so the
  // plain bytes come back. In "empty and refused", an empty file gives Nothing.
  for (const auto& c : cases) {
    std::string buffer;
    EXPECT_EQ(LoadDocument(buffer, scratch.WriteFile(c.file, c.bytes), c.converter_index,
                           converters),
              c.result)
        << c.what;
    EXPECT_EQ(buffer, c.buffer) << c.what;
  }
}

}  // namespace
}  // namespace ostrivel

namespace ostrivel {
namespace {

TEST(LoadDocumentProgressTest, CountsTheBytesReadAndACancelLoadsNothing) {
  ostrivel::testing::ScratchDir scratch;
  const std::string content(3 << 20, 'p');  // more than one step of reading
  const std::string path = scratch.WriteFile("big.txt", content);
  std::string buffer;
  LoadProgress progress;
  // This load runs to the end. Bytes() must then report the whole 3 MiB, the same as the buffer
  // size.
  EXPECT_EQ(LoadDocument(buffer, path, -1, {}, ConverterRunner::System(), &progress), LoadResult::PlainText);
  EXPECT_EQ(progress.Bytes(), content.size());
  EXPECT_EQ(buffer.size(), content.size());

  // Cancel is called before the load, so LoadDocument must give Nothing. It must also empty the
  // buffer, which still holds the 3 MiB from the first load.
  LoadProgress cancelled;
  cancelled.Cancel();
  EXPECT_EQ(LoadDocument(buffer, path, -1, {}, ConverterRunner::System(), &cancelled), LoadResult::Nothing);
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace ostrivel
