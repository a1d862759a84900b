#include "editor/editor_pane.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "codepage/codepage.h"
#include "gui_test_support.h"

namespace ostrivel {
namespace {

std::string Gbk(std::string_view utf8) { return codepage::Utf8ToCp936(utf8); }

class EditorPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_ = std::make_unique<EditorPane>(EditorSettings::MainEditor());
    window_.add(editor_->widget());
    window_.set_default_size(400, 300);
    window_.show_all();
    testing::Flush();
  }
  Glib::RefPtr<Gtk::TextBuffer> buffer() { return editor_->view().get_buffer(); }

  Gtk::Window window_;
  std::unique_ptr<EditorPane> editor_;
};

TEST_F(EditorPaneTest, StartsWithTheSkeletonUnmodifiedAndReadsItBackExactly) {
  EXPECT_EQ(editor_->Content(), std::string(kStarterSkeleton));
  EXPECT_EQ(editor_->Content().size(), 74u);
  EXPECT_FALSE(editor_->Modified());
  EXPECT_EQ(editor_->view().get_wrap_mode(), Gtk::WRAP_WORD_CHAR);
  auto it = buffer()->get_iter_at_mark(buffer()->get_insert());
  EXPECT_EQ(it.get_offset(), 0);
}

TEST_F(EditorPaneTest, ReadsCrLfLineEndsInCodePage936) {
  int changes = 0;
  editor_->signal_content_changed().connect([&] { ++changes; });
  buffer()->set_text("");
  EXPECT_EQ(editor_->Content(), "");
  buffer()->set_text("中文\nline\n");  // Enter after the last line
  EXPECT_EQ(editor_->Content(), Gbk("中文\r\nline\r\n"));
  EXPECT_TRUE(editor_->Modified());
  EXPECT_GT(changes, 0);
  buffer()->set_text("a😀b");
  EXPECT_EQ(editor_->Content(), "a\x94\x39\xFC\x36" "b");
}

TEST_F(EditorPaneTest, PlainTextReplacementKeepsEveryByteAndTheModifiedFlag) {
  const std::string bytes = "GBK \xD6\xD0\r\nlone\rcr\nutf8 \xE4\xB8\xAD stray \xFF\x80\x81";
  editor_->ReplaceWithPlainText(bytes);
  EXPECT_FALSE(editor_->Modified());
  // Line ends come back as CR LF; every other byte as it was loaded.
  EXPECT_EQ(editor_->Content(), "GBK \xD6\xD0\r\nlone\r\ncr\r\nutf8 \xE4\xB8\xAD stray \xFF\x80\x81");
  // The stray 0xFF is shown highlighted as an unusual byte.
  auto tag = buffer()->get_tag_table()->lookup("raw-byte");
  ASSERT_TRUE(tag);
  auto it = buffer()->begin();
  ASSERT_TRUE(it.forward_to_tag_toggle(tag));
}

TEST_F(EditorPaneTest, RtfReplacementShowsFormattingAndReadsAsPlainText) {
  buffer()->set_modified(true);
  editor_->ReplaceWithRtf(
      "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}{\\colortbl;\\red255\\green0\\blue0;}"
      "\\f0 \\b \\'d6\\'d0\\b0\\par \\cf1\\protect fixed\\protect0}");
  EXPECT_TRUE(editor_->Modified());
  EXPECT_EQ(editor_->Content(), Gbk("中\r\nfixed"));
  auto start = buffer()->begin();
  auto tags = start.get_tags();
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags.front()->property_weight().get_value(), Pango::WEIGHT_BOLD);
  // Protected text is kept from the user's edits.
  auto fixed = buffer()->begin();
  fixed.forward_chars(3);
  EXPECT_FALSE(fixed.editable(true));
  EXPECT_FALSE(buffer()->insert_interactive(fixed, "x", true).second);
  EXPECT_EQ(editor_->Content(), Gbk("中\r\nfixed"));
}

TEST_F(EditorPaneTest, AReplacementCanBeUndone) {
  editor_->ReplaceWithPlainText("new text");
  ASSERT_EQ(editor_->Content(), "new text");
  g_signal_emit_by_name(editor_->view().gobj(), "undo");
  EXPECT_EQ(editor_->Content(), std::string(kStarterSkeleton));
}

