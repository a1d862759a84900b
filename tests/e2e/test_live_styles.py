"""Styles that follow the typing: with the automatic test on, a change inside <style> or inside a
style attribute reaches the page shown without loading it again (what was typed into the page stays), and any other
change loads it as always."""

import os

import harness
from harness import OstrivelTestCase, wait_for, write, SUFFIX

PAGE = ("<title>start</title><style>body { background: #ff0000 }</style>\n"
        "<input id=field style='position:fixed;left:0;top:0;width:200px;height:40px' "
        "oninput='document.title = this.value'>\n"
        "<div style=\"position:fixed;left:0;top:70%;width:100%;height:30%;background:#0000ff\"></div>\n"
        "<p>one</p>\n")


class LiveStylesTest(OstrivelTestCase):
    def test_a_style_change_keeps_what_was_typed_into_the_page(self):
        app = self.start_and_wait_for_help_page()
        app.key("ctrl+a", "Delete")
        app.paste(PAGE)
        app.key("shift+F7")  # automatic tests on: the page is tested by itself
        app.wait_for_title("start" + SUFFIX)
        x, y, width, height = app.geometry()
        page_x = x + width // 2
        spot = (page_x + width // 4, y + height // 2)
        wait_for(lambda: app.pixel(*spot) == "#ff0000", "the red page, drawn with its field")
        app.click(page_x + 100, y + 60)  # into the page's field
        app.type("kept")
        app.wait_for_title("kept" + SUFFIX)

        app.click(x + width // 4, y + height // 2)  # back into the editor, at the end of its text
        app.key("ctrl+Home")
        app.key("ctrl+f")
        app.type("ff0000")
        app.key("Escape")
        app.type("00ff00")  # replaces the selected match
        wait_for(lambda: app.pixel(*spot) == "#00ff00", "the new colour without a reload")
        self.assertEqual(app.title(), "kept" + SUFFIX, "the page was loaded again")

        low_spot = (page_x + width // 4, y + height * 9 // 10)
        wait_for(lambda: app.pixel(*low_spot) == "#0000ff", "the blue box")
        app.key("ctrl+Home")
        app.key("ctrl+f")
        app.type("0000ff")
        app.key("Escape")
        app.type("ffff00")  # inside the box's style attribute
        wait_for(lambda: app.pixel(*low_spot) == "#ffff00", "the box's new colour without a reload")
        self.assertEqual(app.title(), "kept" + SUFFIX, "the page was loaded again")

        app.key("ctrl+End")
        app.type("<p>two</p>")  # not a style: the page is loaded again
        app.wait_for_title("start" + SUFFIX)

    def test_files_beside_the_document_rewritten_on_disk_reach_the_page(self):
        app = self.start_and_wait_for_help_page()
        folder = os.path.join(app.root, "site")
        os.makedirs(folder)
        write(os.path.join(folder, "look.css"), b"body { background: #ff0000 }")
        write(os.path.join(folder, "app.js"), b"var loaded = 1;")
        write(os.path.join(folder, "page.htm"),
              b"<title>start</title><link rel=stylesheet href=look.css>"
              b"<input style='position:fixed;left:0;top:0;width:200px;height:40px' "
              b"oninput='document.title = this.value'><script src=app.js></script>")
        app.open_document(os.path.join(folder, "page.htm"))
        app.wait_for_open_to_end()
        app.key("shift+F7")
        app.wait_for_title("start" + SUFFIX)
        x, y, width, height = app.geometry()
        page_x = x + width // 2
        spot = (page_x + width // 4, y + height // 2)
        wait_for(lambda: app.pixel(*spot) == "#ff0000", "the red page, drawn with its field")
        app.click(page_x + 100, y + 60)
        app.type("kept")
        app.wait_for_title("kept" + SUFFIX)

        # Another program rewrites the style sheet: the page takes it without a reload.
        write(os.path.join(folder, "look.css"), b"body { background: #00ff00 }")
        wait_for(lambda: app.pixel(*spot) == "#00ff00", "the style sheet's new rule")
        self.assertEqual(app.title(), "kept" + SUFFIX, "the page was loaded again")

        # A script is no style sheet: the page is tested again.
        write(os.path.join(folder, "app.js"), b"var loaded = 2;")
        app.wait_for_title("start" + SUFFIX)


if __name__ == "__main__":
    harness.main()
