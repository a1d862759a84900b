"""The tryout loop: automatic tests while typing (Shift+F7), the page keeping the reader's place
across tests, the zoom of each half, and these switches kept across starts."""

import os
import shutil
import tempfile

import harness
from harness import OstrivelTestCase, wait_for, SUFFIX

# A page that reports where the reader is, and how wide the page is in CSS pixels (a zoom
# makes it narrower), through its title.
# The place a page is scrolled to, negative while it is not at its end: a smooth scroll to the end
# passes through places short of it, and only the end is a place to compare.
SCROLL_AT_END = "Math.round(scrollY)*(scrollY+innerHeight>=document.documentElement.scrollHeight-1?1:-1)"


def reporting_page(height, what=SCROLL_AT_END):
    return ("<body style='margin:0'><div style='height:%dpx;background:#eef'>long</div>"
            "<script>setInterval(function(){document.title='v'+%s},50)</script></body>" % (height, what))


ALERT_PAGE = "<script>document.title='before';setTimeout(function(){alert('x');document.title='after'},100)</script>"


def caption_value(app):
    title = app.title()
    if not title.startswith("v") or not title.endswith(SUFFIX):
        return None
    return int(title[1:-len(SUFFIX)])


class AutomaticTestTest(OstrivelTestCase):
    def replace_text(self, app, text):
        app.key("ctrl+a", "Delete")
        app.paste(text)

    def test_a_new_title_reaches_the_caption_without_f7_and_still_after_a_restart(self):
        app = self.start_and_wait_for_help_page()
        app.key("shift+F7")
        self.replace_text(app, "<title>first</title>")
        app.wait_for_title("first" + SUFFIX)
        # The keyboard stayed with the editor: what is typed next lands there and is tested too.
        app.key("End", "Left", "Left", "Left", "Left", "Left", "Left", "Left", "Left")
        app.type(" more")
        app.wait_for_title("first more" + SUFFIX)
        config = os.path.join(app.home, ".config")
        app.key("ctrl+q")
        app.wait_for_exit()

        again = harness.Ostrivel(self.x, env={"XDG_CONFIG_HOME": config})
        self.addCleanup(again.close)
        again.wait_for_window()
        again.wait_for_title(harness.HELP_CAPTION)
        self.replace_text(again, "<title>second</title>")
        again.wait_for_title("second" + SUFFIX)

    def test_alerts_stay_away_from_automatic_tests_and_come_back_on_f7(self):
        app = self.start_and_wait_for_help_page()
        app.key("shift+F7")
        self.replace_text(app, ALERT_PAGE)
        app.wait_for_title("after" + SUFFIX)
        app.key("F7")
        app.wait_for_title("before" + SUFFIX)
        app.answer_alert("after" + SUFFIX)

    def test_thirty_automatic_tests_leave_at_most_one_file_of_their_own(self):
        app = self.start_and_wait_for_help_page()
        self.replace_text(app, "<title>")
        app.key("F7")  # one test of the user's own: its file stays
        app.wait_for_title(SUFFIX)
        app.key("shift+F7")
        typed = ""
        for i in range(30):
            letter = "abcdefghijklmnopqrstuvwxyz"[i % 26]
            app.type(letter)
            typed += letter
            app.wait_for_title(typed + SUFFIX)
        # The help page, the F7 press, and the newest automatic test.
        self.assertLessEqual(len(app.preview_files()), 3)
        app.key("shift+F7")  # off: typing no longer tests
        app.type("z")
        app.key("F7")
        app.wait_for_title(typed + "z" + SUFFIX)
        self.assertLessEqual(len(app.preview_files()), 4)


