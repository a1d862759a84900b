// Errors of every handler reach the user as one kind of Chinese error box over the window, and
// nothing thrown in a handler crosses the toolkit's C code.
#include "app/error_report.h"

#include <gdk/gdkkeysyms.h>
#include <glibmm/error.h>
#include <glibmm/fileutils.h>
#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/menu.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "app/main_window.h"
#include "app/shell.h"
#include "codepage/codepage.h"
#include "fileio/file_system_calls.h"
#include "file_bytes.h"
#include "gui_test_support.h"
#include "toolkit/guarded_callback.h"

namespace ostrivel {
namespace {

namespace fs = std::filesystem;
using testing::SendKey;
using ostrivel::testing::ReadFileBytes;
using ostrivel::testing::WriteFileBytes;

// File names in this test program are GBK bytes, as on a system whose file names are in that
// code page. GLib reads the setting once, at its first use of a file name, so it is made
// before anything else runs; the other paths here are ASCII, the same in either encoding.
const bool kGbkFileNames = g_setenv("G_FILENAME_ENCODING", "GBK", TRUE);

// What an error box said, read while it was open.
struct SeenBox {
  std::string title;
  std::string headline;
  std::string details;
  GtkWindow* owner = nullptr;
};

// Answers every message box shown while it lives with OK and keeps what each said.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    timer_ = Glib::signal_timeout().connect(
        [this] {
          AnswerOpenBoxes();
          return true;
        },
        20);
  }
  ~BoxAnswerer() { timer_.disconnect(); }
  BoxAnswerer(const BoxAnswerer&) = delete;
  BoxAnswerer& operator=(const BoxAnswerer&) = delete;

  std::vector<SeenBox> boxes;

 private:
  void AnswerOpenBoxes() {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
      if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
      gchar* headline = nullptr;
      gchar* details = nullptr;
      g_object_get(l->data, "text", &headline, "secondary-text", &details, nullptr);
      const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
      boxes.push_back({title ? title : "", headline ? headline : "", details ? details : "",
                       gtk_window_get_transient_for(GTK_WINDOW(l->data))});
      g_free(headline);
      g_free(details);
      gtk_widget_hide(GTK_WIDGET(l->data));
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
    }
    g_list_free(toplevels);
  }
  sigc::connection timer_;
};

// One window for the suite; each test says how the save dialog answers.
class ErrorReportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MainWindowParts parts = MainWindowParts::Standard();
    parts.file_dialog = [](const FileDialogRequest& request, Gtk::Window* parent) { return answer(request, parent); };
    window = MainWindow::Build(std::move(parts)).release();
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }
  void SetUp() override {
    dir_ = fs::path(g_get_tmp_dir()) / ("errors-" + std::to_string(++serial_));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    answer = {};
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // The save dialog confirms `path`.
  static void AnswerWith(std::string path) {
    answer = [path](const FileDialogRequest&, Gtk::Window*) { return std::optional<FileDialogAnswer>({path, 0}); };
  }

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename());
    return names;
  }

  static inline MainWindow* window = nullptr;
  static inline FileDialogRunner answer;
  static inline int serial_ = 0;
  fs::path dir_;
};

// File names in GBK: the box shows the name readably and the program lives on.
TEST_F(ErrorReportTest, SavingOverAReadOnlyFileWithAChineseGbkNameShowsTheErrorBox) {
  ASSERT_TRUE(kGbkFileNames);
  const fs::path file = dir_ / codepage::Utf8ToCp936("只读页面.htm");
  WriteFileBytes(file, "old content");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  AnswerWith(file.string());
  window->editor().ReplaceWithPlainText("new content");

  BoxAnswerer answerer;
  SendKey(*window, GDK_KEY_s, GDK_CONTROL_MASK);  // through the accelerator, as the user does
  ASSERT_TRUE(testing::RunUntil([&] { return !answerer.boxes.empty(); }));
  const std::string shown_name = (dir_ / "只读页面.htm").string();

  ASSERT_EQ(answerer.boxes.size(), 1u);
  const SeenBox& box = answerer.boxes[0];
  EXPECT_EQ(box.title, "保存失败");
  EXPECT_EQ(box.headline, "无法保存文件“" + shown_name + "”。");
  EXPECT_EQ(box.details, "文件是只读的。\n原来的文件没有改变。");
  EXPECT_EQ(box.owner, window->gobj());
  EXPECT_EQ(ReadFileBytes(file), "old content");
}

