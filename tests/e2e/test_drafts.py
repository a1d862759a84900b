"""Unsaved text survives the program: kept as a draft while it runs, offered back at the next
start, restored byte for byte."""

import glob
import os
import shutil
import signal
import tempfile

from harness import OstrivelTestCase, wait_for, read, main, SUFFIX, STARTER_SKELETON

MAGENTA = "#ffaaff"
# Pasted and typed: Chinese, an emoji (a GB18030 four-byte code) and two line breaks.
PASTED = ("<title>草稿</title>你好😀", "再见")
TYPED_BYTES = ("<title>草稿</title>你好😀\r\nabc\r\n再见").encode("gb18030")


class DraftTest(OstrivelTestCase):
    def setUp(self):
        # The state folder outlives each run, as a user's does.
        self.state = tempfile.mkdtemp(prefix="ostrivel-state-")
        self.addCleanup(shutil.rmtree, self.state, True)
        self.drafts = os.path.join(self.state, "ostrivel")

    def run_program(self):
        return self.start_and_wait_for_help_page(env={"XDG_STATE_HOME": self.state})

    def draft_bytes(self):
        """The bytes of every draft in the folder, without their headers."""
        found = []
        for path in glob.glob(os.path.join(self.drafts, "*.draft")):
            data = read(path)
            found.append(data[data.index(b"\n\n") + 2:])
        return sorted(found)

    def type_text(self, app):
        app.key("ctrl+a")
        app.paste(PASTED[0])
        app.key("Return")
        app.type("abc")
        app.key("Return")
        app.paste(PASTED[1])

    def bar_shown(self, app):
        """Whether the top of the editor, where the skeleton's first line leaves the page
        magenta, is covered by the bar."""
        left, top, width, _ = app.geometry()
        return app.pixel(left + width // 2 - 30, top + 45) != MAGENTA

    def test_text_of_a_killed_run_is_restored_byte_for_byte_and_a_save_ends_the_draft(self):
        app = self.run_program()
        self.assertFalse(self.bar_shown(app))
        self.type_text(app)
        wait_for(lambda: self.draft_bytes() == [TYPED_BYTES], "the draft")
        app.process.send_signal(signal.SIGKILL)
        app.wait_for_exit()

        app = self.run_program()
        wait_for(lambda: self.bar_shown(app), "the bar offering the draft")
        app.key("alt+r")
        wait_for(lambda: not self.bar_shown(app), "the bar to close")
        app.key("F7")
        app.wait_for_title("草稿" + SUFFIX)
        saved = os.path.join(app.root, "saved.htm")
        app.save_as(saved)
        wait_for(lambda: os.path.exists(saved), "the saved file")
        self.assertEqual(read(saved), TYPED_BYTES)
        wait_for(lambda: self.draft_bytes() == [], "the draft to go once saved")

    def test_text_replaced_by_an_open_and_then_killed_is_offered_back_byte_for_byte(self):
        app = self.run_program()
        self.type_text(app)  # at once, before its draft is taken
        other = os.path.join(app.root, "other.htm")
        with open(other, "wb") as f:
            f.write("<title>另一个</title>".encode("gbk"))
        app.open_document(other)
        wait_for(lambda: TYPED_BYTES in self.draft_bytes(), "the replaced text kept as a draft")
        app.process.send_signal(signal.SIGKILL)
        app.wait_for_exit()

        app = self.run_program()
        wait_for(lambda: self.bar_shown(app), "the bar offering the draft")
        app.key("alt+r")
        wait_for(lambda: not self.bar_shown(app), "the bar to close")
        app.key("F7")
        app.wait_for_title("草稿" + SUFFIX)
        tested = read(sorted(app.preview_files(), key=os.path.getmtime)[-1])
        self.assertEqual(tested, TYPED_BYTES)

    def test_text_left_by_ctrl_q_is_offered_and_a_discarded_draft_is_never_offered_again(self):
        app = self.run_program()
        self.type_text(app)
        app.key("ctrl+q")  # at once, before any copy was due
        self.assertEqual(app.wait_for_exit(), 0)
        self.assertEqual(self.draft_bytes(), [TYPED_BYTES])

        app = self.run_program()
        wait_for(lambda: self.bar_shown(app), "the bar offering the draft")
        app.key("alt+d")
        wait_for(lambda: self.draft_bytes() == [], "the draft to be deleted")
        wait_for(lambda: not self.bar_shown(app), "the bar to close")
        app.key("ctrl+q")
        app.wait_for_exit()

        app = self.run_program()
        app.key("F7")  # the skeleton's page: by then the folder has long been looked at
        app.wait_for_title(SUFFIX)
        self.assertFalse(self.bar_shown(app))
        self.assertEqual(os.listdir(self.drafts), [])

    def test_two_windows_at_once_keep_two_drafts_and_offer_neither(self):
        first = self.run_program()
        first.type("first")
        wait_for(lambda: len(self.draft_bytes()) == 1, "the first draft")
        second = self.run_program()
        second.type("second")
        # Typed at the start, where the cursor is: the skeleton follows.
        expected = sorted([b"first" + STARTER_SKELETON, b"second" + STARTER_SKELETON])
        wait_for(lambda: self.draft_bytes() == expected, "both drafts")
        self.assertFalse(self.bar_shown(second), "a running window's draft is not offered")

if __name__ == "__main__":
    main()
