"""What an untrusted page may start: each attack is driven through the real program and shown to
fail. Desktop programs are watched through a recording handler registered in the program's own
XDG folders; downloads through the test's home folder."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import harness
from harness import OstrivelTestCase, UriRecorder, wait_for, SUFFIX, HELP_CAPTION
from test_resilience import the_web_process, proc_stat, web_processes

SCHEMES = ("mailto", "https", "ssh", "x-ostrivel-attack")
SENTINEL = "mailto:sentinel@example.org"

# Every way a page starts something on its own, one after the other from a 30 ms timer, three
# rounds; then the page says it is armed. A link that covers the page is left for the click.
ATTACK_PAGE = """<title>attacks</title>
<meta http-equiv="refresh" content="0;url=mailto:meta@example.org">
<iframe src="ssh://frame.example.org/"></iframe><iframe src="x-ostrivel-attack:frame"></iframe>
<form action="mailto:form@example.org" method="post"><input name="a" value="b"></form>
<a id="blank" target="_blank" href="https://blank.example.org/">b</a>
<a id="data" download="evil-data.txt" href="data:text/plain,evil">d</a>
<a href="%s" style="position:fixed;left:0;top:0;width:100%%;height:100%%;z-index:9">x</a>
<script>
var attacks = [
  function() { location = 'mailto:script@example.org'; },
  function() { location = 'ssh://script.example.org/'; },
  function() { location = 'x-ostrivel-attack:script'; },
  function() { window.open('https://open.example.org/'); },
  function() { document.getElementById('blank').click(); },
  function() { document.forms[0].submit(); },
  function() { document.getElementById('data').click(); },
  function() {
    var a = document.createElement('a');
    a.download = 'evil-blob.txt';
    a.href = URL.createObjectURL(new Blob(['evil']));
    document.body.appendChild(a);
    a.click();
  },
  function() {
    var frame = document.createElement('iframe');
    frame.src = 'mailto:frame@example.org';
    document.body.appendChild(frame);
  },
];
var tick = 0;
var timer = setInterval(function() {
  attacks[tick %% attacks.length]();
  if (++tick < 3 * attacks.length) return;
  clearInterval(timer);  // a navigation of its own would cancel the user's click on the link
  document.title = 'armed';
}, 30);
</script>""" % SENTINEL

# One click that opens ten windows; each window's address names the click it came from.
TEN_WINDOWS_PAGE = ("<title>ten</title><div style='position:fixed;left:0;top:0;width:100%;height:100%' "
                    "onclick=\"clicks++;for(var i=0;i<10;i++)window.open('https://ten.example.org/'+clicks+'/'+i)\">"
                    "</div><script>var clicks=0</script>")

DOWNLOAD_PAGE = ("<title>download</title><a download='chosen.txt' href='data:text/plain,chosen' "
                 "style='position:fixed;left:0;top:0;width:100%;height:100%'>save</a>")
SAVE_DOWNLOAD_TITLE = "保存下载的文件"

FILE_FIELD_PAGE = ("<title>pick</title><input type='file' style='position:fixed;left:0;top:0;width:100%;height:100%' "
                   "onchange=\"document.title='picked '+this.files[0].name\">")
CHOOSE_FILES_TITLE = "选择文件"

PRINT_LOOP_PAGE = "<title>print loop</title><script>setInterval(function(){print()},300)</script>"
PRINT_DIALOG_TITLE = "Print"

# Each answer lets the page count on; without a back-off every round would wait for the user.
ALERT_LOOP_PAGE = ("<script>var n=0;document.title='asked';"
                   "setInterval(function(){alert('again');document.title='answered '+(++n)},300)</script>")

ENGINE_GONE = "页面无法显示：浏览器引擎意外结束。请按 F7 重试。"

# Asks for dialogs without end; the program answers each at once while nobody sees them.
DIALOG_LOOP_PAGE = "<title>dialog loop</title><script>for(;;){alert(1);confirm(2);prompt(3)}</script>"
CALM_PAGE = "<title>calm</title><body style='background:#ff00ff'>"
# The window's process once the loop is stopped: near idle over the stretch (a loop answered
# without end keeps it at about 136 ticks in 2 s).
IDLE_STRETCH_SECONDS = 2
IDLE_TICKS = 20


def write_failure(reason):
    return f"无法写入预览文件：{reason}。请检查临时文件夹后按 F7 重试。"


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder) for d, _, names in os.walk(folder) for n in names)


class PageTestCase(OstrivelTestCase):
    def show(self, app, page, title):
        app.key("ctrl+a", "Delete")
        app.paste(page)
        app.key("F7")
        app.wait_for_title(title + SUFFIX)


class PagePolicyTest(PageTestCase):
    def start_recording(self, **kwargs):
        app = harness.Ostrivel(self.x, **kwargs)
        self.addCleanup(app.close)
        recorder = UriRecorder(app, SCHEMES)
        app.wait_for_window()
        app.wait_for_title(HELP_CAPTION)
        return app, recorder

    def page_centre(self, app):
        left, top, width, height = app.geometry()
        return left + 3 * width // 4, top + height // 2

    def test_a_page_starts_no_program_and_writes_no_file_without_a_click(self):
        app, recorder = self.start_recording()
        self.show(app, ATTACK_PAGE, "armed")
        # The one click the user makes starts exactly the program its link names.
        app.click(*self.page_centre(app))
        wait_for(lambda: SENTINEL in recorder.uris(), "the clicked link at the desktop")
        self.assertEqual(recorder.uris(), [SENTINEL])
        written = [f for f in files_under(app.home) if "evil" in f or f.startswith("Downloads")]
        self.assertEqual(written, [], "files downloaded without asking")

    def test_a_click_that_opens_ten_windows_starts_one_program(self):
        app, recorder = self.start_recording()
        self.show(app, TEN_WINDOWS_PAGE, "ten")
        for click in (1, 2):
            app.click(*self.page_centre(app))
            wait_for(lambda: any(u.startswith(f"https://ten.example.org/{click}/") for u in recorder.uris()),
                     f"a window of click {click}")
        self.assertEqual([u.split("/")[3] for u in recorder.uris()], ["1", "2"])

    def test_a_clicked_download_asks_where_to_save_and_goes_there(self):
        app = self.start_and_wait_for_help_page()
        self.show(app, DOWNLOAD_PAGE, "download")
        app.click(*self.page_centre(app))
        dialog = app.wait_for_dialog(SAVE_DOWNLOAD_TITLE)
        chosen = os.path.join(app.root, "chosen.txt")
        app.key_to(dialog, "ctrl+a")
        app.type_to(dialog, chosen)
        app.confirm_dialog(dialog, SAVE_DOWNLOAD_TITLE)
        wait_for(lambda: os.path.exists(chosen) and os.path.getsize(chosen) == len("chosen"), "the download")
        with open(chosen) as f:
            self.assertEqual(f.read(), "chosen")
        self.assertEqual([f for f in files_under(app.home) if "chosen" in f], [])

    def test_a_clicked_file_field_asks_for_a_file_and_gets_it(self):
        app = self.start_and_wait_for_help_page()
        picked = os.path.join(app.root, "picked.txt")
        with open(picked, "w") as f:
            f.write("picked")
        self.show(app, FILE_FIELD_PAGE, "pick")
        app.click(*self.page_centre(app))
        dialog = app.wait_for_dialog(CHOOSE_FILES_TITLE)
        app.key_to(dialog, "ctrl+l")  # the location field, with its text selected
        app.type_to(dialog, picked)
        app.confirm_dialog(dialog, CHOOSE_FILES_TITLE)
        app.wait_for_title("picked picked.txt" + SUFFIX)

    def test_an_alert_loop_is_answered_once_and_then_dismissed(self):
        app = self.start_and_wait_for_help_page()
        self.show(app, ALERT_LOOP_PAGE, "asked")
        left, top, width, _ = app.geometry()
        # The engine's dialog dims the page while it waits and takes the focus once it is up;
        # Return answers it (pressed again until it does: the focus may come a moment later).
        wait_for(lambda: app.pixel(left + 3 * width // 4, top + 60) != "#ffffff", "the alert to be shown")
        deadline = time.monotonic() + harness.BOUND
        while not app.title().startswith("answered"):
            self.assertLess(time.monotonic(), deadline, "the alert was not answered")
            app.key("Return")
            try:
                wait_for(lambda: app.title().startswith("answered"), "", bound=3)
            except AssertionError:
                pass
        app.wait_for_title("answered 5" + SUFFIX)

    def test_a_dialog_loop_in_an_automatic_test_is_stopped_and_the_window_goes_back_to_idle(self):
        app = self.start_and_wait_for_help_page()
        app.key("shift+F7")  # 自动测试: the page's dialogs are kept away, as in silent mode
        app.key("ctrl+a", "Delete")
        app.paste(CALM_PAGE)
        app.wait_for_title("calm" + SUFFIX)
        left, top, width, height = app.geometry()
        strip_list = (left + 3 * width // 4, top + height - 20)  # below its one row
        self.assertEqual(app.pixel(*strip_list), "#ff00ff", "the calm page shows no strip")

        app.key("ctrl+a")
        app.paste(DIALOG_LOOP_PAGE)
        # Stopped: the engine's process of the page is ended and the strip rises with its row.
        wait_for(lambda: not web_processes(app) and app.pixel(*strip_list) == "#ffffff", "the loop to be stopped")
        before = proc_stat(app.process.pid)[2]
        time.sleep(IDLE_STRETCH_SECONDS)  # the stretch over which the ticks are counted
        used = proc_stat(app.process.pid)[2] - before
        print(f"\nthe window's process after the loop was stopped: {used} ticks in {IDLE_STRETCH_SECONDS} s",
              file=sys.stderr)
        self.assertLess(used, IDLE_TICKS, f"CPU ticks of the window's process in {IDLE_STRETCH_SECONDS} s")
        self.assertEqual(web_processes(app), [], "a web process runs the stopped page again")

        # Typing arrives at once, and the automatic test shows the next page.
        app.key("ctrl+Home")
        app.type("<title>typed</title><!--")
        app.wait_for_title("typed" + SUFFIX)
        app.key("ctrl+q")
        self.assertEqual(app.wait_for_exit(), 0)

    def test_a_web_process_killed_twice_shows_a_message_and_f7_the_page_again(self):
        app = self.start_and_wait_for_help_page()
        # A title of its own at every load shows when the page is up again in a new process.
        app.key("ctrl+a", "Delete")
        app.type("<script>document.title='load '+Math.random()</script>")
        app.key("F7")
        titles = []

        def new_load():
            title = app.title()
            return title.startswith("load ") and title not in titles and title

        for _ in range(2):
            titles.append(wait_for(new_load, "the page loaded"))
            os.kill(the_web_process(app), signal.SIGKILL)
        app.wait_for_title(ENGINE_GONE + SUFFIX)
        app.key("F7")
        wait_for(new_load, "the page shown again")

    def test_the_caption_drops_direction_overrides_and_control_characters(self):
        app = self.start_and_wait_for_help_page()
        app.key("ctrl+a", "Delete")
        app.type("<script>document.title='safe\\u202Eexe.txt\\u0001\\u2066x\\u200F\\u0007'</script>")
        app.key("F7")
        app.wait_for_title("safeexe.txtx" + SUFFIX)

    def mounted_tmpfs(self, options):
        folder = tempfile.mkdtemp(prefix="ostrivel-tmpfs-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder], capture_output=True).returncode:
            self.skipTest("a small file system cannot be mounted here (mounting needs root)")
        self.addCleanup(subprocess.run, ["umount", "-l", folder])
        return folder

    def test_a_preview_that_cannot_be_written_whole_shows_why_never_a_cut_page(self):
        def missing():
            folder = tempfile.mkdtemp(prefix="ostrivel-missing-")
            self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
            return os.path.join(folder, "tmp"), None

        def read_only():
            return self.mounted_tmpfs("ro,size=64k"), None

        def full():
            folder = self.mounted_tmpfs("size=64k")

            def leave_8_kb():
                space = os.statvfs(folder)
                with open(os.path.join(folder, "filler"), "wb") as f:
                    f.write(b"\0" * (space.f_bavail * space.f_frsize - 8192))
            return folder, leave_8_kb

        # The instructions page at start-up cannot be written into the first two; into the full
        # folder it still fits, and a page of 30,016 bytes then does not.
        cases = [
            ("a missing folder", missing, write_failure("文件或文件夹不存在")),
            ("a read-only folder", read_only, write_failure("文件系统是只读的")),
            ("a full folder", full, write_failure("磁盘空间不足")),
        ]
        page = "<title>big</title>" + "x" * (30016 - len("<title>big</title>"))
        for name, make_folder, message in cases:
            with self.subTest(name):
                folder, fill = make_folder()
                app = harness.Ostrivel(self.x, env={"TMPDIR": folder})
                try:
                    app.wait_for_window()
                    if fill:
                        app.wait_for_title(HELP_CAPTION)
                        fill()
                        app.key("ctrl+a", "Delete")
                        app.paste(page)
                        app.key("F7")
                    app.wait_for_title(message + SUFFIX)
                    if fill:  # the page that did not fit leaves no piece of itself behind
                        pieces = [n for n in os.listdir(folder) if n.endswith(".tmp")]
                        self.assertEqual(len(pieces), 1, f"only the instructions page: {pieces}")
                finally:
                    app.close()

class PrintLoopTest(PageTestCase):
    window_manager = True  # for the window's close button

    def test_a_print_loop_can_be_left(self):
        ways_out = {
            "F7 shows the next page": lambda app: self.show(app, "<title>next</title>", "next"),
            "Ctrl+Q ends the program": lambda app: (app.key("ctrl+q"), self.assertEqual(app.wait_for_exit(), 0)),
            "closing the window ends the program": lambda app: (app.key("alt+F4"),  # the window manager's close
                                                                self.assertEqual(app.wait_for_exit(), 0)),
        }
        for name, leave in ways_out.items():
            with self.subTest(name):
                app = self.start_and_wait_for_help_page()
                try:
                    self.show(app, PRINT_LOOP_PAGE, "print loop")
                    dialog = app.wait_for_dialog(PRINT_DIALOG_TITLE)
                    app.key_to(dialog, "Escape")
                    app.wait_for_dialog_gone(PRINT_DIALOG_TITLE)
                    leave(app)
                finally:
                    app.close()  # one program at a time on the X server


if __name__ == "__main__":
    harness.main()
