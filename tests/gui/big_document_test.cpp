// Big documents in the whole window, with everything that reads the editor's text at work
// (the find bar, the automatic test and its page map, the drafts, formatting applied late):
// a document that has left the undo history is really freed, and a pasted line of megabytes
// is tested and shown exactly.
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <malloc.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "codepage/codepage.h"
#include "documents/document_pieces.h"
#include "file_bytes.h"
#include "gui_test_support.h"
#include "preview/caption.h"

namespace ostrivel {
namespace {

using testing::ReadFileBytes;
using testing::RunUntil;
using testing::SendKey;
using testing::WriteFileBytes;
namespace fs = std::filesystem;

class BigDocumentTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MainWindowParts parts = MainWindowParts::Standard();
    parts.settings_path = std::string(g_get_tmp_dir()) + "/big-document-settings.conf";
    parts.draft_folder = std::string(g_get_tmp_dir()) + "/big-document-drafts";
    window = MainWindow::Build(std::move(parts)).release();
    RunUntil([] { return window->Caption() != kInitialCaption; });
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }

  static std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = std::string(g_get_tmp_dir()) + "/" + name;
    WriteFileBytes(path, bytes);
    return path;
  }

  static void Open(const std::string& path) {
    bool done = false;
    OpenDocumentAt(window->editor(), window, path, -1, ConverterSearchPlaces{},
                   [&done](std::optional<std::string> opened) {
                     EXPECT_TRUE(opened.has_value());
                     done = true;
                   });
    ASSERT_TRUE(RunUntil([&] { return done; }));
  }

  static bool Alive(GWeakRef& weak) {
    GObject* object = static_cast<GObject*>(g_weak_ref_get(&weak));
    if (object) g_object_unref(object);
    return object != nullptr;
  }

  static inline MainWindow* window = nullptr;
};

TEST_F(BigDocumentTest, ADocumentPushedOutOfTheHistoryIsFreedWhateverReadItsText) {
  // Raw bytes all through it keep formatting waiting below the first lines.
  std::string big = codepage::Utf8ToCp936("<title>大文档</title>\r\n");
  while (big.size() < (3u << 20)) big += codepage::Utf8ToCp936("<p>第一段 text \xFF\x80 more</p>\r\n");
  const std::string big_path = Write("big-document.txt", big);
  const std::string small_path = Write("small-document.txt", "<title>small</title>\r\n<p>x</p>\r\n");

  window->tryout().SetAutoTest(true);
  window->find_bar().Open(/*with_replace=*/false);
  Open(big_path);
  GWeakRef weak;
  g_weak_ref_init(&weak, window->editor().buffer()->gobj());
  SendKey(*window, GDK_KEY_F7);
  ASSERT_TRUE(RunUntil([] { return window->Caption() == CaptionForTitle(codepage::Utf8ToCp936("大文档")); }));

  // The latest document replaced stays, for Ctrl+Z.
  Open(small_path);
  testing::Flush();
  EXPECT_TRUE(Alive(weak));
  // Past the history's bound of documents it goes, and nothing else keeps it.
  for (int i = 0; i < 17; ++i) Open(small_path);
  EXPECT_TRUE(RunUntil([&] { return !Alive(weak); })) << "the big document's buffer is still referenced";
  g_weak_ref_clear(&weak);
  window->find_bar().Close();
  window->tryout().SetAutoTest(false);
}

// The text buffer's lines and pieces are GLib slices: freed, they must be malloc's again (for
// malloc_trim to give back) from the very start of the program, and without the environment
// that the engine's processes would inherit.
TEST(FreedTextBlocks, GoBackToMallocAtOnce) {
  EXPECT_EQ(g_getenv("G_SLICE"), nullptr);
  std::vector<gpointer> blocks(200000);
  const std::size_t before = mallinfo2().uordblks;
  for (gpointer& block : blocks) block = g_slice_alloc(32);
  for (gpointer block : blocks) g_slice_free1(32, block);
  const std::size_t after = mallinfo2().uordblks;
  EXPECT_LT(after, before + (1u << 20)) << "freed blocks kept: " << (after - before) << " bytes";
}

TEST_F(BigDocumentTest, APastedLineOfMegabytesIsTestedWithEveryByte) {
  std::string line = "<html><head><title>粘贴</title></head><body><p>";
  while (line.size() < (6u << 20)) line += "长行 of text, 没有换行。";
  line += "</p></body></html>";
  window->editor().view().grab_focus();
  const auto buffer = window->editor().buffer();
  buffer->select_range(buffer->begin(), buffer->end());
  Gtk::Clipboard::get()->set_text(line);
  SendKey(*window, GDK_KEY_v, GDK_CONTROL_MASK);
  // F7 while the paste goes in tests the text as it stands: wait for the paste itself.
  ASSERT_TRUE(RunUntil([] {
    return !window->editor().OpenPending() && window->editor().buffer()->get_char_count() > (1 << 20);
  }));
  EXPECT_FALSE(window->editor().ReadsHiddenText());  // shown with breaks of the editor's own

  SendKey(*window, GDK_KEY_F7);
  ASSERT_TRUE(RunUntil([] { return window->Caption() == CaptionForTitle(codepage::Utf8ToCp936("粘贴")); }));
  // The page file holds exactly the bytes pasted.
  std::string newest;
  auto newest_time = fs::file_time_type::min();
  for (const auto& entry : fs::directory_iterator(fs::path(g_get_tmp_dir()))) {
    if (entry.path().extension() != ".tmp" || entry.last_write_time() < newest_time) continue;
    newest = entry.path().string();
    newest_time = entry.last_write_time();
  }
  ASSERT_FALSE(newest.empty());
  EXPECT_TRUE(ReadFileBytes(newest) == codepage::Utf8ToCp936(line)) << ReadFileBytes(newest).size() << " bytes";
  EXPECT_TRUE(window->editor().Content() == codepage::Utf8ToCp936(line));

  // Typing in the long line goes on as in any other.
  SendKey(*window, GDK_KEY_x);
  EXPECT_EQ(window->editor().Content(), codepage::Utf8ToCp936(line + "x"));
}

}  // namespace
}  // namespace ostrivel
