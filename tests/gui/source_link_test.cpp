// From the page to its source and back: picking an element selects its start tag in the
// editor, and the cursor in an element's source outlines the element in the page.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/textview.h>

#include <string>

#include "app/main_window.h"
#include "codepage/codepage.h"
#include "gui_test_support.h"
#include "preview/caption.h"

namespace ostrivel {
namespace {

using testing::RunUntil;
using testing::SendKey;

// Blocks at fixed places of the page (pixels from its top left), so that a point names one.
const std::string kPage =
    "<title>link</title><body style='margin:0'>\n"
    "<div id=a class='card main' style='position:absolute;left:0;top:0;width:100px;height:80px'>A</div>\n"
    "<table style='position:absolute;left:0;top:100px'><tr><td style='width:100px;height:40px'>cell</td></tr></table>\n"
    "<p style='position:absolute;left:0;top:160px;width:100px;height:40px;margin:0'>unclosed\n"
    "<div id=host style='position:absolute;left:0;top:220px;width:100px;height:60px'></div>\n"
    "<b style='position:absolute;left:0;top:300px'><i>bi</b>i</i>\n"
    "<script>var s = document.createElement('span'); s.style = 'display:block;width:100px;height:60px';"
    " document.getElementById('host').appendChild(s); document.title = 'ready'</script>\n";

// Shares one window across the whole suite, so each test sees the page loaded once in
// SetUpTestSuite and whatever cursor, selection or picking state earlier tests left behind.
class SourceLinkTest : public ::testing::Test {
 protected:
  // The caption only becomes "ready" after the page's script has appended its span to #host, so
  // once it matches, the scripted element exists; the source map is then awaited separately, since
  // picking and outlining depend on it.
  static void SetUpTestSuite() {
    window = MainWindow::Build().release();
    window->editor().ReplaceWithPlainText(codepage::Utf8ToCp936(kPage));
    SendKey(*window, GDK_KEY_F7);
    ASSERT_TRUE(RunUntil([] { return window->Caption() == CaptionForTitle("ready"); }));
    ASSERT_TRUE(RunUntil([] { return window->source_link().MapReady(); }));
  }
  static void TearDownTestSuite() {
    delete window;
    window = nullptr;
  }
  // Returns an empty string when there is no selection, which is how the Escape test sees that
  // nothing was picked.
  static std::string Selected() {
    auto buffer = window->editor().view().get_buffer();
    Gtk::TextIter begin, end;
    buffer->get_selection_bounds(begin, end);
    return buffer->get_text(begin, end).raw();
  }

