"""Loopback servers of the benchmarks: an HTTPS reservation registry and a plain-HTTP release
server. Both listen on 127.0.0.1 only and run on threads of the harness until stopped."""

import http.server
import os
import socket
import ssl
import threading


class _Quiet(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass


class _Registry(_Quiet):
    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        ok = (self.path == "/v1/reservations" and body.startswith(b'{"domain":')
              and self.headers.get("Authorization", "").startswith("Bearer "))
        self.server.requests += 1
        answer = b'{"status":"reserved"}' if ok else b'{"error":"bad request"}'
        self.send_response(201 if ok else 400)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)


class _Release(_Quiet):
    def do_GET(self):
        path = self.server.files.get(self.path)
        if path is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.wfile.flush()
        with open(path, "rb") as f:
            self.connection.sendfile(f)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class LoopbackServer:
    """A server on 127.0.0.1:`port` (0 picks one) serving on a thread; use as a context."""

    def __init__(self, handler, port=0, tls=None):
        self.httpd = _Server(("127.0.0.1", port), handler)
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()


def registry(cert, key):
    """The reservation registry over HTTPS: answers 201 to a well-formed reservation."""
    server = LoopbackServer(_Registry, tls=(cert, key))
    server.httpd.requests = 0
    return server


def release(port, files):
    """The release server: GET of a path in `files` (URL path -> file) sends that file."""
    server = LoopbackServer(_Release, port=port)
    server.httpd.files = files
    return server


def free_port(preferred):
    """`preferred` when nothing listens there on 127.0.0.1, else a free port from the kernel."""
    for port in (preferred, 0):
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return s.getsockname()[1]
    raise RuntimeError("no free port on 127.0.0.1")
