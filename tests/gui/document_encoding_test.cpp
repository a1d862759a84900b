// UTF-8 documents in the window: opened with their characters, tested and saved in UTF-8 with
// whatever is typed into them, read again in the other encoding and back; a page typed in the
// editor is read in the encoding it is written in, whatever it declares.
#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/main_window.h"
#include "codepage/codepage.h"
#include "file_bytes.h"
#include "gui_test_support.h"
#include "preview/caption.h"
#include "unit/scratch_dir.h"

namespace ostrivel {
namespace {

using codepage::TextEncoding;
using testing::RunUntil;
using testing::SendKey;
namespace fs = std::filesystem;

std::string Gbk(std::string_view utf8) { return codepage::Utf8ToCp936(utf8); }

std::string EditorText(EditorPane& editor) { return editor.TextSlice(0, editor.buffer()->get_char_count()).raw(); }

bool IsUtf8(const std::string& bytes) { return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr); }

// The newest page file a test wrote.
std::string NewestPreviewFile() {
  fs::path newest;
  for (const auto& entry : fs::directory_iterator(fs::path(g_get_tmp_dir())))
    if (entry.path().extension() == ".tmp" &&
        (newest.empty() || fs::last_write_time(entry.path()) >= fs::last_write_time(newest)))
      newest = entry.path();
  return newest;
}

class DocumentEncodingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MainWindowParts parts = MainWindowParts::Standard();
    parts.file_dialog = [](const FileDialogRequest&, Gtk::Window*) { return std::exchange(next_answer, std::nullopt); };
    window = MainWindow::Build(std::move(parts)).release();
    window->show();
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }

  static void TestAndWaitFor(std::string_view utf8_title) {
    SendKey(*window, GDK_KEY_F7);
    ASSERT_TRUE(RunUntil([&] { return window->Caption() == CaptionForTitle(Gbk(utf8_title)); })) << utf8_title;
  }
  static void Undo() { g_signal_emit_by_name(window->editor().view().gobj(), "undo"); }

  static inline MainWindow* window = nullptr;
  static inline std::optional<FileDialogAnswer> next_answer;
  testing::ScratchDir folder_;
};

// The learner's template: declared UTF-8, typed in the editor (which writes GBK). The page and
// its title still show the Chinese, and the page file is the editor's GBK bytes as always.
TEST_F(DocumentEncodingTest, APageTypedWithAUtf8DeclarationShowsItsChinese) {
  const std::string page = Gbk("<!DOCTYPE html>\r\n<meta charset=\"UTF-8\"><title>中文标题</title><p>中文</p>");
  window->editor().ReplaceWithPlainText(page);
  TestAndWaitFor("中文标题");
  EXPECT_EQ(testing::ReadFileBytes(NewestPreviewFile()), page);
}

TEST_F(DocumentEncodingTest, AUtf8DocumentOpensTestsAndSavesInUtf8) {
  EditorPane& editor = window->editor();
  const std::string document = "<meta charset=\"utf-8\">\n<title>报名表</title>\n<p>姓名</p>\n";
  const std::string path = folder_.path() + "/index.htm";
  testing::WriteFileBytes(path, document);
  const std::string before = editor.Content();
  bool opened = false;
  OpenDocumentAt(editor, window, path, -1, ConverterSearchPlaces{}, [&](auto) { opened = true; });
  ASSERT_TRUE(RunUntil([&] { return opened; }));

  EXPECT_EQ(EditorText(editor), "<meta charset=\"utf-8\">\n<title>报名表</title>\n<p>姓名</p>\n");
  EXPECT_EQ(editor.Content(), document) << "unchanged, it is the bytes opened, LF line ends and all";
  EXPECT_EQ(window->encoding_switch().label().get_text(), "UTF-8");
  EXPECT_TRUE(window->encoding_switch().label().get_visible());
  TestAndWaitFor("报名表");
  EXPECT_EQ(testing::ReadFileBytes(NewestPreviewFile()), document);

  editor.buffer()->insert(editor.buffer()->end(), "<p>电话 😀</p>\n");
  const std::string typed = document + "<p>电话 😀</p>\n";
  EXPECT_EQ(editor.Content(), typed);
  next_answer = FileDialogAnswer{folder_.path() + "/saved.htm", 1};
  SendKey(*window, GDK_KEY_s, GDK_CONTROL_MASK);
  const std::string saved = testing::ReadFileBytes(folder_.path() + "/saved.htm");
  EXPECT_EQ(saved, typed);
  EXPECT_TRUE(IsUtf8(saved)) << "one encoding in the whole file";

  // Undone back past the Open, the text before it is code page 936 text again.
  for (int step = 0; step < 4 && editor.Encoding().encoding == TextEncoding::kUtf8; ++step) Undo();
  EXPECT_EQ(editor.Content(), before);
  EXPECT_EQ(editor.Encoding().encoding, TextEncoding::kGbk);
  EXPECT_FALSE(window->encoding_switch().label().get_visible());
}

// A UTF-8 text taken for GBK (short, undeclared) is read again as UTF-8 and back: nothing of
// its bytes changes, and Ctrl+Z returns to the reading before. Choosing the encoding a text is
// saved in changes its bytes, not its characters.
TEST_F(DocumentEncodingTest, ReadingAgainAndSavingInTheOtherEncodingKeepEveryByte) {
  EditorPane& editor = window->editor();
  const std::string bytes = "\xEF\xBB\xBF<p>\xE4\xBD\xA0\xE5\xA5\xBD</p>\r\n<p>\xB1</p>";  // 你好, a stray byte
  editor.ReplaceWithPlainText(bytes);
  ASSERT_EQ(editor.Content(), bytes);
  const std::string misread = EditorText(editor);

  ASSERT_TRUE(window->encoding_switch().ReadAgainAs(TextEncoding::kUtf8));
  ASSERT_TRUE(RunUntil([&] { return !editor.OpenPending(); }));
  EXPECT_EQ(editor.Encoding().encoding, TextEncoding::kUtf8);
  EXPECT_TRUE(editor.Encoding().byte_order_mark);
  EXPECT_TRUE(EditorText(editor).starts_with("<p>你好</p>\n<p>")) << EditorText(editor);
  EXPECT_EQ(editor.Content(), bytes);
  EXPECT_EQ(window->encoding_switch().label().get_text(), "UTF-8 带 BOM");

  Undo();
  EXPECT_EQ(EditorText(editor), misread);
  EXPECT_EQ(editor.Encoding().encoding, TextEncoding::kGbk);
  EXPECT_EQ(editor.Content(), bytes);

  editor.ReplaceWithPlainText(Gbk("<title>报名</title>"));
  window->encoding_switch().WriteAs(TextEncoding::kUtf8);
  EXPECT_EQ(editor.Content(), "<title>报名</title>");
  TestAndWaitFor("报名");
  EXPECT_EQ(testing::ReadFileBytes(NewestPreviewFile()), "<title>报名</title>");
  window->encoding_switch().WriteAs(TextEncoding::kGbk);
  EXPECT_EQ(editor.Content(), Gbk("<title>报名</title>"));
}

}  // namespace
}  // namespace ostrivel
