"""全部替换 over a 50 MB document with hundreds of thousands of matches: the window answers F7
throughout, 取消 leaves the text exactly as it was, and one Ctrl+Z undoes a finished
replacement, as quickly as F7 is answered on that document."""

import os
import random
import time

import harness
from harness import OstrivelTestCase, wait_for, SUFFIX

REPLACING_TITLE = "正在替换…"
# F7 on a 50 MB text reads it between the window's other work while a thread of its own converts
# and writes each piece read: under a second here, more on a loaded machine. A freeze through
# the replacement (what it was before) is tens of seconds to minutes.
ANSWER_BOUND = 10


def big_document(size):
    """A title line, then lines of Chinese and ASCII words, about one in twenty-three "abc"."""
    rng = random.Random(5)
    words = ["网页", "文字", "text", "xyz", "的", "测试", "123", "<b>", "</b>", "页面", "数据"]
    lines = [" ".join("abc" if rng.random() < 0.043 else rng.choice(words) for _ in range(14))
             for _ in range(2000)]
    block = "\r\n".join(lines).encode("gbk") + b"\r\n"
    return b"<title>big</title>\r\n" + block * (size // len(block))


class ReplaceAllTest(OstrivelTestCase):
    def f7_answered(self, app, *texts):
        """Presses F7 and waits for the preview file it writes: with `texts`, until it holds one
        of them whole (a file system that cannot write a file without a name shows it growing).
        The file's path."""
        before = set(app.preview_files())
        started = time.monotonic()
        app.key("F7")
        path = wait_for(lambda: next((p for p in app.preview_files() if p not in before), None), "F7 to be answered",
                        bound=ANSWER_BOUND)
        if texts:
            sizes = {len(text) for text in texts}
            wait_for(lambda: os.path.getsize(path) in sizes, "the whole page", bound=ANSWER_BOUND)
        self.answers.append(time.monotonic() - started)
        if texts:
            self.assertIn(harness.read(path), texts)
        return path

    def assert_previewed(self, app, expected, what):
        path = self.f7_answered(app, expected)
        self.assertTrue(harness.read(path) == expected, f"F7 did not show {what}")

    def test_replace_all_of_a_big_document_keeps_the_window_answering(self):
        self.answers = []
        app = self.start_and_wait_for_help_page()
        folder = os.path.join(app.root, "documents")
        os.makedirs(folder)
        original = big_document(50_000_000)
        replaced = original.replace(b"abc", b"ABCD")
        print(f"{original.count(b'abc')} matches in {len(original)} bytes", flush=True)
        path = os.path.join(folder, "big.txt")
        harness.write(path, original)
        app.open_document(path)
        wait_for(lambda: self.f7_answered(app) and app.title() == "big" + SUFFIX, "the document to load")

        # 取消 (Escape in the progress window) leaves the text exactly as it was.
        app.key("ctrl+h")
        app.type("abc")
        app.key("Tab")
        app.type("ABCD")
        app.key("ctrl+Return")
        progress = app.wait_for_dialog(REPLACING_TITLE)
        app.key_to(progress, "Escape")
        wait_for(lambda: not app.find_dialog(REPLACING_TITLE), "the progress window to close")
        saved = os.path.join(folder, "cancelled.txt")
        app.save_as(saved)
        wait_for(lambda: os.path.exists(saved) and os.path.getsize(saved) >= len(original), "the save")
        self.assertTrue(harness.read(saved) == original, "the cancelled replacement changed the text")

        # Again, to its end: F7 is answered while it runs (each F7 of 50 MB holds the window
        # for a while itself, so a few of them, not one after another), with the text as it
        # was until the replacement shows.
        app.key("ctrl+h")
        app.key("Tab")
        app.key("ctrl+Return")
        started = time.monotonic()
        self.f7_answered(app, original, replaced)
        app.wait_for_dialog(REPLACING_TITLE)
        for _ in range(2):
            if app.find_dialog(REPLACING_TITLE):
                self.f7_answered(app, original, replaced)
        wait_for(lambda: not app.find_dialog(REPLACING_TITLE), "the replacement to end", bound=600)
        print(f"replacement shown after {time.monotonic() - started:.1f} s", flush=True)
        self.assert_previewed(app, replaced, "the replaced text")

        # One Ctrl+Z gives the text before back, Ctrl+Shift+Z the replacement again.
        app.key("Escape")
        app.key("ctrl+z")
        self.assert_previewed(app, original, "the text before the replacement")
        app.key("ctrl+shift+z")
        self.assert_previewed(app, replaced, "the replaced text again")
        print("F7 answered in " + ", ".join(f"{a:.1f}" for a in self.answers) + " s", flush=True)


if __name__ == "__main__":
    harness.main()
