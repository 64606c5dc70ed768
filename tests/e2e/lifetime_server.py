"""Loopback server of the page-lifetime window tests.

/slow.bin   2 MiB of a fixed pattern, sent in small pieces over about three
            seconds, so that a page can reload while it downloads.
/small.txt  a short body, left unread by the pages that fetch it.
/remote-history.html  the remote page of the history test.
Prints "port <n>" once it listens on 127.0.0.1.
"""
import http.server
import os
import sys
import time

SLOW_SIZE = 2 * 1024 * 1024
PIECE = 32 * 1024
HERE = os.path.dirname(os.path.abspath(__file__))


def pattern(start, length):
    return bytes(((i * 7 + 3) & 0xFF) for i in range(start, start + length))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status, length, kind):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(length))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()

    def answer(self, with_body):
        if self.path == "/slow.bin":
            self.head(200, SLOW_SIZE, "application/octet-stream")
            if with_body:
                for start in range(0, SLOW_SIZE, PIECE):
                    self.wfile.write(pattern(start, PIECE))
                    self.wfile.flush()
                    time.sleep(0.05)
        elif self.path == "/small.txt":
            self.head(200, 5, "text/plain")
            if with_body:
                self.wfile.write(b"hello")
        elif self.path == "/remote-history.html":
            with open(os.path.join(HERE, "remote", "remote-history.html"), "rb") as page:
                body = page.read()
            self.head(200, len(body), "text/html; charset=utf-8")
            if with_body:
                self.wfile.write(body)
        else:
            self.head(404, 0, "text/plain")

    def do_GET(self):
        self.answer(True)

    def do_HEAD(self):
        self.answer(False)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("port", server.server_address[1], flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    sys.exit(0)