class PagePlaceTest(OstrivelTestCase):
    def test_a_page_scrolled_to_its_end_stays_there_across_f7_and_is_clamped_when_shorter(self):
        app = self.start_and_wait_for_help_page()
        app.key("ctrl+a", "Delete")
        app.paste(reporting_page(6000))
        app.key("F7")
        wait_for(lambda: caption_value(app) == 0, "the first test at the top")
        app.key("Tab", "End")  # into the page, to its end
        end = wait_for(lambda: (caption_value(app) or 0) > 4000 and caption_value(app), "the page at its end")
        app.key("F7")
        # The new page shows its top first, then the reader's place.
        wait_for(lambda: caption_value(app) == end, f"the new page at {end}")
        app.key("Tab")  # back into the editor
        app.key("ctrl+a", "Delete")
        app.paste(reporting_page(4000))
        app.key("F7")
        try:
            wait_for(lambda: caption_value(app) == end - 2000, f"the shorter page at its end, {end - 2000}")
        except AssertionError as error:
            raise AssertionError(f"{error}; the caption is {app.title()!r}") from None

    def test_zoom_of_the_page_stays_across_f7_and_ctrl_0_restores_it(self):
        app = self.start_and_wait_for_help_page()
        app.key("ctrl+a", "Delete")
        app.paste(reporting_page(100, "innerWidth"))
        app.key("F7")
        normal = wait_for(lambda: caption_value(app), "the page's width")
        app.key("Tab", "ctrl+plus", "ctrl+plus")
        zoomed = wait_for(lambda: (caption_value(app) or normal) < normal and caption_value(app), "the page zoomed in")
        app.key("F7")
        # A new page: its width is reported anew, still zoomed.
        wait_for(lambda: caption_value(app) == zoomed, "the new page still zoomed")
        app.key("ctrl+0")
        wait_for(lambda: caption_value(app) == normal, "the page at its own size")
        # The editor's zoom is its own: the page keeps its size.
        app.key("Tab", "ctrl+plus")
        app.key("F7")
        wait_for(lambda: caption_value(app) == normal, "the page unchanged by the editor's zoom")


    def test_an_open_web_inspector_stays_open_across_f7_and_automatic_tests(self):
        app = self.start_and_wait_for_help_page()

        def inspector_windows():
            ids = self.x.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.process.pid),
                             "--name", "网页检查器").split()
            return [i for i in ids if i != app.window]

        app.key("ctrl+a", "Delete")
        app.paste("<title>one</title>")
        app.key("F7")
        app.wait_for_title("one" + SUFFIX)
        app.key("F12")
        (inspector,) = wait_for(inspector_windows, "the inspector's window")
        app.key("ctrl+a", "Delete")
        app.paste("<title>two</title>")
        app.key("F7")
        app.wait_for_title("two" + SUFFIX)
        app.key("shift+F7")
        app.key("ctrl+a", "Delete")
        app.paste("<title>three</title>")
        app.wait_for_title("three" + SUFFIX)
        self.assertEqual(inspector_windows(), [inspector])



class OddSettingsFileTest(OstrivelTestCase):
    """A settings file that cannot be one neither holds the start up nor fills the memory: the
    window comes with the help page and the defaults, and stderr says why."""

    def test_a_link_to_dev_zero_or_a_fifo_gives_the_window_with_the_defaults(self):
        for name, make in (("link to /dev/zero", lambda path: os.symlink("/dev/zero", path)),
                           ("FIFO", os.mkfifo)):
            with self.subTest(name):
                config = tempfile.mkdtemp(prefix="ostrivel-config-")
                self.addCleanup(shutil.rmtree, config, True)
                path = os.path.join(config, "ostrivel", "settings.conf")
                os.makedirs(os.path.dirname(path))
                make(path)
                app = self.start_and_wait_for_help_page(env={"XDG_CONFIG_HOME": config})
                note = wait_for(lambda: [line for line in app.output().splitlines() if path in line],
                                "the note on the settings file")
                self.assertIn("the defaults are used", note[0])
                app.key("ctrl+q")
                self.assertEqual(app.wait_for_exit(), 0)
                self.assertEqual(os.path.islink(path), name.startswith("link"), "left as it was")


if __name__ == "__main__":
    harness.main()
