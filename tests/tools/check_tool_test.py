#!/usr/bin/env python3
"""ostrivel-check from the outside: its lines, its exit codes, files it cannot read.

    check_tool_test.py PATH-TO-OSTRIVEL-CHECK
"""
import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM = None


def run(*arguments, cwd):
    done = subprocess.run([PROGRAM, *arguments], cwd=cwd, capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


class CheckToolTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.dir = self.folder.name

    def tearDown(self):
        self.folder.cleanup()

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as file:
            file.write(data)
        return name

    def test_a_clean_page_prints_nothing(self):
        page = self.write("clean.html", "<!DOCTYPE html>\n<meta charset=utf-8><title>页</title>\n"
                                        "<ul><li>一<li>二</ul><x-card></x-card>\n".encode("utf-8"))
        self.assertEqual(run(page, cwd=self.dir), (0, "", ""))

    def test_lines_and_columns_are_the_editors(self):
        # GBK text with CR LF line ends: each CR LF ends one line, a character is one column.
        page = self.write("gbk.html", b"<p>\xd6\xd0\xce\xc4\r\n<div>\r\n\xd6\xd0\xce\xc4</span>")
        code, out, _ = run(page, cwd=self.dir)
        self.assertEqual(code, 1)
        self.assertEqual(out, "gbk.html:2:1: error: <div> 在第 2 行打开，未结束\n"
                              "gbk.html:3:3: error: 多余的结束标记 </span>：没有打开的 <span>\n")

    def test_faults_beyond_the_cap_are_counted(self):
        page = self.write("many.html", b"</i>\n" * 310)
        code, out, _ = run(page, cwd=self.dir)
        self.assertEqual(code, 1)
        lines = out.splitlines()
        self.assertEqual(len(lines), 301)
        self.assertEqual(lines[0], "many.html:1:1: error: 多余的结束标记 </i>：没有打开的 <i>")
        self.assertEqual(lines[-1], "many.html: 另有 10 处错误未列出")

    def test_files_that_cannot_be_read(self):
        os.mkfifo(os.path.join(self.dir, "fifo.html"))
        bad = self.write("bad.html", b"<b><i></b>")
        for name in ("missing.html", "fifo.html", "."):
            with self.subTest(name=name):
                code, out, err = run(name, bad, cwd=self.dir)
                self.assertEqual(code, 2)
                self.assertIn(name + "：无法读取：", err)
                self.assertIn("bad.html:1:7: error: </b> 结束时 <i>", out)

    def test_the_command_line(self):
        code, out, err = run("--help", cwd=self.dir)
        self.assertEqual(code, 0)
        self.assertIn("只检查 HTML", out)
        for arguments in ((), ("--frobnicate", "a.html")):
            with self.subTest(arguments=arguments):
                code, out, err = run(*arguments, cwd=self.dir)
                self.assertEqual((code, out), (2, ""))
                self.assertIn("ostrivel-check --help", err)
        dashed = self.write("-page.html", b"<p>")
        self.assertEqual(run("--", dashed, cwd=self.dir), (0, "", ""))


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main()
