"""A web server on loopback for one test: serves the pages it is given and records what pages
report to /report. Started on a free port in a thread of the test's own process."""

import http.server
import threading
import urllib.parse


class LoopbackServer:
    def __init__(self, pages):
        """pages: path ("/attack.html") -> (content type, bytes)."""
        self.pages = dict(pages)
        self.reports = []
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path, _, query = self.path.partition("?")
                if path == "/report":
                    with server.lock:
                        server.reports.append(urllib.parse.unquote(query))
                    self.answer(204, "text/plain", b"")
                elif path in server.pages:
                    self.answer(200, *server.pages[path])
                else:
                    self.answer(404, "text/plain", b"")

            def answer(self, status, content_type, body):
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def reports_starting(self, prefix):
        with self.lock:
            return [r for r in self.reports if r.startswith(prefix)]

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=30)
