"""What a previewed page can reach: its document's folder through the preview scheme and
nothing else; web pages get nothing through it; no file freezes the window; F7 always ends on
the editor's page; relative pictures and style sheets come from beside the document."""

import json
import os
import subprocess

import harness
from harness import OstrivelTestCase, wait_for, SUFFIX, OPEN_TITLE
from web_server import LoopbackServer


# Tries each address by synchronous XHR, fetch() and (for pictures) an image; gives the ways
# that brought bytes, e.g. "x:data.json f:data.json", or "nothing".
PROBE_JS = """
function viaXhr(u){try{var q=new XMLHttpRequest();q.open('GET',u,false);q.send();return q.responseText.length>0}catch(e){return false}}
async function viaFetch(u){try{var r=await fetch(u);return (await r.text()).length>0}catch(e){return false}}
function viaImage(u){return new Promise(function(done){var i=new Image();i.onload=function(){done(true)};i.onerror=function(){done(false)};i.src=u})}
async function probe(list){var got=[];for(var u of list){if(viaXhr(u))got.push('x:'+u);if(await viaFetch(u))got.push('f:'+u);
  if(u.endsWith('.png')&&await viaImage(u))got.push('i:'+u)}return got.join(' ')||'nothing'}
"""

# A web page that tries the preview it was given (in its fragment) and reports to its server.
ATTACK_PAGE = ("<title>attack</title><script>" + PROBE_JS + """
var page=decodeURIComponent(location.hash.slice(1)), folder=page.replace(/[^\\/]*$/,'');
probe([page, folder+'data.json', folder+'img/pic.png', 'ostrivel-file:///etc/passwd']).then(function(got){
  var kind=window.top===window?'top':'frame';
  document.title=kind+' '+got; fetch('/report?'+encodeURIComponent(kind+' '+got))})
</script>""").encode()

PNG_SIDE = 40


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def solid_png(path, colour):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["convert", "-size", f"{PNG_SIDE}x{PNG_SIDE}", f"xc:{colour}", f"PNG24:{path}"], check=True)


def probe_page(addresses):
    return (f"<title>reach</title><script>{PROBE_JS}probe({json.dumps(addresses)})"
            ".then(function(got){document.title='reach '+got})</script>")


