// F7 on a text of megabytes: read between the window's other work, written off the GUI
// thread, and still exactly the text as it stood when F7 was pressed, in the order pressed.
#include <gtest/gtest.h>
#include <glibmm/main.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "codepage/codepage.h"
#include "file_bytes.h"
#include "gui_test_support.h"
#include "preview/caption.h"
#include "pages/test_queue.h"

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

std::vector<fs::path> NewFiles(const std::set<fs::path>& before) {
  std::vector<fs::path> added;
  for (const auto& file : PreviewFiles())
    if (!before.contains(file)) added.push_back(file);
  return added;
}

struct HandedBack {
  std::vector<TestQueue::Written> tests;
  std::function<void(TestQueue::Written)> Sink() {
    return [this](TestQueue::Written written) { tests.push_back(std::move(written)); };
  }
};

// A text handed over as it is read: written whole once ended; given up (the reading stopped),
// told as not written and no file left behind.
TEST(TestQueueTest, ATextInPiecesIsWrittenWholeOrNotAtAll) {
  HandedBack back;
  TestQueue queue(back.Sink());
  const auto before = PreviewFiles();
  {
    auto whole = queue.TestAsRead(ContentBytes(ContentType::PlainText), 64);
    auto given_up = queue.TestAsRead(ContentBytes(ContentType::PlainText), 64);
    for (const char* piece : {"<title>中", "文</title>\r", "\n", "end"}) whole->Add(piece);
    given_up->Add("a part");
    whole->End();
  }
  ASSERT_TRUE(RunUntil([&] { return back.tests.size() == 2; }));
  EXPECT_EQ(queue.PendingUserTests(), 0);
  ASSERT_TRUE(back.tests[0].written);
  EXPECT_EQ(testing::ReadFileBytes(back.tests[0].page.path), codepage::EditorTextToBytes("<title>中文</title>\r\nend"));
  EXPECT_EQ(*back.tests[0].page.bytes, codepage::EditorTextToBytes("<title>中文</title>\r\nend"));
  EXPECT_FALSE(back.tests[1].written);
  EXPECT_EQ(back.tests[1].error, ECANCELED);
  EXPECT_EQ(NewFiles(before), std::vector<fs::path>{fs::path(back.tests[0].page.path)});
  fs::remove(back.tests[0].page.path);
}

// An automatic test never overtakes the user's: one asked for while theirs is on its way comes
// after it, one made before they asked is dropped with its file, and one of the bytes tested
// last is not made at all.
TEST(TestQueueTest, AutomaticTestsComeAfterTheUsersAndOnlyWhenTheyShowSomethingNew) {
  HandedBack back;
  TestQueue queue(back.Sink());
  const auto before = PreviewFiles();
  using Kind = TestQueue::Kind;
  {
    auto user = queue.TestAsRead(ContentBytes(ContentType::PlainText), 64);
    user->Add("<title>user</title>");
    queue.TestQuietly([] { return std::string("<title>quiet, asked later</title>"); }, codepage::TextEncoding::kGbk);
    user->End();
  }
  ASSERT_TRUE(RunUntil([&] { return back.tests.size() == 2; }));
  EXPECT_EQ(back.tests[0].kind, Kind::kUser);
  EXPECT_EQ(back.tests[1].kind, Kind::kAutomatic);
  EXPECT_EQ(*back.tests[1].page.bytes, "<title>quiet, asked later</title>");

  // Made while the user presses F7: outdated before it is handed back.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> making = false;
  queue.TestQuietly(
      [released, &making] {
        making = true;
        released.wait();
        return std::string("<title>outdated</title>");
      },
      codepage::TextEncoding::kGbk);
  ASSERT_TRUE(RunUntil([&] { return making.load(); }));
  queue.TestNow([] { return std::string("<title>same</title>"); }, codepage::TextEncoding::kGbk);
  release.set_value();
  queue.TestQuietly([] { return std::string("<title>same</title>"); }, codepage::TextEncoding::kGbk);
  queue.TestQuietly([] { return std::string("<title>new</title>"); }, codepage::TextEncoding::kGbk);
  ASSERT_TRUE(RunUntil([&] { return back.tests.size() == 4; }));
  testing::Flush();
  ASSERT_EQ(back.tests.size(), 4u);
  EXPECT_EQ(*back.tests[2].page.bytes, "<title>same</title>");
  EXPECT_EQ(back.tests[2].kind, Kind::kUser);
  EXPECT_EQ(*back.tests[3].page.bytes, "<title>new</title>");

  // Of the automatic tests' files only the one shown last is left; the user's stay.
  EXPECT_EQ(queue.QuietFile(), back.tests[3].page.path);
  std::set<fs::path> expected{back.tests[0].page.path, back.tests[2].page.path, back.tests[3].page.path};
  const auto added = NewFiles(before);
  EXPECT_EQ(std::set<fs::path>(added.begin(), added.end()), expected);
  for (const auto& file : expected) fs::remove(file);
}

// No memory for a test's bytes is told like a page that could not be written, and the tests
// after it run: the queue's thread neither ends nor takes the program with it.
TEST(TestQueueTest, NoMemoryForATestIsToldAndTheNextTestRuns) {
  HandedBack back;
  TestQueue queue(back.Sink());
  queue.TestQuietly([]() -> std::string { throw std::bad_alloc(); }, codepage::TextEncoding::kGbk);
  ASSERT_TRUE(RunUntil([&] { return back.tests.size() == 1; }));
  EXPECT_FALSE(back.tests[0].written);
  EXPECT_EQ(back.tests[0].error, ENOMEM);
  queue.TestNow([]() -> std::string { throw std::bad_alloc(); }, codepage::TextEncoding::kGbk);
  ASSERT_EQ(back.tests.size(), 2u);
  EXPECT_EQ(back.tests[1].error, ENOMEM);
  queue.TestQuietly([] { return std::string("<title>after</title>"); }, codepage::TextEncoding::kGbk);
  ASSERT_TRUE(RunUntil([&] { return back.tests.size() == 3; }));
  ASSERT_TRUE(back.tests[2].written);
  fs::remove(back.tests[2].page.path);
}

}  // namespace
}  // namespace ostrivel