// A full disk names the user's file, never the hidden one the new bytes were going to.
TEST_F(ErrorReportTest, AFullDiskDuringASaveNamesTheUsersFileAndKeepsItWhole) {
  const fs::path file = dir_ / "page.htm";
  WriteFileBytes(file, "old content");
  AnswerWith(file.string());
  window->editor().ReplaceWithPlainText("new content, which does not fit");
  FileSystemCalls full_disk = FileSystemCalls::Real();
  full_disk.write = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };

  BoxAnswerer answerer;
  {
    ScopedFileSystemCalls injected(full_disk);
    SendKey(*window, GDK_KEY_s, GDK_CONTROL_MASK);
    ASSERT_TRUE(testing::RunUntil([&] { return !answerer.boxes.empty(); }));
  }

  ASSERT_EQ(answerer.boxes.size(), 1u);
  EXPECT_EQ(answerer.boxes[0].headline, "无法保存文件“" + file.string() + "”。");
  EXPECT_EQ(answerer.boxes[0].details, "磁盘空间不足。\n原来的文件没有改变。");
  EXPECT_EQ(ReadFileBytes(file), "old content");
  EXPECT_EQ(Entries(), std::vector<std::string>{"page.htm"});
}

// Whatever a handler throws, and however it was reached, the user is told and the program
// goes on.
// A handler connected straight to a C signal, as the panes connect the engine's signals.
std::function<void()> raise_in_c_signal;
void RaiseInCSignal(GtkTextBuffer*, gpointer) {
  if (auto raise = std::exchange(raise_in_c_signal, nullptr)) raise();
}

TEST_F(ErrorReportTest, WhatAHandlerThrowsIsReportedWhereverItEntered) {
  const struct {
    const char* what;
    std::function<void()> raise;
    std::string details;
  } thrown[] = {
      {"std::exception", [] { throw std::runtime_error("磁盘坏了"); }, "错误信息：磁盘坏了"},
      {"Glib::Error", [] { throw Glib::FileError(Glib::FileError::ACCESS_DENIED, "拒绝访问"); },
       "错误信息：拒绝访问"},
      {"a text that is not UTF-8", [] { throw std::runtime_error("name \xd6\xd0"); },
       "错误信息：name \xef\xbf\xbd\xef\xbf\xbd"},
      {"anything else", [] { throw 42; }, "错误信息：未知的错误"},
  };
  auto save_item = [] {
    auto* program_menu = static_cast<Gtk::MenuItem*>(window->menu_bar().get_children().at(0))->get_submenu();
    return static_cast<Gtk::MenuItem*>(program_menu->get_children().at(3));
  };
  sigc::connection pane_signal;
  const struct {
    const char* name;
    std::function<void()> enter;
  } entries[] = {
      {"accelerator", [] { SendKey(*window, GDK_KEY_s, GDK_CONTROL_MASK); }},
      {"menu item", [&] { save_item()->activate(); }},
      {"a signal of a pane's widget", [] { window->editor().view().get_buffer()->insert_at_cursor("changed"); }},
      {"a C signal", [] { window->editor().view().get_buffer()->insert_at_cursor("changed again"); }},
  };
  const gulong c_handler = g_signal_connect(window->editor().view().get_buffer()->gobj(), "changed",
                                            G_CALLBACK(Guarded<&RaiseInCSignal>), nullptr);
  for (const auto& entry : entries) {
    for (const auto& t : thrown) {
      SCOPED_TRACE(std::string(entry.name) + ", " + t.what);
      answer = [&t](const FileDialogRequest&, Gtk::Window*) -> std::optional<FileDialogAnswer> {
        t.raise();
        return std::nullopt;
      };
      if (std::string(entry.name) == "a signal of a pane's widget")
        pane_signal = window->editor().view().get_buffer()->signal_changed().connect(
            [&t, once = true]() mutable {
              if (std::exchange(once, false)) t.raise();
            });
      if (std::string(entry.name) == "a C signal") raise_in_c_signal = t.raise;

      BoxAnswerer answerer;
      entry.enter();
      ASSERT_TRUE(testing::RunUntil([&] { return !answerer.boxes.empty(); }));
      pane_signal.disconnect();
      testing::Flush();

      ASSERT_EQ(answerer.boxes.size(), 1u);
      EXPECT_EQ(answerer.boxes[0].title, "错误");
      EXPECT_EQ(answerer.boxes[0].headline, "发生了意外的错误，操作没有完成。");
      EXPECT_EQ(answerer.boxes[0].details, t.details);
      EXPECT_EQ(answerer.boxes[0].owner, window->gobj());
    }
  }
  g_signal_handler_disconnect(window->editor().view().get_buffer()->gobj(), c_handler);
  EXPECT_FALSE(EventsHeld());
}

}  // namespace
}  // namespace ostrivel