// A document longer than the first screen shows its first lines formatted at once and the
// rest a little later; the user's edits meanwhile keep every format on its own characters.
TEST_F(EditorPaneTest, FormattingBelowTheFirstLinesFollowsEditsMadeBeforeItArrives) {
  constexpr int kLines = 3 * DocumentFill::kEagerLines;
  std::string rtf = "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 ";
  for (int line = 0; line < kLines; ++line) rtf += "plain {\\b bold} " + std::to_string(line) + " {\\i slanted}\\par ";
  rtf += "}";
  editor_->ReplaceWithRtf(rtf);
  ASSERT_TRUE(editor_->FormattingPending());
  const auto weight_at = [this](int line, int offset) {
    for (const auto& tag : buffer()->get_iter_at_line_offset(line, offset).get_tags())
      if (tag->property_weight_set()) return tag->property_weight().get_value();
    return static_cast<int>(Pango::WEIGHT_NORMAL);
  };
  EXPECT_EQ(weight_at(0, 6), Pango::WEIGHT_BOLD) << "the first lines are formatted before they are shown";

  // The user types at the top, and takes out lines further down, before the formatting of
  // those lines has come.
  auto top = buffer()->begin();
  buffer()->insert(top, "typed first\n");
  const int cut_line = 2 * DocumentFill::kEagerLines;
  buffer()->erase(buffer()->get_iter_at_line(cut_line), buffer()->get_iter_at_line(cut_line + 10));
  // A cut inside a bold word on the last line: its rest keeps the format.
  buffer()->erase(buffer()->get_iter_at_line_offset(kLines - 10, 7), buffer()->get_iter_at_line_offset(kLines - 10, 9));

  ASSERT_TRUE(testing::RunUntil([this] { return !editor_->FormattingPending(); }));
  const int lines = buffer()->get_line_count();
  ASSERT_EQ(lines, kLines - 10 + 2);  // the typed line, and the empty line after the last break
  for (int line = 1; line < lines - 1; ++line) {
    const Glib::ustring text = buffer()->get_text(buffer()->get_iter_at_line(line), buffer()->get_iter_at_line_offset(line, 10));
    const bool shortened = text.substr(0, 8) == "plain bd";
    for (int offset = 0; offset < 10; ++offset) {
      const bool in_bold = offset >= 6 && offset < (shortened ? 8 : 10);
      ASSERT_EQ(weight_at(line, offset), in_bold ? Pango::WEIGHT_BOLD : Pango::WEIGHT_NORMAL)
          << "line " << line << " (" << text << ") offset " << offset;
    }
  }
  EXPECT_EQ(weight_at(0, 3), Pango::WEIGHT_NORMAL) << "typed text before a formatted word takes no format";

  // An editor closed while its formatting is still to come, and one whose document was
  // replaced again meanwhile (the first document kept for undo, hidden), end cleanly.
  for (const bool replace_again : {false, true}) {
    auto other = std::make_unique<EditorPane>(EditorSettings::MainEditor());
    other->ReplaceWithRtf(rtf);
    if (replace_again) other->ReplaceWithRtf(rtf);
    EXPECT_TRUE(other->FormattingPending());
    if (replace_again) {
      ASSERT_TRUE(testing::RunUntil([&] { return !other->FormattingPending(); }));
    }
    other.reset();
    testing::Flush();
  }
}

// A document replacing one the user had scrolled far down in is shown from its top, with
// the cursor there; undoing brings the old one back with its cursor where it was.
TEST_F(EditorPaneTest, AReplacementStartsAtTheTop) {
  std::string lines;
  for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + "\r\n";
  editor_->ReplaceWithPlainText(lines);
  testing::Flush();
  buffer()->place_cursor(buffer()->get_iter_at_line(2500));
  const auto adjustment = editor_->view().get_vadjustment();
  adjustment->set_value(adjustment->get_upper() - adjustment->get_page_size());  // as the scroll bar would
  Gdk::Rectangle visible;
  ASSERT_TRUE(testing::RunUntil([&] {
    editor_->view().get_visible_rect(visible);
    return visible.get_y() > 1000;
  }));

  editor_->ReplaceWithPlainText("new\r\n" + lines);
  ASSERT_TRUE(testing::RunUntil([&] {
    editor_->view().get_visible_rect(visible);
    return visible.get_y() == 0 && adjustment->get_value() == 0;
  })) << "the new document is shown from its top";
  EXPECT_EQ(buffer()->get_iter_at_mark(buffer()->get_insert()).get_offset(), 0);

  g_signal_emit_by_name(editor_->view().gobj(), "undo");
  EXPECT_EQ(buffer()->get_iter_at_mark(buffer()->get_insert()).get_line(), 2500);
}

}  // namespace
}  // namespace ostrivel
