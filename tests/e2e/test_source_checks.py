"""The source's own faults, as a person meets them: 源码 rows in the strip under the page, a
click on one selecting the faulty tag in the editor (typing then replaces it), a valid modern
page with none, the switch off (kept across starts) showing none."""

import os
import tempfile

import harness
from harness import OstrivelTestCase, wait_for, SUFFIX, read

STRIP_LIST_HEIGHT = 110  # the strip's list, at the bottom of the page's half
ROW_HEIGHT_GUESS = 22    # a row of the list in the test's fonts: the second row is clicked below the first

MAGENTA = "#ff00ff"
FAULTY = ("<title>faulty</title><body style='background:#ff00ff'>\n<div>\n<p>text</p>\n</span>\n"
          "<b><i>x</b></i>\n</div>\n")


class SourceChecksTest(OstrivelTestCase):
    def show(self, app, page, title):
        count = len(app.preview_files()) + 1
        app.key("ctrl+a", "Delete")
        app.paste(page)
        app.key("F7")
        app.wait_for_title(title + SUFFIX)
        return app.wait_for_preview_count(count)[-1]

    def rows(self, app):
        """The points of the strip's first and second row."""
        x, y, width, height = app.geometry()
        left, bottom = x + width // 2, y + height
        first = (left + (width - width // 2) // 2, bottom - STRIP_LIST_HEIGHT + 10)
        return first, (first[0], first[1] + ROW_HEIGHT_GUESS)

    def lines_tested_after_typing(self, app, text):
        """Types `text` where the editor's cursor or selection is, tests again and gives the
        tested lines."""
        app.type(text)
        count = len(app.preview_files()) + 1
        app.key("F7")
        return read(app.wait_for_preview_count(count)[-1]).split(b"\r\n")

    def test_each_fault_row_selects_its_tag(self):
        app = self.start_and_wait_for_help_page()
        self.show(app, FAULTY, "faulty")
        first, second = self.rows(app)
        wait_for(lambda: app.pixel(*first) != MAGENTA and app.pixel(*second) != MAGENTA, "two rows in the strip")
        app.click(*first)
        lines = self.lines_tested_after_typing(app, "X")
        self.assertEqual(lines[3], b"X", "the stray </span> on line 4 was selected")

        # The misnesting on line 5 alone (the stray tag mended): its row is the first now.
        mended = FAULTY.replace("faulty", "mended").replace("</span>", "<span></span>")
        self.show(app, mended, "mended")
        wait_for(lambda: app.pixel(*first) != MAGENTA, "the row of line 5")
        app.click(*first)
        lines = self.lines_tested_after_typing(app, "Y")
        self.assertEqual(lines[3], b"<span></span>")
        self.assertNotEqual(lines[4], b"<b><i>x</b></i>", "a tag on line 5 was selected")
        self.assertIn(b"Y", lines[4])

    def test_a_valid_modern_page_has_no_fault_row_and_a_style_fault_names_its_property(self):
        app = self.start_and_wait_for_help_page()
        page = ("<title>modern</title><body style='background:#ff00ff'>\n<my-card><template><b>t</b></template>"
                "</my-card>\n<ul><li>a<li>b</ul><svg><circle r='1'/></svg><br/>\n"
                "<script>console.log('only')</script>\n")
        self.show(app, page, "modern")
        first, _ = self.rows(app)
        wait_for(lambda: app.pixel(*first) != MAGENTA, "the page's message")
        app.click(*first)  # the message leads to its call in its line, not to a fault
        self.assertEqual(self.lines_tested_after_typing(app, "Z")[3], b"<script>console.logZ('only')</script>")

        self.show(app, "<title>style</title><body style='background:#ff00ff'>\n<style>p { colr: red }</style>\n",
                  "style")
        wait_for(lambda: app.pixel(*first) != MAGENTA, "the style fault")
        app.click(*first)
        self.assertEqual(self.lines_tested_after_typing(app, "W")[1], b"<style>p { W }</style>")

    def test_a_click_on_a_failed_load_selects_the_address_that_asked_for_it(self):
        app = self.start_and_wait_for_help_page()
        self.show(app, "<title>load</title><body style='background:#ff00ff'>\n<script src=\"vedor/b.js\"></script>\n",
                  "load")
        first, _ = self.rows(app)
        wait_for(lambda: app.pixel(*first) != MAGENTA, "the failed load's row")
        app.click(*first)
        self.assertEqual(self.lines_tested_after_typing(app, "vendor/b.js")[1], b'<script src="vendor/b.js"></script>')

    def test_with_the_checks_off_a_faulty_page_shows_no_row(self):
        config = os.path.join(tempfile.mkdtemp(prefix="ostrivel-e2e-config-"), "config")
        os.makedirs(os.path.join(config, "ostrivel"))
        with open(os.path.join(config, "ostrivel", "settings.conf"), "w") as f:
            f.write("[Tryout]\nSourceChecks=false\n")
        app = self.start_and_wait_for_help_page(env={"XDG_CONFIG_HOME": config})
        self.show(app, FAULTY.replace("</div>\n", "</div>\n<script>console.log('last')</script>\n"), "faulty")
        first, _ = self.rows(app)
        wait_for(lambda: app.pixel(*first) != MAGENTA, "the page's message")
        app.click(*first)
        self.assertEqual(self.lines_tested_after_typing(app, "V")[6], b"<script>console.logV('last')</script>")


if __name__ == "__main__":
    harness.main()
