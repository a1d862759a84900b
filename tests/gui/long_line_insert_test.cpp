#include "editor/long_line_insert.h"

#include <gtest/gtest.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/window.h>
#include <gtksourceview/gtksource.h>

#include <functional>
#include <memory>
#include <string>

#include "codepage/codepage.h"
#include "documents/document_pieces.h"
#include "editor/editor_pane.h"
#include "gui_test_support.h"

namespace ostrivel {
namespace {

using testing::RunUntil;

void Undo(EditorPane& editor) { g_signal_emit_by_name(editor.view().gobj(), "undo"); }
void Redo(EditorPane& editor) { g_signal_emit_by_name(editor.view().gobj(), "redo"); }

// A line of `chars` characters: Chinese and ASCII, with a space now and then or none at all.
std::string LongLine(int chars, bool spaces) {
  const std::string words[] = {"中文", "abc", "&lt;", "测", spaces ? " " : "x"};
  std::string line;
  int count = 0;
  for (int i = 0; count < chars; ++i) {
    const std::string& word = words[i % 5];
    line += word;
    count += static_cast<int>(g_utf8_strlen(word.data(), static_cast<gssize>(word.size())));
  }
  return line;
}

// Two long texts compared without printing them whole: the sizes and the first difference.
::testing::AssertionResult Same(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                       << ", first different at " << at << ": \""
                                       << actual.substr(at, 20) << "\" against \"" << expected.substr(at, 20) << "\"";
}

// The longest line the buffer holds, hidden line breaks counting as breaks.
int LongestBufferLine(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
  int longest = 0;
  for (Gtk::TextIter line = buffer->begin();; ) {
    longest = std::max(longest, line.get_chars_in_line());
    if (!line.forward_line()) break;
  }
  return longest;
}

class LongLineInsertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_ = std::make_unique<EditorPane>(EditorSettings::MainEditor());
    inserts_ = std::make_unique<LongLineInserts>(*editor_, &window_);
    window_.add(editor_->widget());
    window_.set_default_size(400, 300);
    window_.show_all();
    testing::Flush();
  }
  void TearDown() override {
    inserts_.reset();
    window_.remove();
  }

  // Pastes `utf8` from the clipboard as Ctrl+V does and waits until the text holds it.
  void Paste(const std::string& utf8, const std::string& expected_text) {
    Gtk::Clipboard::get()->set_text(utf8);
    g_signal_emit_by_name(editor_->view().gobj(), "paste-clipboard");
    ASSERT_TRUE(RunUntil([&] { return !editor_->OpenPending() && Text() == expected_text; }))
        << Same(Text(), expected_text).message();
  }

  std::string Text() const { return editor_->TextSlice(0, editor_->buffer()->get_char_count()).raw(); }

  Gtk::Window window_;
  std::unique_ptr<EditorPane> editor_;
  std::unique_ptr<LongLineInserts> inserts_;
};

TEST_F(LongLineInsertTest, APastedLongLineIsExactBrokenForDisplayAndOneUndoStep) {
  struct Case {
    const char* name;
    std::string pasted;
    int select_from, select_to;  // the selection the paste replaces (empty: the cursor)
  };
  const std::string start = "<p>\n前文 before</p>\n";
  const Case cases[] = {
      {"a line of words, at the cursor", "<title>" + LongLine(60000, true) + "</title>", 4, 4},
      {"one endless word over a selection", LongLine(25000, false) + "\n" + LongLine(30000, true) + "\n", 2, 9},
      {"many short lines and one long one, at the end", std::string(3000, 'x') + "\n" +
                                                            std::string("\n中\n") + LongLine(12000, false), 18, 18},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto buffer = editor_->buffer();
    auto* source = GTK_SOURCE_BUFFER(buffer->gobj());
    gtk_source_buffer_begin_not_undoable_action(source);
    buffer->set_text(start);
    gtk_source_buffer_end_not_undoable_action(source);
    buffer->select_range(buffer->get_iter_at_offset(c.select_from), buffer->get_iter_at_offset(c.select_to));
    const Glib::ustring text(start);
    const std::string before = text.substr(0, c.select_from).raw();
    const std::string expected = before + c.pasted + text.substr(c.select_to).raw();
    const std::string content_before = editor_->Content();

    Paste(c.pasted, expected);
    // Every read of the text gives exactly what was pasted; the toolkit sees short lines.
    EXPECT_TRUE(Same(editor_->Content(), codepage::EditorTextToBytes(expected)));
    EXPECT_FALSE(editor_->ReadsHiddenText());
    EXPECT_LE(LongestBufferLine(editor_->buffer()), kSoftBreakChars + 1);  // with its line break
    EXPECT_TRUE(editor_->Modified());
    // The cursor is after the pasted text, as after any paste.
    const auto shown = editor_->buffer();
    EXPECT_TRUE(Same(shown->get_text(shown->begin(), shown->get_iter_at_mark(shown->get_insert()), false).raw(),
                     before + c.pasted));
    EXPECT_TRUE(editor_->view().get_editable());

    Undo(*editor_);
    EXPECT_TRUE(Same(editor_->Content(), content_before));
    // The text before the paste is as it was, its own history too: nothing half-recorded.
    EXPECT_FALSE(gtk_source_buffer_can_undo(GTK_SOURCE_BUFFER(editor_->buffer()->gobj())));
    // Redo takes the selection away again first, then brings the paste back.
    if (c.select_from != c.select_to) Redo(*editor_);
    Redo(*editor_);
    EXPECT_TRUE(Same(editor_->Content(), codepage::EditorTextToBytes(expected)));
    editor_->buffer()->set_modified(false);
  }
}

