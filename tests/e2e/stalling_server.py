"""Loopback server whose one file never finishes arriving: HEAD announces
8 MiB, GET sends the first 256 KiB at once and then nothing more until the
client goes away. Prints "port <n>" once it listens on 127.0.0.1.
"""
import http.server
import sys
import time

SIZE = 8 * 1024 * 1024
FIRST = 256 * 1024


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_head(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/vnd.android.package-archive")
        self.send_header("Content-Length", str(SIZE))
        self.send_header("Accept-Ranges", "none")
        self.end_headers()

    def do_HEAD(self):
        self.send_head()

    def do_GET(self):
        self.send_head()
        try:
            self.wfile.write(b"\x5a" * FIRST)
            self.wfile.flush()
            time.sleep(600)
        except OSError:
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("port", server.server_address[1], flush=True)
server.serve_forever()
