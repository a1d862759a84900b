#include "editor/replace_in_steps.h"

#include <glibmm/main.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cctype>

#include "codepage/codepage.h"
#include "editor/document_tags.h"
#include "editor/editor_pane.h"
#include "editor/find_bar.h"
#include "editor/hidden_breaks.h"
#include "gui_test_support.h"

namespace ostrivel {
namespace {

using testing::RunUntil;

std::string Gbk(std::string_view utf8) { return codepage::Utf8ToCp936(utf8); }

// What the text reads as in the buffer, hidden line breaks included.
std::string WholeText(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
  return buffer->get_text(buffer->begin(), buffer->end(), true).raw();
}

// Each character's document tags, by what they do: the formatting a reader sees, what may be
// edited and what is hidden.
std::vector<std::string> TagsByCharacter(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
  std::vector<std::string> result;
  for (auto at = buffer->begin(); !at.is_end(); ++at) {
    std::string signature;
    for (const auto& tag : at.get_tags()) {
      if (!IsDocumentTag(tag->gobj())) continue;
      gboolean weight_set, style_set, editable_set, invisible_set;
      int weight, style;
      gboolean editable, invisible;
      g_object_get(tag->gobj(), "weight-set", &weight_set, "weight", &weight, "style-set", &style_set, "style", &style,
                   "editable-set", &editable_set, "editable", &editable, "invisible-set", &invisible_set, "invisible",
                   &invisible, nullptr);
      signature += "[" + tag->property_name().get_value();
      if (weight_set) signature += " w" + std::to_string(weight);
      if (style_set) signature += " s" + std::to_string(style);
      if (editable_set) signature += editable ? " e" : " p";
      if (invisible_set && invisible) signature += " h";
      signature += "]";
    }
    result.push_back(signature);
  }
  return result;
}

// Whether any of the buffer's unnamed tags (a search's highlighting) lies on its text.
bool HasSearchHighlighting(GtkTextBuffer* buffer) {
  struct Probe {
    GtkTextBuffer* buffer;
    bool found = false;
  } probe{buffer};
  gtk_text_tag_table_foreach(
      gtk_text_buffer_get_tag_table(buffer),
      [](GtkTextTag* tag, gpointer data) {
        auto& probe = *static_cast<Probe*>(data);
        gchar* name = nullptr;
        g_object_get(tag, "name", &name, nullptr);
        GtkTextIter at;
        gtk_text_buffer_get_start_iter(probe.buffer, &at);
        if (!name && gtk_text_iter_forward_to_tag_toggle(&at, tag)) probe.found = true;
        g_free(name);
      },
      &probe);
  return probe.found;
}

// The find bar's own way, which a replacement in place takes: every editable match deleted and
// its replacement inserted where it was, left to right; in a text with hidden line breaks,
// matched across them too and replaced from the last.
void ReplaceInPlace(EditorPane& editor, const ReplaceRequest& request) {
  auto buffer = editor.buffer();
  if (HoldsHiddenBreaks(buffer->gobj())) {
    const int chars = buffer->get_char_count();
    const auto matches =
        SearchText(request.search, request.case_sensitive).All(ReadStretch(buffer->gobj(), 0, chars), 0, chars);
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
      const auto start = buffer->get_iter_at_offset(match->start), end = buffer->get_iter_at_offset(match->end);
      if (RangeEditable(editor.view().gobj(), *start.gobj(), *end.gobj()))
        ReplaceMatch(buffer->gobj(), *match, request.replacement);
    }
    return;
  }
  const auto flags = static_cast<GtkTextSearchFlags>(GTK_TEXT_SEARCH_TEXT_ONLY | GTK_TEXT_SEARCH_VISIBLE_ONLY |
                                                     (request.case_sensitive ? 0 : GTK_TEXT_SEARCH_CASE_INSENSITIVE));
  GtkTextIter from, start, end;
  gtk_text_buffer_get_start_iter(buffer->gobj(), &from);
  while (gtk_text_iter_forward_search(&from, request.search.c_str(), flags, &start, &end, nullptr)) {
    if (RangeEditable(editor.view().gobj(), start, end)) {
      gtk_text_buffer_delete(buffer->gobj(), &start, &end);
      gtk_text_buffer_insert(buffer->gobj(), &start, request.replacement.c_str(), -1);
      from = start;  // after the replacement
    } else {
      from = end;
    }
  }
}

std::string ReplaceAsciiIgnoringCase(std::string text, const std::string& search, const std::string& replacement) {
  const auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  const std::string folded = lower(text), needle = lower(search);
  std::string out;
  std::size_t at = 0;
  for (std::size_t found; (found = folded.find(needle, at)) != std::string::npos; at = found + needle.size())
    out += text.substr(at, found - at) + replacement;
  return out + text.substr(at);
}

class ReplaceAllTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.add(box_);
    window_.set_default_size(500, 300);
    for (auto* editor : {&editor_, &reference_}) {
      *editor = std::make_unique<EditorPane>(EditorSettings::MainEditor());
      box_.pack_start((*editor)->widget());
    }
    find_bar_ = std::make_unique<FindBar>(*editor_);
    window_.show_all();
    testing::Flush();
  }

  // Runs a replacement in steps to its end; true when it was shown.
  bool RunInSteps(const ReplaceRequest& request, int slice_chars = ReplaceInSteps::kSliceChars) {
    std::optional<bool> shown;
    ostrivel::ReplaceInSteps job(*editor_, &window_, request, [&shown](bool show) { shown = show; }, slice_chars);
    EXPECT_TRUE(RunUntil([&] { return shown.has_value(); }));
    return shown.value_or(false);
  }

  Gtk::Window window_;
  Gtk::Box box_;
  std::unique_ptr<EditorPane> editor_;
  std::unique_ptr<EditorPane> reference_;  // the same text, replaced in place
  std::unique_ptr<FindBar> find_bar_;
};

