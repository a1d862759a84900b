"""Text converters that misbehave cost only the document they were given: the program runs
each in a process of its own, so a converter that crashes, hangs or reports impossible block
sizes leaves the editor's text as it was and the window working, and the user can cancel one
that takes too long."""

import os

import harness
from harness import OstrivelTestCase, wait_for, SUFFIX, read, write

PROGRESS_TITLE = "正在打开…"
FAILURE_TITLE = "打开失败"
KEPT = b"<title>kept</title>"

# Extension -> (test converter, document bytes, what it does with them)
MISBEHAVING = {
    "crash": ("crash.cnv", b"convert", "crashes while converting"),
    "lie": ("probe.cnv", b"count 200000", "reports a block far larger than the transfer area"),
    "hang": ("hang.cnv", b"convert", "never returns from the conversion"),
}


def process_alive(pid):
    """Whether a process exists and is not just waiting to be reaped."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return False
    return text[text.rindex(")") + 2:].split()[0] != "Z"


def converter_processes(parent):
    """The converter processes (ostrivel-convert) the program has started and not yet reaped."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        ppid = int(text[text.rindex(")") + 2:].split()[1])
        if ppid == parent and name.startswith("ostrivel-conv"):
            found.append(int(entry))
    return found


class ConverterTest(OstrivelTestCase):
    def preview_bytes(self, app, title, bound=harness.BOUND):
        count = len(app.preview_files()) + 1
        app.key("F7")
        files = wait_for(lambda: len(app.preview_files()) >= count and app.preview_files(),
                         f"preview file {count}", bound=bound)
        app.wait_for_title(title + SUFFIX)
        return read(files[-1])

    def test_a_misbehaving_converter_leaves_the_editor_and_the_window_working(self):
        app = self.start_with_converters(
            {ext: (converter, ext) for ext, (converter, _, _) in MISBEHAVING.items()} | {"lines": ("lines.cnv", "lines")})
        folder = os.path.join(app.root, "documents")
        os.makedirs(folder)
        app.key("ctrl+a", "Delete")
        app.type(KEPT.decode())
        for ext, (_, content, what) in MISBEHAVING.items():
            with self.subTest(what):
                path = os.path.join(folder, "doc." + ext)
                write(path, content)
                app.open_document(path)
                if ext == "hang":
                    # The load shows its progress after a second, and the user cancels it: no
                    # box follows a cancel.
                    wait_for(lambda: converter_processes(app.process.pid), "the converter to start")
                    progress = app.wait_for_dialog(PROGRESS_TITLE)
                    app.key_to(progress, "Escape")
                else:
                    # The failure is told, in a box naming the document.
                    box = app.wait_for_dialog(FAILURE_TITLE)
                    app.confirm_dialog(box, FAILURE_TITLE)
                app.wait_for_open_to_end()
                self.assertIsNone(app.find_dialog(FAILURE_TITLE))
                # The converter is ended and reaped, and the editor's text is as it was.
                wait_for(lambda: not converter_processes(app.process.pid), "the converter to be ended")
                self.assertEqual(self.preview_bytes(app, "kept"), KEPT)
                app.assert_running()

        # A converter that works still does, afterwards.
        path = os.path.join(folder, "doc.lines")
        write(path, "OSTRIVEL-LINES\n<title>转换</title>\n".encode("gbk"))
        app.open_document(path)
        app.wait_for_open_to_end()
        self.assertEqual(self.preview_bytes(app, "转换"), "<title>转换</title>\r\n".encode("gbk"))


    def test_a_converter_ends_with_a_killed_program(self):
        app = self.start_with_converters({"hang": ("hang.cnv", "hang")})
        path = os.path.join(app.root, "doc.hang")
        write(path, b"convert")
        app.open_document(path)
        converters = wait_for(lambda: converter_processes(app.process.pid), "the converter to start")
        wait_for(lambda: os.path.exists(path + ".hanging"), "the converter to hang")
        app.process.kill()
        app.process.wait(timeout=30)
        wait_for(lambda: not any(process_alive(pid) for pid in converters), "the converter to end with the program")


if __name__ == "__main__":
    harness.main()
