"""What a person trying out a page reaches for next: the Web Inspector, the find bar, and what
assistive technologies read of the window."""

import os
import shutil
import subprocess
import sys
import unittest

import harness
from harness import OstrivelTestCase, wait_for, SUFFIX, read

INSPECTOR_TITLE = "网页检查器 — 未命名"  # names the document, not the engine's address of the preview file


class InspectorAndFindTest(OstrivelTestCase):
    def inspector_windows(self, app):
        ids = self.x.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.process.pid),
                         "--name", INSPECTOR_TITLE).split()
        return [i for i in ids if i != app.window]

    def test_f12_opens_and_closes_the_inspector_and_ctrl_q_still_ends_at_once(self):
        app = self.start_and_wait_for_help_page()
        app.key("ctrl+a", "Delete")
        app.type("<title>probe</title><script>throw new Error('probe')</script>")
        app.key("F7")
        app.wait_for_title("probe" + SUFFIX)
        # In a window of the default size the page's half is too narrow for the engine to dock
        # the inspector: it gets a window of its own.
        app.key("F12")
        wait_for(lambda: self.inspector_windows(app), "the inspector's window")
        app.key("F12")
        wait_for(lambda: not self.inspector_windows(app), "the inspector's window to close")
        app.key("F12")
        wait_for(lambda: self.inspector_windows(app), "the inspector's window again")
        app.key("ctrl+q")
        self.assertEqual(app.wait_for_exit(), 0)

    def test_ctrl_f_and_f3_select_the_match_that_escape_leaves_to_the_editor(self):
        app = self.start_and_wait_for_help_page()
        count = len(app.preview_files()) + 1
        app.key("ctrl+f")
        app.type("body")  # the first "body", in "<body>"
        app.key("F3")  # the next, in "</body>"
        app.key("Escape")
        app.type("X")  # replaces the selected match in the editor
        app.key("F7")
        files = app.wait_for_preview_count(count)
        self.assertEqual(read(files[-1]), harness.STARTER_SKELETON.replace(b"</body>", b"</X>"))


