"""A page whose source is one line of megabytes (as minified pages hold), pasted from the
clipboard of another program: F7 then shows it (the caption its title), the page file holds
every byte pasted, and typing after it still goes where the cursor is."""

import os

import harness
from harness import OstrivelTestCase, wait_for, SUFFIX

# The window answers F7 within about a second; the bound sits far from both that and a freeze.
ANSWER_BOUND = 60


def one_line_page(title, size):
    words = "长行 of text, 没有换行。 <b>粗体</b> "
    body = words * (size // len(words.encode("gbk")) + 1)
    return f"<html><head><title>{title}</title></head><body><p>{body}</p></body></html>"


class BigPasteTest(OstrivelTestCase):
    def test_a_pasted_line_of_megabytes_is_tested_with_every_byte(self):
        app = self.start_and_wait_for_help_page()
        page = one_line_page("pasted", 10 << 20)
        expected = page.encode("gbk")
        app.key("ctrl+a")
        app.paste(page)

        def newest_preview():
            files = app.preview_files()
            if not files:
                return b""
            with open(files[-1], "rb") as f:
                return f.read()

        # F7 while the paste is still going in tests the text before it: press it until the
        # page file is the pasted page.
        def tested():
            previews = len(app.preview_files())
            app.key("F7")
            wait_for(lambda: len(app.preview_files()) > previews, "F7 to be answered", bound=ANSWER_BOUND)
            return newest_preview() == expected
        wait_for(tested, "the pasted page in the page file")
        app.wait_for_title("pasted" + SUFFIX)

        # The cursor is after the pasted text; what is typed goes there.
        app.key("End")
        app.type("!")
        previews = len(app.preview_files())
        app.key("F7")
        wait_for(lambda: len(app.preview_files()) > previews and newest_preview() == expected + b"!",
                 "the typed character after the paste", bound=ANSWER_BOUND)
        app.assert_running()


if __name__ == "__main__":
    harness.main()