// The text built in steps is exactly what replacing in place gives, tags included: formats
// keep to their characters, a replacement takes a format only when the format runs on across
// its match, protected text keeps its matches, and hidden line breaks stay where they were (one
// inside a match just after its replacement); slices of every size cut through matches, formats
// and hidden breaks alike.
TEST_F(ReplaceAllTest, InStepsGivesTheTextAndTagsOfAReplacementInPlace) {
  std::string rtf = "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fcharset134 SimSun;}}\\f0 ";
  for (int i = 0; i < 300; ++i)
    rtf += "plain abc {\\b bold abc here}{\\b ABC}x{\\i ab}c Abc{\\protect  abc fixed} \\'cd\\'f8abc\\par ";
  rtf += "}";
  std::string long_lines;
  for (int line = 0; line < 3; ++line) {
    for (int i = 0; i < 3000; ++i) long_lines += i % 7 ? "abcx" : "网页x";
    long_lines += "\r\n";
  }
  struct Case {
    const char* name;
    bool is_rtf;
    ReplaceRequest request;
  };
  const Case cases[] = {
      {"rtf, longer", true, {"abc", "ABCD", false, false}},
      {"rtf, shorter, case", true, {"abc", "", true, false}},
      {"rtf, chinese", true, {"网abc", "页", false, false}},
      {"long lines, growing", false, {"x", "yy", false, false}},
      {"long lines, across", false, {"cx", "网", true, false}},
  };
  for (const Case& c : cases) {
    for (const int slice_chars : {1, 1000, ReplaceInSteps::kSliceChars}) {
      SCOPED_TRACE(std::string(c.name) + ", slices of " + std::to_string(slice_chars));
      for (auto* editor : {editor_.get(), reference_.get()})
        c.is_rtf ? editor->ReplaceWithRtf(rtf) : editor->ReplaceWithPlainText(Gbk(long_lines));
      ASSERT_TRUE(RunUntil([&] { return !editor_->FormattingPending() && !reference_->FormattingPending(); }));
      ASSERT_TRUE(RunInSteps(c.request, slice_chars));
      ReplaceInPlace(*reference_, c.request);
      ASSERT_TRUE(WholeText(editor_->buffer()) == WholeText(reference_->buffer()));
      EXPECT_TRUE(editor_->Content() == reference_->Content());
      const auto tags = TagsByCharacter(editor_->buffer()), expected_tags = TagsByCharacter(reference_->buffer());
      const auto differs = std::mismatch(tags.begin(), tags.end(), expected_tags.begin(), expected_tags.end());
      EXPECT_TRUE(differs.first == tags.end() && differs.second == expected_tags.end())
          << "first differing tags at character " << differs.first - tags.begin();
    }
  }
  // What the comparison stands on: protected text kept its match and its protection.
  editor_->ReplaceWithRtf(rtf);
  ASSERT_TRUE(RunInSteps({"abc", "ABCD", false, false}));
  const Glib::ustring text = editor_->buffer()->get_text(true);
  EXPECT_EQ(text.find("abc"), text.find(" abc fixed") + 1);
  auto fixed = editor_->buffer()->get_iter_at_offset(static_cast<int>(text.find(" abc fixed")) + 2);
  EXPECT_FALSE(fixed.editable(true));
}

