"""Opening documents that cost the toolkit most (a million formatting runs in one paragraph,
hundreds of thousands of characters no font has, a binary file): the window keeps answering
while they load, and what loads is every character of the document."""

import os
import random
import re
import time

import harness
from harness import OstrivelTestCase, wait_for, SUFFIX

# A freeze is minutes; a window that answers does so in about a second. The bound sits far
# from both, so a slow machine does not fail the test and a freeze does.
ANSWER_BOUND = 30


def alternating_runs_rtf(title, pairs):
    """One paragraph of `pairs` bold and italic one-character runs, after a title line."""
    return (b"{\\rtf1\\ansi <title>" + title.encode() + b"</title>\\par " + b"{\\b a}{\\i b}" * pairs + b"}",
            f"<title>{title}</title>\r\n".encode() + b"ab" * pairs)


def unknown_characters_rtf(title, count):
    r"""`count` times \u-1 (U+FFFF, which no font has) in one paragraph, after a title line."""
    return (b"{\\rtf1\\ansi <title>" + title.encode() + b"</title>\\par \\uc0" + b"\\u-1" * count + b"}", None)


def elf_like_binary(title, size):
    """A title line, then what a program file holds: long runs of zero bytes, tables of small
    numbers, stray line ends and high bytes that are no text."""
    rng = random.Random(7)
    parts = [f"<title>{title}</title>\r\n".encode(), b"\x7fELF\x02\x01\x01" + bytes(57)]
    total = sum(map(len, parts))
    while total < size:
        kind = rng.randrange(3)
        if kind == 0:
            part = bytes(rng.randrange(1, 20000))
        elif kind == 1:
            part = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 4000)))
        else:
            part = b"".join(rng.randrange(0, 1 << 32).to_bytes(4, "little") for _ in range(rng.randrange(1, 500)))
        parts.append(part)
        total += len(part)
    data = b"".join(parts)[:size]
    return data, re.sub(rb"\r\n|\r|\n", b"\r\n", data)


class OpenLoadTest(OstrivelTestCase):
    def test_costly_documents_load_while_the_window_answers(self):
        cases = [
            ("runs.rtf", *alternating_runs_rtf("runs", 500_000)),
            ("unknown.rtf", *unknown_characters_rtf("unknown", 800_000)),
            ("program.bin", *elf_like_binary("program", 6_500_000)),
        ]
        app = self.start_and_wait_for_help_page()
        folder = os.path.join(app.root, "documents")
        os.makedirs(folder)
        for number, (name, content, expected) in enumerate(cases):
            with self.subTest(name):
                # The editor holds a page of its own; F7 during the load previews that one.
                app.key("ctrl+a", "Delete")
                before = f"before{number}"
                app.type(f"<title>{before}</title>")
                path = os.path.join(folder, name)
                with open(path, "wb") as f:
                    f.write(content)
                app.open_document(path)
                opened = time.monotonic()
                previews = len(app.preview_files())
                app.key("F7")
                title = name.split(".")[0]
                # The window has answered F7 once it has written the page for the engine (the
                # editor's own page, or the document if it is in already); how soon the engine
                # then shows it, still busy perhaps with the last document's page, is not the
                # window's part.
                def answered():
                    files = app.preview_files()
                    if len(files) <= previews:
                        return False
                    with open(files[-1], "rb") as f:
                        page = f.read()
                    return page == f"<title>{before}</title>".encode() or page.startswith(
                        f"<title>{title}</title>".encode())
                wait_for(answered, "F7 to be answered", bound=ANSWER_BOUND)
                print(f"{name}: F7 answered {time.monotonic() - opened:.2f} s after the Open", flush=True)

                # Once loaded, F7 shows the document, every byte of it.
                def loaded():
                    app.key("F7")
                    return wait_for(lambda: app.title() in (before + SUFFIX, title + SUFFIX), "F7",
                                    bound=ANSWER_BOUND) and app.title() == title + SUFFIX
                wait_for(loaded, "the document to load")
                if expected is not None:
                    with open(app.preview_files()[-1], "rb") as f:
                        self.assertTrue(f.read() == expected, "the preview differs from the document")

    def test_ctrl_q_ends_the_program_while_a_document_loads(self):
        app = self.start_and_wait_for_help_page()
        path = os.path.join(app.root, "runs.rtf")
        with open(path, "wb") as f:
            f.write(alternating_runs_rtf("runs", 500_000)[0])
        app.open_document(path)
        app.key("ctrl+q")
        self.assertEqual(app.wait_for_exit(), 0)


if __name__ == "__main__":
    harness.main()