  static inline MainWindow* window = nullptr;
};

TEST_F(SourceLinkTest, APickedElementSelectsTheStartTagThatMadeIt) {
  const struct {
    double x, y;
    const char* start_tag;
  } cases[] = {
      {50, 40, "<div id=a class='card main' style='position:absolute;left:0;top:0;width:100px;height:80px'>"},
      {50, 120, "<td style='width:100px;height:40px'>"},                 // in a tbody the parser implied
      {50, 180, "<p style='position:absolute;left:0;top:160px;width:100px;height:40px;margin:0'>"},  // never closed
      {50, 250, "<div id=host style='position:absolute;left:0;top:220px;width:100px;height:60px'>"},  // made by a script
      {5, 308, "<i>"},                                                    // misnested
  };
  // Each case's point lies inside one absolutely placed block of kPage: (50, 40) in the 100×80 div
  // at the top, (50, 120) in the cell of the table at top 100, and so on down to (5, 308) on the
  // misnested text at top 300.
  auto& overlay = window->browser().element_overlay();
  for (const auto& c : cases) {
    // Picking is toggled on for every case because a pick ends it, as the check after each pick
    // shows.
    window->source_link().TogglePicking();
    ASSERT_TRUE(overlay.Picking());
    // Moving the cursor to the start clears the previous case's selection, so the wait below
    // cannot pass on a stale start tag.
    window->editor().view().get_buffer()->place_cursor(window->editor().view().get_buffer()->begin());
    overlay.PickAt(c.x, c.y);
    EXPECT_TRUE(RunUntil([&] { return Selected() == c.start_tag; }, std::chrono::seconds(20)))
        << c.start_tag << ", selected: " << Selected();
    EXPECT_FALSE(overlay.Picking());
    EXPECT_TRUE(window->editor().view().has_focus());
  }
}

// Ctrl+Shift+C starts picking, as the assertion after it confirms.
TEST_F(SourceLinkTest, EscapeEndsPickingWithNoChange) {
  auto buffer = window->editor().view().get_buffer();
  buffer->place_cursor(buffer->begin());
  SendKey(*window, GDK_KEY_C, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  ASSERT_TRUE(window->browser().element_overlay().Picking());
  SendKey(*window, GDK_KEY_Escape);
  EXPECT_FALSE(window->browser().element_overlay().Picking());
  // The cursor was put at the start with no selection, so an empty selection means Escape picked
  // nothing.
  EXPECT_EQ(Selected(), "");
}

TEST_F(SourceLinkTest, TheCursorInAnElementsSourceOutlinesItUntilTheTextChanges) {
  auto& editor = window->editor();
  auto buffer = editor.view().get_buffer();
  editor.view().grab_focus();
  // kPage holds only ASCII, so this character offset matches the editor's; the +1 puts the cursor
  // inside the word "cell".
  const int in_cell = static_cast<int>(Glib::ustring(kPage).find("cell") + 1);
  buffer->place_cursor(buffer->get_iter_at_offset(in_cell));
  // The box reads x, y, width, height: the table is placed at top 100 and the cell is 40 pixels
  // high, with y allowed up to 110.
  ASSERT_TRUE(RunUntil([&] {
    const auto box = window->browser().element_overlay().OutlineBox();
    return box && (*box)[1] >= 99 && (*box)[1] <= 110 && (*box)[3] >= 40;
  }, std::chrono::seconds(20))) << [] {
    const auto box = window->browser().element_overlay().OutlineBox();
    return box ? std::to_string((*box)[0]) + "," + std::to_string((*box)[1]) + " " + std::to_string((*box)[2]) + "x" +
                     std::to_string((*box)[3])
               : std::string("no outline");
  }();
  buffer->insert_at_cursor("x");  // the text is no longer the one shown
  EXPECT_FALSE(window->browser().element_overlay().OutlineBox());
}

// The outline says what it shows, as browsers' tools do: tag, id, classes and size, or that the
// element has no box at all.
TEST_F(SourceLinkTest, TheOutlineIsLabelledWithTheElementAndItsSize) {
  auto& overlay = window->browser().element_overlay();
  // Each label is awaited for up to 20 seconds, since outlining is not immediate.
  const auto labelled = [&](const std::string& label) {
    return RunUntil([&] { return overlay.OutlineLabel() == label; }, std::chrono::seconds(20));
  };
  // The path walks from html to body, its child after head, then to body's first div, which is #a.
  window->browser().OutlineElement({{0, "html"}, {1, "body"}, {0, "div"}}, false);
  EXPECT_TRUE(labelled("div#a.card.main 100×80")) << overlay.OutlineLabel().value_or("no label");
  EXPECT_TRUE(overlay.OutlineBox());
  window->browser().OutlineElement({{0, "html"}, {0, "head"}}, false);
  EXPECT_TRUE(labelled("head 未显示")) << overlay.OutlineLabel().value_or("no label");
  EXPECT_FALSE(overlay.OutlineBox()) << "an element with no box has no outline, only its label";
  // Clearing removes the label as well as the box.
  window->browser().ClearOutline();
  EXPECT_FALSE(overlay.OutlineLabel());
}

}  // namespace
}  // namespace ostrivel