// Matches across the editor's hidden line breaks are replaced in steps like any other: the text
// saved afterwards is exactly the one with every match replaced.
TEST_F(ReplaceAllTest, MatchesAcrossHiddenLineBreaksAreReplacedInSteps) {
  std::string line;  // "abc" across its first hidden break, and just after its second
  for (int i = 0; i < 4200; ++i) line += "网页abc-";
  const std::string text = line + "\r\n" + line + "\r\nABC";
  for (const int slice_chars : {1, 1000, ReplaceInSteps::kSliceChars}) {
    SCOPED_TRACE("slices of " + std::to_string(slice_chars));
    editor_->ReplaceWithPlainText(Gbk(text));
    ASSERT_NE(WholeText(editor_->buffer()).find("ab\nc"), std::string::npos);
    ASSERT_TRUE(RunInSteps({"abc", "x-y", false, false}, slice_chars));
    EXPECT_TRUE(editor_->Content() == Gbk(ReplaceAsciiIgnoringCase(text, "abc", "x-y")));
  }
}

// 全部替换 over many matches: the window's loop keeps turning between the steps, the cursor
// stays on its text, the whole replacement is one step of Ctrl+Z and Ctrl+Shift+Z, and the
// count and the highlighting follow the text shown.
TEST_F(ReplaceAllTest, ManyMatchesAreReplacedInStepsAndUndoneInOne) {
  std::string text;
  for (int i = 0; text.size() < 2'000'000; ++i) text += i % 3 ? "网页 abc 的 aBc-" : "ABC\r\n";
  const std::string original = Gbk(text), replaced = Gbk(ReplaceAsciiIgnoringCase(text, "abc", "x-y-z"));
  editor_->ReplaceWithPlainText(original);
  find_bar_->Open(true);
  find_bar_->search_entry().set_text("abc");
  find_bar_->replace_entry().set_text("x-y-z");
  auto cursor = editor_->buffer()->get_iter_at_offset(1000);
  cursor.forward_find_char([](gunichar c) { return c == 0x7684; });  // 的, clear of the matches
  editor_->buffer()->place_cursor(cursor);
  const int cursor_chars = cursor.get_offset();
  const Glib::ustring before_cursor = editor_->buffer()->get_text(editor_->buffer()->begin(), cursor);
  const int matches_before_cursor = static_cast<int>(
      (ReplaceAsciiIgnoringCase(before_cursor.raw(), "abc", "x-y-z").size() - before_cursor.bytes()) / 2);
  ASSERT_TRUE(RunUntil([&] { return find_bar_->MatchCount() >= 0; }));
  const int matches = find_bar_->MatchCount();
  const auto original_buffer = editor_->buffer();
  ASSERT_TRUE(HasSearchHighlighting(original_buffer->gobj()));
  find_bar_->ReplaceAll();
  ASSERT_TRUE(find_bar_->Replacing());
  EXPECT_TRUE(editor_->Content() == original);  // nothing is replaced before the loop turns

  std::vector<double> seen;
  auto tick = Glib::signal_timeout().connect(
      [&] {
        if (find_bar_->Replacing()) seen.push_back(find_bar_->replacing()->Progress());
        return true;
      },
      1);
  ASSERT_TRUE(RunUntil([&] { return !find_bar_->Replacing(); }));
  tick.disconnect();
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double p) { return p > 0 && p < 1; }));
  ASSERT_TRUE(editor_->Content() == replaced);
  EXPECT_TRUE(editor_->Modified());
  EXPECT_EQ(editor_->buffer()->get_insert()->get_iter().get_offset(), cursor_chars + 2 * matches_before_cursor);
  ASSERT_TRUE(RunUntil([&] { return find_bar_->MatchCount() >= 0; }));
  EXPECT_EQ(find_bar_->MatchCount(), 0);
  // The text kept for Ctrl+Z stops being searched and loses its highlighting in steps.
  EXPECT_TRUE(RunUntil([&] { return !HasSearchHighlighting(original_buffer->gobj()); }));

  g_signal_emit_by_name(editor_->view().gobj(), "undo");
  EXPECT_TRUE(editor_->Content() == original);
  g_signal_emit_by_name(editor_->view().gobj(), "redo");
  EXPECT_TRUE(editor_->Content() == replaced);
  g_signal_emit_by_name(editor_->view().gobj(), "undo");
  EXPECT_TRUE(editor_->Content() == original);
  EXPECT_TRUE(RunUntil([&] { return find_bar_->MatchCount() == matches; }));
  EXPECT_TRUE(HasSearchHighlighting(editor_->buffer()->gobj()));
}

