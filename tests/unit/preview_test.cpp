/*
 * Tests the preview path. PreviewHtml writes the text to a new temporary file and passes its path
 * to the navigate callback; if the file cannot be written whole, it passes a message to the notice
 * callback and navigates nowhere. The file also checks the notice page's escaping, the exact form
 * of the help page, and how a window caption is built from a page title.
 */
#include "pages/page_file.h"
#include "preview/help_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "codepage/codepage.h"
#include "file_bytes.h"
#include "fileio/file_system_calls.h"
#include "preview/caption.h"
#include "preview/notice_page.h"

namespace ostrivel {
namespace {

namespace fs = std::filesystem;
using ostrivel::testing::ReadFileBytes;

class PreviewTest : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test. It makes a directory named after the process id, so
  // parallel runs do not share files, and it sets TMPDIR before any preview reads it.
  static void SetUpTestSuite() {
    // The temporary directory is read once per process: set it before the first preview.
    static std::string dir = fs::temp_directory_path() / ("ostrivel-preview-" + std::to_string(getpid()));
    fs::create_directories(dir);
    setenv("TMPDIR", dir.c_str(), 1);
    temp_dir = dir;
  }
  static inline std::string temp_dir;

  // Returns the path the preview navigated to, or an empty string if it never navigated; any
  // notice fails the test.
  std::string Preview(std::string_view text) {
    std::string navigated;
    PreviewHtml(
        text, [&](const std::string& path) { navigated = path; },
        [](const std::string& message) { ADD_FAILURE() << "unexpected notice: " << message; });
    return navigated;
  }
};

// Writes that stop with `error` once `limit` bytes are in the file, as a full disk does.
FileSystemCalls WritesStoppingAfter(std::size_t limit, int error) {
  FileSystemCalls calls = FileSystemCalls::Real();
  // The mutable lambda keeps its own count of bytes written from one call to the next.
  calls.write = [limit, error, written = std::size_t{0}](int fd, const void* data, size_t size) mutable -> ssize_t {
    // Once the limit is reached, every further write fails with the given error in errno, as a
    // real full disk would.
    if (written >= limit) {
      errno = error;
      return -1;
    }
    // A write that would cross the limit is cut to what is left, so the file holds exactly limit
    // bytes, for example 8192 of the 30016 written below.
    const ssize_t done = ::write(fd, data, std::min(size, limit - written));
    if (done > 0) written += static_cast<std::size_t>(done);
    return done;
  };
  return calls;
}

TEST_F(PreviewTest, APreviewThatCannotBeWrittenWholeShowsTheReasonInsteadOfTheCutPage) {
  const std::string page(30016, 'x');
  std::string navigated, notice;
  {
    // The override is active only inside this block, so later writes go to the disk as usual.
    ScopedFileSystemCalls full_disk(WritesStoppingAfter(8192, ENOSPC));
    PreviewHtml(
        page, [&](const std::string& path) { navigated = path; }, [&](const std::string& message) { notice = message; });
  }
  // A page cut at 8192 bytes must never be shown.
  EXPECT_EQ(navigated, "") << "the cut page must not be shown";
  EXPECT_EQ(notice, "无法写入预览文件：磁盘空间不足。请检查临时文件夹后按 F7 重试。");
}

TEST_F(PreviewTest, WritesTheExactBytesToANewOwnerOnlyFileAndNavigatesThere) {
  // Bytes that are not UTF-8 and a CR LF pair, which must reach the file unchanged.
  const std::string text = "<p>\xD6\xD0\xCE\xC4</p>\r\n\x94\x39\xFC\x36";
  const std::string first = Preview(text);
  const std::string second = Preview(text);
  // Two previews of the same text go to two different files.
  ASSERT_NE(first, second);
  for (const std::string& path : {first, second}) {
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(temp_dir));
    EXPECT_EQ(fs::path(path).extension(), ".tmp");
    EXPECT_EQ(ReadFileBytes(path), text);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
  }
  // Even an empty text gives a file, of size zero.
  EXPECT_EQ(fs::file_size(Preview("")), 0u);
}

TEST(NoticePage, ShowsTheMessageAsTextInTitleAndBody) {
  const std::string page = NoticePageHtml("无法写入：<b>\"x\" & y</b>");
  const std::string shown = "无法写入：&lt;b&gt;&quot;x&quot; &amp; y&lt;/b&gt;";
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("<title>" + shown + "</title>"), std::string::npos);
  EXPECT_NE(page.find("<p>" + shown + "</p>"), std::string::npos);
  // No markup of the message survives: every angle bracket in it is escaped.
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

TEST(HelpPage, IsFifteenCrLfLinesOfCodePage936WithItsTitle) {
  const std::string page(HelpPageHtml());
  EXPECT_EQ(page.substr(0, 8), "<html>\r\n");
  EXPECT_EQ(page.substr(page.size() - 7), "</html>");  // nothing after the last line
  std::size_t line_breaks = 0;
  // Counts CR LF pairs, stepping past each one; 14 breaks separate 15 lines, and the check on the
  // page's end shows there is none after the last line.
  for (std::size_t at = page.find("\r\n"); at != std::string::npos; at = page.find("\r\n", at + 2)) ++line_breaks;
  EXPECT_EQ(line_breaks, 14u);
  // The title is looked for in code page 936 bytes, so the help page is stored in that encoding
  // and not in UTF-8.
  EXPECT_NE(page.find(codepage::Utf8ToCp936("<title>Ostrivel说明</title>")), std::string::npos);
  EXPECT_NE(page.find("target=\"_Blank\" ><b>"), std::string::npos);
}

TEST(Caption, IsTheTitleWholeThenTheSuffix) {
  EXPECT_EQ(kCaptionSuffix, "  \xA1\xAA\xA1\xAA OstrivelV1.0");
  EXPECT_EQ(CaptionForTitle(""), kCaptionSuffix);
  const std::string long_title(5000, 'x');
  // A 5000-character title is kept whole, with the suffix after it and nothing cut.
  EXPECT_EQ(CaptionForTitle(long_title), long_title + std::string(kCaptionSuffix));
  // JoinTexts joins the pieces in order, and an empty piece adds nothing.
  EXPECT_EQ(JoinTexts({"a", "", "bc"}), "abc");
}

TEST(Caption, TitleLosesControlAndDirectionCharactersAndKeepsEverythingElse) {
  const struct {
    const char* title;
    const char* kept;
  } cases[] = {
      {"Invoice \u202Efdp.exe", "Invoice fdp.exe"},                   // right-to-left override
      {"\u202A\u202B\u202C\u202Dx\u2066\u2067\u2068\u2069", "x"},  // embeddings, isolates
      {"a\u200Eb\u200Fc\u061Cd", "abcd"},                              // direction marks
      {"line\none\ttab\r\x1B[31m\x7F", "lineonetab[31m"},          // C0 controls and DEL
      {"c1\u0085\u009B", "c1"},                                         // C1 controls
      {"中文 😀 «quoted» \u200D", "中文 😀 «quoted» \u200D"},             // ordinary text stays
      {"bad\xFF\xC3", "bad"},                                          // bytes that are not UTF-8
  };
  // Control characters, direction overrides, embeddings, isolates, direction marks and invalid
  // bytes are removed; the zero-width joiner and all ordinary text stay.
  for (const auto& c : cases) EXPECT_EQ(TitleForCaptionUtf8(c.title), c.kept) << c.title;
}

}  // namespace
}  // namespace ostrivel
