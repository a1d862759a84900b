// F7 on a text of megabytes: read between the window's other work, written off the GUI
// thread, and still exactly the text as it stood when F7 was pressed, in the order pressed.
#include <gtest/gtest.h>
#include <glibmm/main.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "codepage/codepage.h"
#include "file_bytes.h"
#include "gui_test_support.h"
#include "preview/caption.h"
#include "preview/user_test_queue.h"

namespace ostrivel {
namespace {

using testing::RunUntil;
namespace fs = std::filesystem;

std::set<fs::path> PreviewFiles() {
  std::set<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(g_get_tmp_dir())))
    if (entry.path().extension() == ".tmp") files.insert(entry.path());
  return files;
}

// A page of about 1.5 million characters: past the length that is tested off the GUI thread.
std::string LongPage(std::string_view title) {
  std::string text = "<title>" + std::string(title) + "</title>\n";
  while (text.size() < 1'500'000) text += "<p>网页 text 测试 0123456789</p>\n";
  return text;
}

class LongTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window = MainWindow::Build(MainWindowParts::Standard()).release();
    ASSERT_TRUE(RunUntil([] { return window->Caption() == CaptionForTitle(codepage::Utf8ToCp936("Ostrivel说明")); }));
  }
  static void TearDownTestSuite() {
    std::unique_ptr<MainWindow> owned(window);
    window = nullptr;
  }
  static Glib::RefPtr<Gtk::TextBuffer> Buffer() { return window->editor().view().get_buffer(); }
  static void PressF7() { window->DispatchCommand(20001); }
  static bool CaptionIs(std::string_view utf8_title) {
    return window->Caption() == CaptionForTitle(codepage::Utf8ToCp936(utf8_title));
  }
  // The bytes of the files written since `before`, oldest first.
  static std::vector<std::string> WrittenSince(const std::set<fs::path>& before, std::size_t count) {
    std::vector<fs::path> added;
    EXPECT_TRUE(RunUntil([&] {
      added.clear();
      for (const auto& file : PreviewFiles())
        if (!before.contains(file)) added.push_back(file);
      return added.size() >= count;
    }));
    std::sort(added.begin(), added.end(), [](const fs::path& a, const fs::path& b) {
      return fs::last_write_time(a) < fs::last_write_time(b);
    });
    std::vector<std::string> bytes;
    for (const auto& file : added) bytes.push_back(testing::ReadFileBytes(file.string()));
    return bytes;
  }

  static inline MainWindow* window = nullptr;
};

TEST_F(LongTextTest, AnEditRightAfterF7IsNotInTheTestedPage) {
  // Edits at both ends, made before the reading began, after one slice, and after several.
  for (const int turns_before_edit : {0, 1, 4}) {
    const std::string page = LongPage("long " + std::to_string(turns_before_edit));
    Buffer()->set_text(page);
    const auto before = PreviewFiles();
    PressF7();
    for (int turn = 0; turn < turns_before_edit; ++turn) g_main_context_iteration(nullptr, FALSE);
    Buffer()->insert(Buffer()->begin(), "<title>typed later</title>");
    Buffer()->insert(Buffer()->end(), "typed at the end");
    Buffer()->erase(Buffer()->get_iter_at_offset(40), Buffer()->get_iter_at_offset(400));
    // The page is shown once its file is written whole.
    ASSERT_TRUE(RunUntil([&] { return CaptionIs("long " + std::to_string(turns_before_edit)); }));
    const auto written = WrittenSince(before, 1);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0] == codepage::EditorTextToBytes(page)) << "edit after " << turns_before_edit << " turns";
  }
}

TEST_F(LongTextTest, PressesAreShownInTheOrderPressed) {
  // A short text tested right after a long one is written after it, and its page stays.
  const std::string page = LongPage("long first");
  Buffer()->set_text(page);
  const auto before = PreviewFiles();
  PressF7();
  Buffer()->set_text("<title>short second</title>");
  PressF7();
  ASSERT_TRUE(RunUntil([] { return CaptionIs("short second"); }));
  testing::Flush();
  EXPECT_TRUE(CaptionIs("short second"));
  const auto written = WrittenSince(before, 2);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_TRUE(written[0] == codepage::EditorTextToBytes(page));
  EXPECT_EQ(written[1], codepage::EditorTextToBytes("<title>short second</title>"));
}

// A text handed over as it is read: written whole once ended; given up (the reading stopped),
// told as not written and no file left behind.
TEST(UserTestQueueTest, ATextInPiecesIsWrittenWholeOrNotAtAll) {
  std::vector<UserTestQueue::Written> handed_back;
  UserTestQueue queue([&](UserTestQueue::Written written) { handed_back.push_back(std::move(written)); });
  const auto before = PreviewFiles();
  {
    auto whole = queue.AskInPieces(ContentBytes(ContentType::PlainText), 64);
    auto given_up = queue.AskInPieces(ContentBytes(ContentType::PlainText), 64);
    for (const char* piece : {"<title>中", "文</title>\r", "\n", "end"}) whole->Add(piece);
    given_up->Add("a part");
    whole->End();
  }
  ASSERT_TRUE(RunUntil([&] { return handed_back.size() == 2; }));
  EXPECT_EQ(queue.Pending(), 0);
  ASSERT_TRUE(handed_back[0].file.written);
  EXPECT_EQ(testing::ReadFileBytes(handed_back[0].file.path), codepage::EditorTextToBytes("<title>中文</title>\r\nend"));
  EXPECT_EQ(*handed_back[0].bytes, codepage::EditorTextToBytes("<title>中文</title>\r\nend"));
  EXPECT_FALSE(handed_back[1].file.written);
  EXPECT_EQ(handed_back[1].file.error, ECANCELED);
  std::set<fs::path> left;
  for (const auto& file : PreviewFiles())
    if (!before.contains(file)) left.insert(file);
  EXPECT_EQ(left, std::set<fs::path>{fs::path(handed_back[0].file.path)});
  fs::remove(handed_back[0].file.path);
}

}  // namespace
}  // namespace ostrivel
