"""Saving the source and opening documents through the real file dialogs."""

import os

import harness
from harness import OstrivelTestCase, wait_for, SUFFIX, read, write, OPEN_TITLE, SAVE_TITLE

CONFIRM_TITLE = "确认另存为"
ERROR_TITLE = "保存失败"


class DocumentTest(OstrivelTestCase):
    def folder(self, app):
        folder = os.path.join(app.root, "documents")
        os.makedirs(folder, exist_ok=True)
        return folder

    def preview_bytes(self, app, title):
        count = len(app.preview_files()) + 1
        app.key("F7")
        files = app.wait_for_preview_count(count)
        app.wait_for_title(title + SUFFIX)
        return read(files[-1])

    def test_save_completes_the_name_and_asks_before_overwriting(self):
        app = self.start_and_wait_for_help_page()
        folder = self.folder(app)
        app.key("ctrl+a", "Delete")
        app.paste("<title>保存</title>")
        page = os.path.join(folder, "page")
        app.save_as(page)
        wait_for(lambda: os.path.exists(page + ".htm"), "page.htm")
        self.assertEqual(read(page + ".htm"), "<title>保存</title>".encode("gbk"))

        # The second save offers the same path and asks before replacing it.
        app.key("End", "Return")
        app.type("x")
        app.key("ctrl+s")
        dialog = app.wait_for_dialog(SAVE_TITLE)
        app.confirm_dialog(dialog, SAVE_TITLE, until=[CONFIRM_TITLE])
        confirm = app.wait_for_dialog(CONFIRM_TITLE)
        app.confirm_dialog(confirm, CONFIRM_TITLE, key="alt+r")
        wait_for(lambda: read(page + ".htm").endswith(b"\r\nx"), "the replaced file")
        self.assertEqual(read(page + ".htm"), "<title>保存</title>\r\nx".encode("gbk"))

    def test_saving_to_a_read_only_file_shows_an_error_and_keeps_it(self):
        app = self.start_and_wait_for_help_page()
        target = os.path.join(self.folder(app), "locked.htm")
        write(target, b"old content")
        os.chmod(target, 0o444)
        app.save_as(target, until=[CONFIRM_TITLE])
        confirm = app.wait_for_dialog(CONFIRM_TITLE)
        app.confirm_dialog(confirm, CONFIRM_TITLE, key="alt+r", until=[ERROR_TITLE])
        error = app.wait_for_dialog(ERROR_TITLE)
        self.assertEqual(read(target), b"old content")
        app.confirm_dialog(error, ERROR_TITLE)
        self.assertEqual(sorted(os.listdir(os.path.dirname(target))), ["locked.htm"])

    def test_open_then_f7_previews_the_documents_text(self):
        app = self.start_and_wait_for_help_page()
        folder = self.folder(app)
        cases = [
            ("gbk.txt", "<title>甲</title>\r\n中文\r\n".encode("gbk"), "甲", None),
            ("utf8.html", '<meta charset="utf-8"><title>乙</title>\r\nü'.encode("utf-8"), "乙", None),
            ("chinese.rtf", rb"{\rtf1\ansi\ansicpg936{\fonttbl{\f0\fcharset134 SimSun;}}\f0 "
                            rb"<title>\'b1\'fb</title>\par \b \'d6\'d0\'ce\'c4\b0}",
             "丙", "<title>丙</title>\r\n中文".encode("gbk")),
        ]
        for name, content, title, expected in cases:
            with self.subTest(name):
                path = os.path.join(folder, name)
                write(path, content)
                app.open_document(path)
                app.wait_for_open_to_end()
                self.assertEqual(self.preview_bytes(app, title), expected or content)

    def editor_text(self, app):
        """The editor's whole text as it copies it to the clipboard."""
        app.key("ctrl+a", "ctrl+c")
        return app.x.run("xclip", "-selection", "clipboard", "-o")

    def test_utf8_pages_and_documents_stay_utf8(self):
        app = self.start_and_wait_for_help_page()
        folder = self.folder(app)
        # The tutorial's template, typed: the editor writes GBK, and the page is read so.
        app.key("ctrl+a", "Delete")
        typed = '<meta charset="UTF-8"><title>中文标题</title><p>中文</p>'
        app.paste(typed)
        self.assertEqual(self.preview_bytes(app, "中文标题"), typed.encode("gbk"))

        # A UTF-8 index.htm as other editors write it: shown with its characters, tested and
        # saved as UTF-8 with what is typed into it, LF line ends kept.
        document = '<!DOCTYPE html>\n<html lang="zh">\n<head><title>报名表</title></head>\n<body><p>姓名</p></body>\n'
        index = os.path.join(folder, "index.htm")
        write(index, document.encode("utf-8"))
        app.open_document(index)
        app.wait_for_open_to_end()
        self.assertEqual(self.editor_text(app), document)
        self.assertEqual(self.preview_bytes(app, "报名表"), document.encode("utf-8"))
        app.key("ctrl+End")
        app.paste("<p>电话</p>")
        saved = os.path.join(folder, "saved.htm")
        app.save_as(saved)
        wait_for(lambda: os.path.exists(saved), "saved.htm")
        self.assertEqual(read(saved).decode("utf-8"), document + "<p>电话</p>")

        # A GBK document opened and saved is the same bytes.
        gbk = "<title>旧</title>\r\n<p>报名表</p>\r\n".encode("gbk")
        old = os.path.join(folder, "old.htm")
        write(old, gbk)
        app.open_document(old)
        app.wait_for_open_to_end()
        copy = os.path.join(folder, "copy.htm")
        app.save_as(copy)
        wait_for(lambda: os.path.exists(copy), "copy.htm")
        self.assertEqual(read(copy), gbk)

    def test_cancel_leaves_the_editor_as_it_was(self):
        app = self.start_and_wait_for_help_page()
        app.key("ctrl+a", "Delete")
        app.type("<title>kept</title>")
        app.key("ctrl+o")
        dialog = app.wait_for_dialog(OPEN_TITLE)
        app.key_to(dialog, "Escape")
        app.wait_for_dialog_gone(OPEN_TITLE)
        self.assertEqual(self.preview_bytes(app, "kept"), b"<title>kept</title>")

    def test_open_goes_through_an_installed_converter(self):
        app = self.start_with_converters({"lines": ("lines.cnv", "行文档")})
        path = os.path.join(self.folder(app), "doc.lines")
        write(path, "OSTRIVEL-LINES\n<title>丁</title>\n第二行\n".encode("gbk"))
        app.open_document(path)
        app.wait_for_open_to_end()
        self.assertEqual(self.preview_bytes(app, "丁"), "<title>丁</title>\r\n第二行\r\n".encode("gbk"))


if __name__ == "__main__":
    harness.main()