class WideWindowInspectorTest(OstrivelTestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = harness.XServer(width=2000, height=1100)

    def test_f12_docks_the_inspector_in_a_page_half_wide_enough_for_it(self):
        app = self.start_and_wait_for_help_page()
        self.x.run("xdotool", "windowmove", "--sync", app.window, "0", "0", check=True)
        self.x.run("xdotool", "windowsize", "--sync", app.window, "1800", "1000", check=True)
        wait_for(lambda: app.geometry() == (0, 0, 1800, 1000), "the wide window")
        left, top, width, height = app.geometry()
        below_the_text = (left + width * 3 // 4, top + height - 30)  # white page there
        wait_for(lambda: app.pixel(*below_the_text) == "#ffffff", "the page to fill its half")
        app.key("F12")
        wait_for(lambda: app.pixel(*below_the_text) != "#ffffff", "the inspector docked under the page")
        self.assertEqual(self.x.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.process.pid),
                                    "--name", INSPECTOR_TITLE).split(), [])
        self.assertEqual(app.pixel(left + width // 4, top + height - 30), "#ffaaff")  # the editor keeps its half
        app.key("F12")
        wait_for(lambda: app.pixel(*below_the_text) == "#ffffff", "the page to fill its half again")


def system_python_has_gtk3():
    return subprocess.run(["/usr/bin/python3", "-c", "import gi; gi.require_version('Gtk', '3.0'); "
                           "from gi.repository import Gtk"], capture_output=True).returncode == 0


@unittest.skipUnless(os.path.exists("/usr/bin/python3") and system_python_has_gtk3(),
                     "needs the system's Python with GTK 3 bindings (python3-gi, gir1.2-gtk-3.0)")
class DropTest(OstrivelTestCase):
    def test_a_file_dragged_from_another_program_opens_as_a_document(self):
        app = self.start_and_wait_for_help_page()
        document = os.path.join(app.root, "格式.rtf")
        with open(document, "wb") as f:
            f.write(b"{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil Arial;}}\\f0 <title>dropped</title> "
                    b"\\b \\'d6\\'d0\\'ce\\'c4\\b0}")
        source = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "drag_source.py"),
                                   document], env=self.x.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (source.kill(), source.wait(timeout=30)))
        wait_for(lambda: self.x.run("xdotool", "search", "--onlyvisible", "--name", "ostrivel-drag-source"),
                 "the drag source")
        left, top, width, height = app.geometry()
        target = (left + width // 4, top + height // 2)

        def drag_and_preview():
            # A drop released before the editor has answered the drag is not made: then the
            # preview still shows the starting page, and the drag is made again.
            self.x.run("xdotool", "mousemove", "--sync", "40", "30", "mousedown", "1", check=True)
            for step in range(1, 11):
                self.x.run("xdotool", "mousemove", "--sync", str(40 + (target[0] - 40) * step // 10),
                           str(30 + (target[1] - 30) * step // 10), check=True)
            self.x.run("xdotool", "mouseup", "1", check=True)
            count = len(app.preview_files()) + 1
            app.key("F7")
            return read(app.wait_for_preview_count(count)[-1]) != harness.STARTER_SKELETON

        wait_for(drag_and_preview, "the dropped file in the editor")
        app.wait_for_title("dropped" + SUFFIX)
        self.assertEqual(read(app.preview_files()[-1]), "<title>dropped</title> 中文".encode("gbk"))


@unittest.skipUnless(os.environ.get("DBUS_SESSION_BUS_ADDRESS") and shutil.which("dbus-run-session"),
                     "needs a D-Bus session (dbus-run-session)")
class AccessibilityTest(OstrivelTestCase):
    def setUp(self):
        try:
            import pyatspi  # noqa: F401  (python3-pyatspi)
        except ImportError:
            self.skipTest("python3-pyatspi is not installed")

    def find(self, node, matches, depth=0, into_pages=False):
        """The first accessible below `node` that matches; web content only where asked."""
        import pyatspi
        if matches(node):
            return node
        if depth > 40 or (not into_pages and node.getRole() in (pyatspi.ROLE_DOCUMENT_WEB, pyatspi.ROLE_DOCUMENT_FRAME)):
            return None
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                found = self.find(child, matches, depth + 1, into_pages)
                if found is not None:
                    return found
        return None

    @staticmethod
    def text_of(node):
        try:
            return node.queryText().getText(0, -1)
        except NotImplementedError:
            return ""

    def application(self, app):
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            candidate = desktop.getChildAtIndex(i)
            if candidate is not None and candidate.get_process_id() == app.process.pid:
                return candidate
        return None

    def test_assistive_technologies_read_the_keys_of_the_menu_and_the_names_of_the_panes(self):
        import pyatspi
        # The accessibility bridge loads only where it is not turned off.
        app = self.start_and_wait_for_help_page(env={"NO_AT_BRIDGE": None, "GTK_A11Y": None, "GTK_MODULES": None})
        application = wait_for(lambda: self.application(app), "the program on the accessibility bus")

        def menu_item(name):
            return self.find(application, lambda n: n.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM)
                             and n.name == name)

        for name, key in (("测试", "F7"), ("打开", "o"), ("浏览器静默", "F1")):
            item = wait_for(lambda: menu_item(name), f"the menu item {name}")
            binding = item.queryAction().getKeyBinding(0)
            # "mnemonic;path;accelerator": the accelerator is the last part.
            self.assertTrue(binding.split(";")[-1].endswith(key), f"{name}: {binding!r}")
        self.assertEqual(menu_item("测试").queryAction().getKeyBinding(0).split(";")[-1], "F7")

        editor = self.find(application, lambda n: n.name == "源代码编辑器")
        self.assertIsNotNone(editor)
        self.assertEqual(editor.getRole(), pyatspi.ROLE_TEXT)
        self.assertIsNotNone(self.find(application, lambda n: n.name == "网页"))

    def test_f12_shows_the_inspector_of_the_page_whose_console_lists_the_error_it_threw(self):
        app = self.start_and_wait_for_help_page(env={"NO_AT_BRIDGE": None, "GTK_A11Y": None, "GTK_MODULES": None})
        application = wait_for(lambda: self.application(app), "the program on the accessibility bus")
        app.key("ctrl+a", "Delete")
        app.type("<title>probe</title><script>throw new Error('error-from-page')</script>")
        count = len(app.preview_files()) + 1
        app.key("F7")
        page = os.path.basename(app.wait_for_preview_count(count)[-1])
        app.wait_for_title("probe" + SUFFIX)
        app.key("F1")  # silent mode keeps the engine's dialogs away, not the inspector
        app.key("F12")

        # The inspector's window names the document (none yet), and the inspector counts the
        # page's error...
        wait_for(lambda: self.find(application, lambda n: (n.name or "") == INSPECTOR_TITLE), "the inspector's window")
        errors = wait_for(lambda: self.find(application, lambda n: "1 error" in (n.name or ""), into_pages=True),
                          "the inspector's count of errors")
        # ...which it lists in its console.
        errors.queryAction().doAction(0)
        wait_for(lambda: self.find(application, lambda n: "Error: error-from-page" in self.text_of(n), into_pages=True),
                 "the error in the inspector's console")

    def test_the_pages_context_menu_offers_inspect_element(self):
        import pyatspi
        app = self.start_and_wait_for_help_page(env={"NO_AT_BRIDGE": None, "GTK_A11Y": None, "GTK_MODULES": None})
        application = wait_for(lambda: self.application(app), "the program on the accessibility bus")
        left, top, width, height = app.geometry()
        app.focus()
        self.x.run("xdotool", "mousemove", "--sync", str(left + width * 3 // 4), str(top + height - 40), check=True)
        self.x.run("xdotool", "click", "3", check=True)
        wait_for(lambda: self.find(application, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM
                                   and n.name in ("Inspect Element", "检查元素")),
                 "检查元素 in the page's context menu")


if __name__ == "__main__":
    # The accessibility test needs a session bus of its own: run everything inside one.
    # pyatspi is Debian's: an interpreter of another origin hands over to the system's.
    if not os.environ.get("OSTRIVEL_E2E_SESSION_BUS") and shutil.which("dbus-run-session"):
        os.environ["OSTRIVEL_E2E_SESSION_BUS"] = "1"
        interpreter = sys.executable
        try:
            import pyatspi  # noqa: F401
        except ImportError:
            if os.path.exists("/usr/bin/python3"):
                interpreter = "/usr/bin/python3"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", interpreter] + sys.argv)
    harness.main()