// A replacement that is cancelled, meets an edit of the user's or another document leaves
// the editor with exactly the text it has: nothing of the replacement shows.
TEST_F(ReplaceAllTest, CancelAnEditOrAnOpenGiveTheReplacementUp) {
  std::string text;
  while (text.size() < 300'000) text += "abc 网页\r\n";
  const std::string original = Gbk(text);
  enum class Interruption { Cancel, Edit, Open };
  for (const Interruption interruption : {Interruption::Cancel, Interruption::Edit, Interruption::Open}) {
    SCOPED_TRACE(static_cast<int>(interruption));
    editor_->ReplaceWithPlainText(original);
    editor_->buffer()->set_modified(false);
    const auto shown = editor_->buffer();
    std::optional<bool> ended;
    ostrivel::ReplaceInSteps job(*editor_, &window_, {"abc", "ABCD", false, false},
                                 [&ended](bool show) { ended = show; }, 1000);
    ASSERT_TRUE(RunUntil([&] { return job.Progress() > 0; }));
    std::string expected = original;
    if (interruption == Interruption::Cancel) {
      job.Cancel();
    } else if (interruption == Interruption::Edit) {
      shown->insert(shown->begin(), "Z");
      expected = "Z" + original;
    } else {
      editor_->ReplaceWithPlainText("other");
      expected = "other";
    }
    EXPECT_EQ(ended, std::optional<bool>(false));
    EXPECT_FALSE(job.Running());
    testing::Flush();
    EXPECT_TRUE(editor_->Content() == expected);
    if (interruption == Interruption::Cancel) {
      EXPECT_EQ(editor_->buffer(), shown);
      EXPECT_FALSE(editor_->Modified());
    }
  }
}

}  // namespace
}  // namespace ostrivel
