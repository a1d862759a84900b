#include "converters/converter_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "documents/load_document.h"
#include "fileio/unique_fd.h"
#include "scratch_dir.h"

namespace ostrivel {
namespace {

using ostrivel::testing::ScratchDir;

std::string TestConverter(const std::string& name) {
  return std::string(OSTRIVEL_TEST_CONVERTER_DIR) + "/" + name + ".cnv";
}

// What many.cnv produces for a document holding `line_count`.
std::string ManyConverterRtf(int line_count) {
  std::string rtf = "{\\rtf1\\ansi\n";
  char line[16];
  for (int i = 0; i < line_count; ++i) {
    std::snprintf(line, sizeof line, "%07d", i);
    rtf += line;
    rtf += "\\par\n";
  }
  return rtf + "}";
}

// Every converter process has been reaped: the test program has no child left.
void ExpectNoChildLeft(const std::string& what) {
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << what;
  EXPECT_EQ(errno, ECHILD) << what;
}

class ConverterHostTest : public ::testing::Test {
 protected:
  std::string Document(const std::string& bytes, const std::string& name = "document") {
    return scratch_.WriteFile(name, bytes);
  }
  ScratchDir scratch_;
};

TEST_F(ConverterHostTest, LinesConverterGivesExactRtf) {
  const std::string document =
      Document("OSTRIVEL-LINES\r\nplain {x} a\\b\r\n\xd6\xd0\xce\xc4\nlast");  // 中文 in GBK
  EXPECT_EQ(ConvertToRtf(TestConverter("lines"), document),
            "{\\rtf1\\ansi\\ansicpg936\\deff0\n"
            "plain \\{x\\} a\\\\b\\par\n"
            "\\'d6\\'d0\\'ce\\'c4\\par\n"
            "last\\par\n"
            "}");
}

TEST_F(ConverterHostTest, OnlyTheAnswerOneMeansTheConverterReadsTheFile) {
  const std::string not_a_library = Document("not a shared library", "fake.cnv");
  const struct {
    std::string converter;
    std::string document_bytes;
    bool accepted;
  } cases[] = {
      {TestConverter("lines"), "OSTRIVEL-LINES\nhello\n", true},
      {TestConverter("lines"), "hello\n", false},
      {TestConverter("refuse"), "OSTRIVEL-LINES\n", false},
      {TestConverter("probe"), "answer 1", true},  // also: the class-name block came zeroed
      {TestConverter("probe"), "answer 0", false},
      {TestConverter("probe"), "answer 2", false},
      {TestConverter("probe"), "answer -1", false},
      {TestConverter("noentry"), "OSTRIVEL-LINES\n", false},
      {TestConverter("absent"), "OSTRIVEL-LINES\n", false},
      {not_a_library, "OSTRIVEL-LINES\n", false},
      {"", "OSTRIVEL-LINES\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConverterAcceptsFile(c.converter, Document(c.document_bytes)), c.accepted)
        << c.converter << " with " << c.document_bytes;
  }
}

TEST_F(ConverterHostTest, ABareConverterNameIsLookedForInTheCurrentFolderOnly) {
  const std::string document = Document("OSTRIVEL-LINES\n");
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(OSTRIVEL_TEST_CONVERTER_DIR);
  const bool accepted = ConverterAcceptsFile("lines.cnv", document);
  std::filesystem::current_path(scratch_.path());
  const bool accepted_elsewhere = ConverterAcceptsFile("lines.cnv", document);
  std::filesystem::current_path(old_cwd);
  EXPECT_TRUE(accepted);
  EXPECT_FALSE(accepted_elsewhere);
}

TEST_F(ConverterHostTest, TakesALongDocumentInOddSizedBlocksWholeAndCountsIt) {
  constexpr int kLines = 100000;  // 12 bytes a line: far more than one transfer area
  LoadProgress progress;
  const auto rtf =
      ConvertToRtf(TestConverter("many"), Document(std::to_string(kLines)), &progress);
  ASSERT_TRUE(rtf.has_value());
  ASSERT_GT(rtf->size(), 8 * kConverterTransferSize);
  EXPECT_EQ(*rtf, ManyConverterRtf(kLines));
  EXPECT_EQ(progress.Bytes(), rtf->size());
}

TEST_F(ConverterHostTest, InitialisesTheConverterWithWindowAndApplicationName) {
  const auto rtf = ConvertToRtf(TestConverter("probe"), Document("init"), nullptr, {},
                                reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(rtf, "{\\rtf1 app=OSTRIVEL window=0x1234 args=ok}");
}

TEST_F(ConverterHostTest, AnswersTheOutputCallbackAndFailsOnImpossibleCounts) {
  const struct {
    std::string command;
    std::optional<std::string> rtf;
  } cases[] = {
      {"count 0", "answer=0"},
      {"count 1", "x" "answer=0"},
      {"count 4096", std::string(4096, 'x') + "answer=0"},
      {"count 4097", std::nullopt},
      {"count 131073", std::nullopt},  // more than the whole transfer area
      {"count -1", std::nullopt},
      {"count " + std::to_string(LONG_MIN), std::nullopt},
      {"count " + std::to_string(LONG_MAX), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertToRtf(TestConverter("probe"), Document(c.command)), c.rtf) << c.command;
  }
}

TEST_F(ConverterHostTest, FailsWhenTheConverterOrTheDocumentCannotBeUsed) {
  const std::string lines_document = Document("OSTRIVEL-LINES\nhello\n", "good.lines");
  const std::string not_a_library = Document("not a shared library", "fake.cnv");
  const struct {
    std::string what, converter, document;
  } cases[] = {
      {"converter reports failure midway", TestConverter("fail"), lines_document},
      {"converter library missing", TestConverter("absent"), lines_document},
      {"converter file not a library", not_a_library, lines_document},
      {"library without entry points", TestConverter("noentry"), lines_document},
      {"document missing", TestConverter("lines"), scratch_.path() + "/absent.lines"},
      {"document is a folder", TestConverter("lines"), scratch_.Folder("folder.lines")},
  };
  for (const auto& c : cases) {
    std::string failure;
    EXPECT_EQ(ConvertToRtf(c.converter, c.document, nullptr, {}, nullptr, &failure), std::nullopt) << c.what;
    EXPECT_FALSE(failure.empty()) << c.what << ": a failure without a reason";
  }
  std::string failure = "not cleared";
  EXPECT_TRUE(ConvertToRtf(TestConverter("lines"), lines_document, nullptr, {}, nullptr, &failure));
  EXPECT_EQ(failure, "");
}

TEST_F(ConverterHostTest, AnEmptyDocumentGivesAnEmptyRtfStreamWithoutConverting) {
  // Both converters would fail on an empty document if they were run.
  for (const char* converter : {"lines", "fail"}) {
    EXPECT_EQ(ConvertToRtf(TestConverter(converter), Document("")), "") << converter;
  }
}

// A converter that crashes, hangs, lies about its block sizes or floods its output fails the
// one request; the process it ran in is gone, and the next converter works as before.
TEST_F(ConverterHostTest, AMisbehavingConverterCostsOnlyItsRequest) {
  // Short bounds, so that the hanging converter is ended soon.
  const ConverterLimits limits{.check_time = std::chrono::seconds(2),
                               .conversion_time = std::chrono::seconds(3),
                               .max_rtf_bytes = std::size_t{1} << 20};
  const struct {
    std::string what, converter, document;
  } checks[] = {
      {"crashes in the check", "crash", "check"},
      {"hangs in the check", "hang", "check"},
  };
  for (const auto& c : checks) {
    EXPECT_FALSE(ConverterAcceptsFile(TestConverter(c.converter), Document(c.document),
                                      nullptr, limits))
        << c.what;
    ExpectNoChildLeft(c.what);
  }
  // Each failure says why, naming the converter, so that the user can be told.
  const struct {
    std::string what, converter, document, reason;
  } conversions[] = {
      {"crashes converting", "crash", "convert", "文本转换器“crash.cnv”崩溃（信号 11）"},
      {"hangs converting", "hang", "convert", "文本转换器“hang.cnv”超时未完成，已被结束"},
      {"floods its output", "flood", "convert", "文本转换器“flood.cnv”输出过多，已被结束"},
      {"block larger than the transfer area", "probe", "count 200000",
       "文本转换器“probe.cnv”报告了无效的数据块大小 200000"},
      {"negative block size", "probe", "count -4096", "文本转换器“probe.cnv”报告了无效的数据块大小 -4096"},
  };
  for (const auto& c : conversions) {
    std::string failure = "not told";
    EXPECT_EQ(ConvertToRtf(TestConverter(c.converter), Document(c.document), nullptr, limits, nullptr, &failure),
              std::nullopt)
        << c.what;
    EXPECT_EQ(failure, c.reason) << c.what;
    ExpectNoChildLeft(c.what);
  }
  EXPECT_TRUE(ConverterAcceptsFile(TestConverter("lines"), Document("OSTRIVEL-LINES\n")));
  EXPECT_EQ(ConvertToRtf(TestConverter("lines"), Document("OSTRIVEL-LINES\nafter\n")),
            "{\\rtf1\\ansi\\ansicpg936\\deff0\nafter\\par\n}");
}

// The converter sees the result pipe and the document, standard input and output leading
// nowhere, and none of the program's own descriptors, inheritable or not; should memory run
// out, the kernel ends it first.
TEST_F(ConverterHostTest, TheConverterRunsApartFromTheProgram) {
  const UniqueFd inheritable(::open("/dev/zero", O_RDONLY));
  const UniqueFd close_on_exec(::open("/dev/zero", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(inheritable && close_on_exec);
  EXPECT_EQ(ConvertToRtf(TestConverter("probe"), Document("fds")),
            "{\\rtf1 fds=0 1 2 3 4 in=/dev/null out=/dev/null oom=1000}");
}

TEST_F(ConverterHostTest, CallsAfterTheConversionReturnedReachNothing) {
  EXPECT_EQ(ConvertToRtf(TestConverter("late"), Document("any")), "{\\rtf1 done}");
  ExpectNoChildLeft("late");
}

// The bounds are far beyond the test's own time limit: only the cancel can end these calls.
TEST_F(ConverterHostTest, ACancelEndsAStuckConverterAndReapsIt) {
  const ConverterLimits patient{.check_time = std::chrono::hours(1),
                                .conversion_time = std::chrono::hours(1)};
  for (const bool check : {true, false}) {
    const std::string document = Document(check ? "check" : "convert", check ? "a" : "b");
    LoadProgress progress;
    // Cancels once the converter is stuck (it leaves a marker file then) and, in a
    // conversion, the block it wrote before has been read or a generous while has passed:
    // the marker can come before the editor's side has read the block off the pipe.
    std::jthread canceller([&](std::stop_token stop) {
      while (!stop.stop_requested() && !std::filesystem::exists(document + ".hanging")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!check && !stop.stop_requested() && progress.Bytes() == 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      progress.Cancel();
    });
    if (check) {
      EXPECT_FALSE(ConverterAcceptsFile(TestConverter("hang"), document, &progress, patient));
    } else {
      EXPECT_EQ(ConvertToRtf(TestConverter("hang"), document, &progress, patient),
                std::nullopt);
      EXPECT_GT(progress.Bytes(), 0u);  // the block before the hang was taken
    }
    EXPECT_TRUE(std::filesystem::exists(document + ".hanging"));
    ExpectNoChildLeft(check ? "check" : "conversion");
  }
}

TEST_F(ConverterHostTest, ACancelledLoadStartsNoConverter) {
  LoadProgress progress;
  progress.Cancel();
  // fail.cnv accepts any document; lines.cnv converts this one.
  EXPECT_FALSE(ConverterAcceptsFile(TestConverter("fail"), Document("x"), &progress));
  EXPECT_EQ(ConvertToRtf(TestConverter("lines"), Document("OSTRIVEL-LINES\nx\n"), &progress),
            std::nullopt);
}

TEST_F(ConverterHostTest, OnlyRegularFilesReachAConverter) {
  const std::string fifo = scratch_.path() + "/pipe.lines";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // fail.cnv accepts and refuse.cnv converts without reading the document, so only a refusal
  // before the converter runs gives these answers.
  for (const std::string& document :
       {fifo, std::string("/dev/null"), scratch_.Folder("folder.lines")}) {
    EXPECT_FALSE(ConverterAcceptsFile(TestConverter("fail"), document)) << document;
    EXPECT_EQ(ConvertToRtf(TestConverter("refuse"), document), std::nullopt) << document;
  }
  // Opened as a document, the pipe ends the load at once: the lines converter, which claims
  // the extension, would otherwise wait for a writer.
  std::string buffer;
  EXPECT_EQ(LoadDocument(buffer, fifo, -1,
                         {{"Lines", "lines", TestConverter("lines"), ConverterDirection::Import}}),
            LoadResult::Nothing);
}

}  // namespace
}  // namespace ostrivel