// A paste over a selection too big to put back at once is still one step: Ctrl+Z goes back to
// the text with the selection in it, and redo takes the selection away and brings the paste.
TEST_F(LongLineInsertTest, APasteOverABigSelectionIsOneUndoStep) {
  std::string start;
  while (start.size() < 200000) start += "<p>一行 line of a long document 0123456789</p>\n";
  const auto buffer = editor_->buffer();
  auto* source = GTK_SOURCE_BUFFER(buffer->gobj());
  gtk_source_buffer_begin_not_undoable_action(source);
  buffer->set_text(start);
  gtk_source_buffer_end_not_undoable_action(source);
  const int from = 100, to = buffer->get_char_count() - 100;  // far more than is put back at once
  buffer->select_range(buffer->get_iter_at_offset(from), buffer->get_iter_at_offset(to));
  const Glib::ustring text(start);
  const std::string pasted = LongLine(30000, true);
  const std::string expected = text.substr(0, from).raw() + pasted + text.substr(to).raw();
  const std::string content_before = editor_->Content();

  Paste(pasted, expected);
  Undo(*editor_);
  EXPECT_TRUE(Same(editor_->Content(), content_before));
  Redo(*editor_);
  Redo(*editor_);
  EXPECT_TRUE(Same(Text(), expected));
}

TEST_F(LongLineInsertTest, TypingAndShortPastesGoIntoTheBufferAsEver) {
  const auto buffer = editor_->buffer();
  buffer->set_text("");
  buffer->insert_interactive_at_cursor("typed");
  Paste(std::string(5000, 'y') + "\n" + std::string(9000, 'z'), "typed" + std::string(5000, 'y') + "\n" + std::string(9000, 'z'));
  EXPECT_EQ(editor_->buffer(), buffer);  // no other buffer in its place
  EXPECT_TRUE(editor_->ReadsHiddenText());
  Undo(*editor_);  // the paste, in the buffer's own history
  EXPECT_EQ(Text(), "typed");
}

TEST_F(LongLineInsertTest, WhatCountsAsBig) {
  const struct {
    std::string text;
    bool big;
  } cases[] = {
      {"", false},
      {std::string(kSoftBreakChars, 'a'), false},
      {std::string(kSoftBreakChars + 1, 'a'), true},
      {std::string(kSoftBreakChars, 'a') + "\n" + std::string(kSoftBreakChars, 'b'), false},
      {"\n" + std::string(kSoftBreakChars, 'a') + "b\n", true},
      {LongLine(kSoftBreakChars - 10, false), false},  // more bytes than characters
      {std::string(LongLineInserts::kBigInsertBytes, '\n'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(LongLineInserts::IsBig(c.text), c.big) << c.text.size() << " bytes";
}

// The editor's hidden breaks are no text: deleting over one and undoing it, or Backspace and
// Delete beside one, never turn it into a line break of the text (the undo manager used to put
// a deleted one back as a plain "\n").
TEST_F(LongLineInsertTest, DeletingAroundAHiddenBreakAndUndoingKeepsTheText) {
  std::string line;
  while (line.size() < 25000) line += "abcdefghij";
  auto* source = GTK_SOURCE_BUFFER(editor_->buffer()->gobj());
  gtk_source_buffer_begin_not_undoable_action(source);
  editor_->buffer()->set_text("");
  gtk_source_buffer_end_not_undoable_action(source);
  Paste(line, line);
  const auto buffer = editor_->buffer();
  // The first hidden break; no other lies before it, so buffer and text offsets agree up to it.
  Gtk::TextIter hidden = buffer->begin();
  ASSERT_TRUE(hidden.forward_find_char([](gunichar c) { return c == '\n'; }));
  ASSERT_FALSE(editor_->ReadsHiddenText());
  const int at = hidden.get_offset();

  struct Case {
    const char* name;
    std::function<void()> edit;
    int erased_from, erased_count;  // in the text as written
  };
  GtkTextView* view = editor_->view().gobj();
  const Case cases[] = {
      {"a selection over it deleted",
       [&] {
         buffer->select_range(buffer->get_iter_at_offset(at - 5), buffer->get_iter_at_offset(at + 5));
         gtk_text_buffer_delete_selection(buffer->gobj(), TRUE, TRUE);
       },
       at - 5, 9},
      {"Backspace just after it",
       [&] {
         buffer->place_cursor(buffer->get_iter_at_offset(at + 1));
         g_signal_emit_by_name(view, "backspace");
       },
       at - 1, 1},
      {"Delete just before it",
       [&] {
         buffer->place_cursor(buffer->get_iter_at_offset(at));
         g_signal_emit_by_name(view, "delete-from-cursor", GTK_DELETE_CHARS, 1);
       },
       at, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string edited = line;
    edited.erase(static_cast<std::size_t>(c.erased_from), static_cast<std::size_t>(c.erased_count));
    c.edit();
    EXPECT_TRUE(Same(Text(), edited));
    Undo(*editor_);
    EXPECT_TRUE(Same(Text(), line));
    EXPECT_TRUE(Same(editor_->Content(), line));
    Redo(*editor_);
    EXPECT_TRUE(Same(Text(), edited));
    Undo(*editor_);
    EXPECT_TRUE(Same(Text(), line));
  }
}

}  // namespace
}  // namespace ostrivel
