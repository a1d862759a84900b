"""The page talks back: its messages under it, leading to their lines in the editor, and the
link between an element of the page and the start tag that made it, both ways."""

import os

import harness
from harness import OstrivelTestCase, wait_for, SUFFIX, read

STRIP_LIST_HEIGHT = 110  # the strip's list, at the bottom of the page's half


class PageTalksBackTest(OstrivelTestCase):
    def show(self, app, page, title):
        count = len(app.preview_files()) + 1
        app.key("ctrl+a", "Delete")
        app.paste(page)
        app.key("F7")
        app.wait_for_title(title + SUFFIX)
        return app.wait_for_preview_count(count)[-1]

    def page_half(self, app):
        """The page's half of the window on the screen: left, top, width, height."""
        x, y, width, height = app.geometry()
        return x + width // 2, y, width - width // 2, height

    def test_a_message_leads_to_its_line_and_the_next_quiet_page_empties_the_strip(self):
        app = self.start_and_wait_for_help_page()
        # The error comes first, so that it is the strip's first row; the log follows it.
        page = ("<title>talk</title><body style='background:#ff00ff'>\n<script>\n\nthrow new Error('第四行出错')\n"
                "</script>\n<script>console.log('中文消息')</script>\n")
        self.show(app, page, "talk")
        left, top, width, height = self.page_half(app)
        bottom = top + height
        first_row = (left + width // 2, bottom - STRIP_LIST_HEIGHT + 10)
        # The strip rises from the bottom of the magenta page with its first message; a click on
        # the error puts the cursor at the start of line 4, where typing lands.
        wait_for(lambda: app.pixel(*first_row) != "#ff00ff", "the strip")
        app.click(*first_row)
        app.type("X")
        count = len(app.preview_files()) + 1
        app.key("F7")
        tested = read(app.wait_for_preview_count(count)[-1]).split(b"\r\n")
        self.assertEqual(tested[3], b"Xthrow new Error('" + "第四行出错".encode("gbk") + b"')")

    def test_a_page_logging_without_end_leaves_f7_and_ctrl_q_working(self):
        app = self.start_and_wait_for_help_page()
        self.show(app, "<title>flood</title><script>var n = 0; setInterval(function () {"
                       " for (var i = 0; i < 1000; ++i) console.log('message ' + (n++)) }, 100)</script>", "flood")
        self.show(app, "<title>calm</title>", "calm")
        self.show(app, "<title>flood again</title><script>setInterval(function () {"
                       " for (var i = 0; i < 1000; ++i) console.error(i) }, 100)</script>", "flood again")
        app.key("ctrl+q")
        self.assertEqual(app.wait_for_exit(), 0)

    def test_ctrl_shift_c_and_a_click_select_the_start_tag_that_made_the_element(self):
        app = self.start_and_wait_for_help_page()
        page = ("<title>pick</title><body style='margin:0'>\n"
                "<div style='position:fixed;left:0;top:0;width:200px;height:200px;background:#00ff00'>\n"
                "<p id=target style='margin:0;width:200px;height:100px;background:#ff0000'>unclosed\n"
                "</div><script>document.body.onclick = function () { document.title = 'clicked' }</script>")
        self.show(app, page, "pick")
        left, top, width, height = self.page_half(app)
        red = wait_for(lambda: app.points_of_colour("#ff0000", left, top, width, height // 2), "the red block")
        x, y = red[len(red) // 2]
        app.key("ctrl+shift+c")
        app.click(x, y)
        app.type("Z")  # replaces the selected start tag
        count = len(app.preview_files()) + 1
        app.key("F7")
        tested = read(app.wait_for_preview_count(count)[-1])
        self.assertIn(b"\r\nZunclosed\r\n", tested)
        self.assertNotIn(b"id=target", tested)
        self.assertNotEqual(app.title(), "clicked" + SUFFIX, "the click reached the page")

    def test_the_cursor_in_an_elements_source_outlines_it_and_moves_nothing_else(self):
        app = self.start_and_wait_for_help_page()
        page = ("<title>outline</title><body style='margin:0;background:#ffffff'>\n"
                "<div style='position:absolute;left:40px;top:40px;width:120px;height:120px;background:#00ff00'"
                " onclick=\"document.title='through'\">\ngreen</div>\n<div style='position:absolute;left:40px;top:200px;width:120px;height:60px;"
                "background:#0000ff'></div>")
        self.show(app, page, "outline")
        left, top, width, height = self.page_half(app)
        def green_points():
            return len(app.points_of_colour("#00ff00", left, top, width, height // 2))
        green = wait_for(lambda: green_points() > 10000 and green_points(), "the green block")
        blue_before = wait_for(lambda: app.points_of_colour("#0000ff", left, top, width, height // 2), "the blue block")
        # The cursor moves into the green block's source ("green", line 3); the outline is drawn
        # on the block's edge, where its pure pixels give way, and nothing else changes.
        app.key("ctrl+Home", "Down", "Down", "Home", "Right")
        wait_for(lambda: green_points() < green - 300, "the green block to be outlined")
        self.assertEqual(app.points_of_colour("#0000ff", left, top, width, height // 2), blue_before)
        # A click on the outlined block still reaches the page.
        inside = app.points_of_colour("#00ff00", left, top, width, height // 2)
        app.click(*inside[len(inside) // 2])
        app.wait_for_title("through" + SUFFIX)

if __name__ == "__main__":
    harness.main()