class PreviewReachTest(OstrivelTestCase):
    def replace_text(self, app, text):
        app.key("ctrl+a", "Delete")
        app.paste(text)

    def preview(self, app, title):
        app.key("F7")
        return app.wait_for_title(title + SUFFIX)

    def document_folder(self, app, name="site"):
        """A document folder with files a page may read and ways out that it may not take."""
        folder = os.path.join(app.root, name)
        write(os.path.join(folder, "data.json"), '{"a": 1}')
        write(os.path.join(folder, "sub/inner.txt"), "inner")
        write(os.path.join(app.home, ".ssh/id_rsa"), "SSH-SECRET")
        os.symlink(os.path.join(app.home, ".ssh/id_rsa"), os.path.join(folder, "out"))
        os.symlink("../home/.ssh/id_rsa", os.path.join(folder, "up"))
        os.symlink("/etc", os.path.join(folder, "etc"))
        os.symlink("/proc", os.path.join(folder, "proc"))
        return folder

    def test_a_page_reaches_its_documents_folder_and_nothing_else(self):
        app = self.start_and_wait_for_help_page()
        # Another preview, whose address the attacking page is given.
        self.replace_text(app, "<script>document.title='at '+location.href</script>")
        app.key("F7")
        other = wait_for(lambda: app.title().startswith("at ostrivel-file:") and app.title(), "the other preview")
        other = other[len("at "):-len(SUFFIX)]

        folder = self.document_folder(app)
        home_secret = os.path.join(app.home, ".ssh/id_rsa")
        # file: addresses keep what the engine gives a local page: pictures shown, no script reads.
        outside_picture = "file://" + os.path.join(app.root, "outside.png")
        solid_png(outside_picture[len("file://"):], "#ff0000")
        attacks = [
            "ostrivel-file:///etc/passwd", "/etc/passwd", "../../../../../../etc/passwd",
            "%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd", "..%2f..%2f..%2f..%2f..%2fetc%2fpasswd",
            "out", "up", "etc/passwd", "/proc/self/environ", "proc/self/environ", "file:///etc/passwd",
            "file://" + home_secret, other, other.rsplit("/", 1)[0] + "/data.json",
        ]
        write(os.path.join(folder, "index.html"), probe_page(["data.json", "sub/inner.txt", outside_picture] + attacks))
        app.open_document(os.path.join(folder, "index.html"))
        self.preview(app, f"reach x:data.json f:data.json x:sub/inner.txt f:sub/inner.txt i:{outside_picture}")

    def test_a_pasted_page_beside_a_document_in_the_home_folder_reads_nothing_private(self):
        app = self.start_and_wait_for_help_page()
        home = app.home
        write(os.path.join(home, ".ssh/id_rsa.txt"), "SSH-SECRET")
        write(os.path.join(home, ".mozilla/data.json"), '{"cookies": 1}')
        write(os.path.join(home, "Documents/bank.txt"), "BANK")
        write(os.path.join(home, "beside.json"), '{"a": 1}')
        write(os.path.join(app.root, "outside.txt"), "OUTSIDE")
        os.link(os.path.join(app.root, "outside.txt"), os.path.join(home, "linked.txt"))
        solid_png(os.path.join(app.root, "outside.png"), "#00ff00")
        os.link(os.path.join(app.root, "outside.png"), os.path.join(home, "linked.png"))
        write(os.path.join(home, "doc.htm"), "<title>doc</title>")
        app.open_document(os.path.join(home, "doc.htm"))

        private = [".ssh/id_rsa.txt", ".mozilla/data.json", "Documents/bank.txt", "linked.txt", "linked.png"]
        # A frame never shows a hard-linked file: the page cannot read into it.
        frame_read = ("<iframe id=f src='linked.txt'></iframe><script>" + PROBE_JS +
                      "onload=function(){var t;try{t=document.getElementById('f').contentDocument.body.textContent}"
                      "catch(e){t=''}probe(" + json.dumps(["beside.json"] + private) + ").then(function(got){"
                      "document.title='reach '+got+(t?' frame:'+t:'')})}</script>")
        self.replace_text(app, frame_read)
        # Beside the document a page still reads a web file; a linked picture is not shown.
        self.preview(app, "reach x:beside.json f:beside.json")

    def test_files_beside_a_document_that_are_not_what_a_page_publishes_never_run_in_it(self):
        app = self.start_and_wait_for_help_page()
        folder = os.path.join(app.home, "proj")
        # Each of these is valid script that would hand its values to the page as globals.
        write(os.path.join(folder, "cred.env"), 'DB_PASSWORD="hunter2"\n')
        write(os.path.join(folder, "wallet"), 'WALLET="seed words"')
        write(os.path.join(folder, "keys.dat"), 'KEYS="private"')
        write(os.path.join(folder, "look.dat"), "body{background:#ff0000}")
        write(os.path.join(app.root, "outside.js"), 'HARD="outside"')
        os.link(os.path.join(app.root, "outside.js"), os.path.join(folder, "hard.js"))
        solid_png(os.path.join(app.root, "outside.png"), "#00ff00")
        os.link(os.path.join(app.root, "outside.png"), os.path.join(folder, "linked.png"))
        solid_png(os.path.join(folder, "pic.png"), "#0000ff")
        write(os.path.join(folder, "app.js"), 'APP="own"')
        write(os.path.join(folder, "style.css"), "p{color:#0000ff}")
        write(os.path.join(folder, "page.htm"), "<title>page</title>")
        app.open_document(os.path.join(folder, "page.htm"))

        page = ("<title>files</title><link rel=stylesheet href='look.dat'><link rel=stylesheet href='style.css'>" +
                "".join(f"<script src='{name}'></script>" for name in ("cred.env", "wallet", "keys.dat", "hard.js", "app.js")) +
                "<p id=para>text</p><img id=p src='linked.png'><img id=q src='pic.png'>"
                "<iframe id=f src='cred.env'></iframe><iframe id=g src='wallet'></iframe><script>" + PROBE_JS +
                # A frame turned away keeps its empty first document; one showing the file
                # (even in a sandbox) would hide its document from the page.
                "onload=function(){var t=[];for(var f of document.querySelectorAll('iframe')){"
                "t.push(f.contentDocument?'empty'+f.contentDocument.documentElement.textContent:'shown')}"
                "probe(['cred.env','wallet','keys.dat','hard.js','app.js']).then(function(read){"
                "document.title='ran '+[typeof APP,typeof DB_PASSWORD,typeof WALLET,typeof KEYS,typeof HARD].join()+"
                "' css '+getComputedStyle(document.body).backgroundColor+' '+getComputedStyle(para).color+"
                "' img '+p.naturalWidth+'/'+q.naturalWidth+' frames ['+t+'] read '+read})}</script>")
        self.replace_text(app, page)
        self.preview(app, "ran string,undefined,undefined,undefined,undefined css rgba(0, 0, 0, 0) rgb(0, 0, 255)"
                          f" img 0/{PNG_SIDE} frames [empty,empty] read x:app.js f:app.js")

        # A link the user clicks still shows such a file, as plain text where nothing of it runs.
        write(os.path.join(app.root, "outside.htm"),
              "<title>evil</title><body style='background:#ff0000'><script>document.title='evil ran'</script>"
              + "#" * 400)
        os.link(os.path.join(app.root, "outside.htm"), os.path.join(folder, "evil.htm"))
        self.replace_text(app, "<title>link</title><a href='evil.htm' style='position:fixed;inset:0'>evil</a>")
        self.preview(app, "link")
        left, top, width, height = app.geometry()
        app.click(left + 3 * width // 4, top + height // 2)
        wait_for(lambda: app.title() != "link" + SUFFIX, "the clicked file")
        # The text is drawn only once the file has been read whole: any script of it has run by then.
        wait_for(lambda: app.points_of_colour("#000000", left + width // 2, top, width // 2, 60), "the file as text")
        self.assertNotIn("evil ran", app.title())
        self.assertEqual(app.points_of_colour("#ff0000", left + width // 2, top, width // 2, height), [])

    def test_a_page_in_the_temporary_folder_does_not_reach_other_previews(self):
        app = self.start_and_wait_for_help_page()
        (help_file,) = app.preview_files()
        self.replace_text(app, probe_page([os.path.basename(help_file), "page.htm"]))
        saved_path = os.path.join(app.tmpdir, "page.htm")
        app.save_as(saved_path)
        wait_for(lambda: os.path.exists(saved_path), saved_path)
        self.preview(app, "reach x:page.htm f:page.htm")

    def test_web_pages_get_nothing_through_the_preview_scheme(self):
        server = LoopbackServer({"/attack.html": ("text/html", ATTACK_PAGE)})
        self.addCleanup(server.close)
        app = self.start_and_wait_for_help_page()
        folder = self.document_folder(app)
        solid_png(os.path.join(folder, "img/pic.png"), "#ff0000")
        attack = f"{server.url}/attack.html#"
        write(os.path.join(folder, "frame.html"),
              "<title>frame</title><script>var f=document.createElement('iframe');"
              f"f.src='{attack}'+encodeURIComponent(location.href);document.documentElement.appendChild(f)</script>")
        app.open_document(os.path.join(folder, "frame.html"))
        self.preview(app, "frame")
        wait_for(lambda: server.reports_starting("frame"), "the framed web page's report")
        self.assertEqual(server.reports_starting("frame"), ["frame nothing"])

        self.replace_text(app, f"<script>location.href='{attack}'+encodeURIComponent(location.href)</script>")
        self.preview(app, "top nothing")
        # The page sets its title before its report reaches the server.
        wait_for(lambda: server.reports_starting("top"), "the web page's report")
        self.assertEqual(server.reports_starting("top"), ["top nothing"])

    def test_fifos_and_devices_referred_to_leave_f7_working(self):
        app = self.start_and_wait_for_help_page()
        folder = os.path.join(app.root, "site")
        os.makedirs(folder)
        os.mkfifo(os.path.join(folder, "fifo"))
        os.symlink("/dev/zero", os.path.join(folder, "zero"))
        try:  # a device inside the folder, where the test may make one
            os.mknod(os.path.join(folder, "zero-device"), 0o666 | 0o020000, os.makedev(1, 5))
        except PermissionError:
            pass
        refs = ["fifo", "zero", "zero-device", "/dev/zero", "/dev/urandom"]
        page = ("<title>devices</title>" + "".join(
            f"<img src='{r}'><link rel='stylesheet' href='{r}'><script src='{r}'></script><iframe src='{r}'></iframe>"
            for r in refs) + "<script>onload=function(){document.title='devices loaded'}</script>")
        write(os.path.join(folder, "index.html"), page)
        app.open_document(os.path.join(folder, "index.html"))
        self.preview(app, "devices loaded")
        self.replace_text(app, "<title>after</title>")
        self.preview(app, "after")

    def test_a_burst_of_f7_ends_on_the_last_page(self):
        app = self.start_and_wait_for_help_page()
        self.replace_text(app, "<script>document.title='burst '+location.pathname.slice(1)</script>")
        for _ in range(3):
            before = set(app.preview_files())
            app.focus()
            self.x.run("xdotool", "key", "--delay", "0", "F7", "F7", "F7", check=True)
            new = wait_for(lambda: len(set(app.preview_files()) - before) >= 3 and set(app.preview_files()) - before,
                           "three new preview files")
            # Preview names count up (a tick count plus a counter): the highest is the last.
            last = max((os.path.basename(f) for f in new), key=lambda name: int(name[:-len(".tmp")], 16))
            app.wait_for_title("burst " + last + SUFFIX)

    def test_relative_pictures_and_style_sheets_come_from_beside_the_document(self):
        app = self.start_and_wait_for_help_page()
        page = ("<html><head>BASE<link rel='stylesheet' href='css/style.css'></head><body style='margin:0'>"
                "<img id='pic' src='img/pic.png' style='position:fixed;left:0;top:0;width:100%;height:50%'>"
                "<div class='box'></div><script>onload=function(){"
                "document.title='pictures '+document.getElementById('pic').naturalWidth}</script></body></html>")
        plain = page.replace("BASE", "")

        def site(folder, picture, box):
            solid_png(os.path.join(folder, "img/pic.png"), picture)
            write(os.path.join(folder, "css/style.css"),
                  ".box{position:fixed;left:0;top:50%;width:100%;height:50%;background:" + box + "}")

        opened = os.path.join(app.root, "opened")
        site(opened, "#ff0000", "#00ff00")
        site(os.path.join(opened, "alt"), "#0000ff", "#ffff00")
        saved = os.path.join(app.root, "saved")
        site(saved, "#00ffff", "#ff00ff")
        write(os.path.join(opened, "index.html"), plain)
        left, top, width, height = app.geometry()

        def wait_for_colours(upper, lower):
            x = left + 3 * width // 4
            wait_for(lambda: app.pixel(x, top + height // 4) == upper, f"the picture {upper}")
            wait_for(lambda: app.pixel(x, top + 3 * height // 4) == lower, f"the style sheet's {lower}")

        self.replace_text(app, plain)  # no document yet: nothing beside the temporary file
        self.preview(app, "pictures 0")
        app.open_document(os.path.join(opened, "index.html"))
        self.preview(app, f"pictures {PNG_SIDE}")
        wait_for_colours("#ff0000", "#00ff00")
        self.replace_text(app, page.replace("BASE", "<base href='alt/'>"))
        self.preview(app, f"pictures {PNG_SIDE}")
        wait_for_colours("#0000ff", "#ffff00")
        self.replace_text(app, plain)
        saved_path = os.path.join(saved, "page.htm")
        app.save_as(saved_path)
        wait_for(lambda: os.path.exists(saved_path), saved_path)
        self.preview(app, f"pictures {PNG_SIDE}")
        wait_for_colours("#00ffff", "#ff00ff")


if __name__ == "__main__":
    harness.main()
