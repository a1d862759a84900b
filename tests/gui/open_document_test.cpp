#include "editor/open_document.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <glibmm/exceptionhandler.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "editor/editor_pane.h"
#include "gui_test_support.h"

namespace ostrivel {
namespace {

using testing::RunUntil;

std::string WriteDocument(const std::string& name, const std::string& bytes) {
  const std::string path = std::string(g_get_tmp_dir()) + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

void Undo(EditorPane& editor) { g_signal_emit_by_name(editor.view().gobj(), "undo"); }
void Redo(EditorPane& editor) { g_signal_emit_by_name(editor.view().gobj(), "redo"); }

void Type(EditorPane& editor, const std::string& text) {
  auto buffer = editor.view().get_buffer();
  buffer->insert_interactive_at_cursor(text);
}

// The progress window of an Open, once shown.
GtkWindow* ProgressWindow() {
  GtkWindow* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && g_strcmp0(gtk_window_get_title(window), "正在打开…") == 0)
      found = window;
  }
  g_list_free(toplevels);
  return found;
}

GtkButton* FindButton(GtkWidget* widget) {
  if (GTK_IS_BUTTON(widget)) return GTK_BUTTON(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkButton* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* l = children; l && !found; l = l->next) found = FindButton(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

class OpenDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_ = std::make_unique<EditorPane>(EditorSettings::MainEditor());
    window_.add(editor_->widget());
    window_.set_default_size(400, 300);
    window_.show_all();
    testing::Flush();
  }
  void TearDown() override {
    if (editor_) window_.remove();
  }

  // Opens `path` and waits for the end; gives what the completion was given.
  std::optional<std::string> Open(const std::string& path) {
    bool done = false;
    std::optional<std::string> opened;
    OpenDocumentAt(*editor_, &window_, path, -1, ConverterSearchPlaces{}, [&](std::optional<std::string> result) {
      done = true;
      opened = std::move(result);
    });
    EXPECT_TRUE(RunUntil([&] { return done; }));
    return opened;
  }

  Gtk::Window window_;
  std::unique_ptr<EditorPane> editor_;
};

TEST_F(OpenDocumentTest, AnOpenIsOneStepThatUndoAndRedoGoAcrossExactly) {
  editor_->view().get_buffer()->set_text("mine\n中");
  editor_->view().get_buffer()->set_modified(true);
  const std::string before = editor_->Content();
  const std::string bytes = "opened \xD6\xD0\r\nraw \xFF\x80\x81 end";
  const std::string path = WriteDocument("undo.txt", bytes);

  ASSERT_EQ(Open(path), path);
  const std::string opened = editor_->Content();
  EXPECT_EQ(opened, "opened \xD6\xD0\r\nraw \xFF\x80\x81 end");
  EXPECT_TRUE(editor_->Modified());  // an Open leaves the flag as it was

  Type(*editor_, "+");
  Undo(*editor_);  // the typing first
  EXPECT_EQ(editor_->Content(), opened);
  Undo(*editor_);  // then the Open itself
  EXPECT_EQ(editor_->Content(), before);
  Redo(*editor_);
  EXPECT_EQ(editor_->Content(), opened);
  Redo(*editor_);
  EXPECT_EQ(editor_->Content(), "+" + opened);  // typed where the caret was: at the start

  // A change of the user's after going back drops what could have been redone.
  Undo(*editor_);
  Undo(*editor_);
  ASSERT_EQ(editor_->Content(), before);
  Type(*editor_, "!");
  const std::string changed = editor_->Content();
  Redo(*editor_);
  EXPECT_EQ(editor_->Content(), changed);
}

TEST_F(OpenDocumentTest, CancelLeavesTheTextAsItWasAndASecondOpenMeanwhileIsRefused) {
  const std::string before = editor_->Content();
  const std::string path = WriteDocument("cancel.txt", std::string(200000, 'x'));
  bool done = false;
  std::optional<std::string> opened = "not called";
  OpenDocumentAt(*editor_, &window_, path, -1, ConverterSearchPlaces{}, [&](std::optional<std::string> result) {
    done = true;
    opened = std::move(result);
  });
  // The editor is filled only while the main loop runs: without it for a second, the load is
  // still going when the progress window is due.
  g_usleep(1'200'000);
  ASSERT_TRUE(RunUntil([] { return ProgressWindow() != nullptr; }));
  EXPECT_FALSE(done);

  std::optional<std::string> second = "not called";
  OpenDocumentAt(*editor_, &window_, path, -1, ConverterSearchPlaces{},
                 [&](std::optional<std::string> result) { second = std::move(result); });
  EXPECT_EQ(second, std::nullopt);

  GtkButton* cancel = FindButton(GTK_WIDGET(ProgressWindow()));
  ASSERT_NE(cancel, nullptr);
  EXPECT_STREQ(gtk_button_get_label(cancel), "取消");
  gtk_button_clicked(cancel);
  ASSERT_TRUE(RunUntil([&] { return done; }));
  EXPECT_EQ(opened, std::nullopt);
  EXPECT_EQ(editor_->Content(), before);
  EXPECT_EQ(ProgressWindow(), nullptr);
  Undo(*editor_);  // nothing was replaced, so there is nothing to step back to
  EXPECT_EQ(editor_->Content(), before);
}

TEST_F(OpenDocumentTest, AnEditorClosedWhileItsOpenRunsEndsIt) {
  const std::string path = WriteDocument("closed.txt", std::string(100000, 'y'));
  bool called = false;
  OpenDocumentAt(*editor_, &window_, path, -1, ConverterSearchPlaces{},
                 [&](std::optional<std::string>) { called = true; });
  window_.remove();
  editor_.reset();
  testing::Flush();
  EXPECT_FALSE(called);
}

// The window never waits for a loader stuck in a read: the editor goes at once, the loader
// finishes on its own time and is joined, and the program's end gives it a moment.
TEST_F(OpenDocumentTest, AnEditorClosedWhileItsLoaderIsStuckGoesAtOnce) {
  std::mutex mutex;
  std::condition_variable released_changed;
  bool released = false;
  ASSERT_TRUE(FillEditorInSteps(*editor_, &window_, "正在打开…", "stuck", 0,
                                [&](const PieceSink&, LoadProgress&) {
                                  std::unique_lock lock(mutex);
                                  released_changed.wait(lock, [&] { return released; });  // deaf to the cancel
                                  return false;
                                },
                                {}));
  window_.remove();
  editor_.reset();  // returns while the loader is still held
  EXPECT_EQ(OpenLoadersRunning(), 1u);
  {
    const std::lock_guard lock(mutex);
    released = true;
  }
  released_changed.notify_all();
  EndOpenLoaders();
  EXPECT_EQ(OpenLoadersRunning(), 0u);
}

// A completion that throws is reported; the Open, which has ended by then, is not touched
// again, and the next Open runs as any other.
TEST_F(OpenDocumentTest, ACompletionThatThrowsIsReportedAndTheNextOpenRuns) {
  int reported = 0;
  auto handler = Glib::add_exception_handler([&] { ++reported; });
  int completions = 0;
  const std::string path = WriteDocument("throwing.txt", "thrown\r\n");
  OpenDocumentAt(*editor_, &window_, path, -1, ConverterSearchPlaces{}, [&](std::optional<std::string>) {
    ++completions;
    throw std::runtime_error("completion");
  });
  EXPECT_TRUE(RunUntil([&] { return reported == 1; }));
  testing::Flush();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(editor_->Content(), "thrown\r\n");
  EXPECT_FALSE(editor_->OpenPending());
  handler.disconnect();
  EXPECT_EQ(Open(WriteDocument("next.txt", "next")), std::optional<std::string>(std::string(g_get_tmp_dir()) + "/next.txt"));
  EXPECT_EQ(editor_->Content(), "next");
}

TEST_F(OpenDocumentTest, WhatCannotBeLoadedLeavesTheEditorUnchanged) {
  const std::string before = editor_->Content();
  for (const std::string& path : {WriteDocument("empty.txt", ""), std::string(g_get_tmp_dir()) + "/missing.txt",
                                  std::string(g_get_tmp_dir())}) {
    EXPECT_EQ(Open(path), std::nullopt) << path;
    EXPECT_EQ(editor_->Content(), before) << path;
  }
}

}  // namespace
}  // namespace ostrivel
