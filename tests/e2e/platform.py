#!/usr/bin/env python3
"""Local stand-in for the Velun web platform, used by the end-to-end harness.

Serves every host name on HTTPS (443) and plain HTTP (80). Answers come from,
in this order: scripted routes, installed pages, static files under pages/.
Every non-control request is recorded so tests can assert on what the shell
sent. The control API lives under /__control on every host.
"""

import argparse
import base64
import json
import mimetypes
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CONTROL_PREFIX = "/__control"


class State:
    """Routes, installed pages, records and reports, shared by all threads."""

    def __init__(self, pages_dir):
        self.pages_dir = os.path.realpath(pages_dir)
        self.lock = threading.Lock()
        self.conn_serial = 0
        self.reset()

    def reset(self):
        with self.lock:
            self.once_routes = []
            self.routes = []
            self.pages = {}
            self.requests = []
            self.reports = []

    def next_conn(self):
        with self.lock:
            self.conn_serial += 1
            return self.conn_serial

    def add_route(self, spec):
        route = {
            "method": str(spec.get("method", "*")).upper(),
            "path": spec["path"],
            "host": spec.get("host"),
            "status": int(spec.get("status", 200)),
            "headers": spec.get("headers") or {},
            "body": spec.get("body", ""),
            "body_b64": spec.get("body_b64"),
            "delay_ms": float(spec.get("delay_ms", 0)),
            "drop": bool(spec.get("drop", False)),
            # Body sent in 64 KiB pieces with this pause between them (a slow download).
            "trickle_ms": float(spec.get("trickle_ms", 0)),
        }
        if route["body_b64"]:
            route["payload"] = base64.b64decode(route["body_b64"])  # decoded once, not per request
        with self.lock:
            (self.once_routes if spec.get("once") else self.routes).append(route)

    def take_route(self, method, host, path):
        def matches(r):
            return (r["method"] in ("*", method) and r["path"] == path
                    and (r["host"] is None or r["host"] == host))

        with self.lock:
            for i, r in enumerate(self.once_routes):
                if matches(r):
                    return self.once_routes.pop(i)
            # The newest persistent route wins, so a scenario can override.
            for r in reversed(self.routes):
                if matches(r):
                    return r
        return None

    def add_page(self, spec):
        key = (spec.get("host"), spec["path"])
        with self.lock:
            self.pages[key] = (spec.get("content_type", "text/html; charset=utf-8"),
                               spec.get("body", "").encode("utf-8"))

    def find_page(self, host, path):
        with self.lock:
            return self.pages.get((host, path)) or self.pages.get((None, path))

    def static_file(self, path):
        rel = urllib.parse.unquote(path).lstrip("/")
        candidates = ["index.html"] if rel == "" else [rel, rel + ".html", rel + "/index.html"]
        for c in candidates:
            full = os.path.realpath(os.path.join(self.pages_dir, c))
            if not full.startswith(self.pages_dir + os.sep):
                continue
            if os.path.isfile(full):
                ctype = mimetypes.guess_type(full)[0] or "application/octet-stream"
                if ctype.startswith("text/") or ctype in ("application/javascript", "application/json"):
                    ctype += "; charset=utf-8"
                with open(full, "rb") as f:
                    return ctype, f.read()
        return None


def body_fields(raw):
    try:
        return {"body": raw.decode("utf-8")}
    except UnicodeDecodeError:
        return {"body": None, "body_b64": base64.b64encode(raw).decode("ascii")}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive, as a real server
    server_version = "VelunTestPlatform/1"
    state = None  # set by main()
    scheme = "https"

    def log_message(self, fmt, *args):
        pass  # we log our own one line per request

    def setup(self):
        super().setup()
        self.conn_id = self.server.state.next_conn()

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline().strip():
                        pass
                    break
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
            return b"".join(chunks)
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _send(self, status, headers, body, trickle_ms=0):
        self.send_response(status)
        names = {k.lower() for k in headers}
        for k, v in headers.items():
            for item in (v if isinstance(v, list) else [v]):
                self.send_header(k, str(item))
        if "cache-control" not in names:
            self.send_header("Cache-Control", "no-store")
        if "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and trickle_ms:
            for at in range(0, len(body), 65536):
                if at:
                    # Between pieces only: a pause after the last would hold the connection,
                    # and delay the next request on it, after the answer is whole.
                    time.sleep(trickle_ms / 1000.0)
                self.wfile.write(body[at:at + 65536])
                self.wfile.flush()
        elif self.command != "HEAD":
            self.wfile.write(body)
        self.wfile.flush()

    def _json(self, status, value):
        self._send(status, {"Content-Type": "application/json"},
                   json.dumps(value).encode("utf-8"))

    def _handle(self):
        t_start = time.monotonic()
        st = self.server.state
        body = self._read_body()
        split = urllib.parse.urlsplit(self.path)
        path, query = split.path, split.query
        host_header = self.headers.get("Host", "")
        host = host_header.rsplit(":", 1)[0] if not host_header.startswith("[") else host_header
        host = host.lower()

        if path == CONTROL_PREFIX or path.startswith(CONTROL_PREFIX + "/"):
            return self._control(path[len(CONTROL_PREFIX):], body)

        rec = {
            "method": self.command, "scheme": self.scheme, "host": host, "path": path,
            "query": query, "headers": {k.lower(): v for k, v in self.headers.items()},
            **body_fields(body), "t_start": t_start, "t_end": None, "conn": self.conn_id,
            "status": None,
        }
        with st.lock:
            st.requests.append(rec)

        status, dropped = self._answer(st, host, path, body)
        rec["status"] = status
        rec["dropped"] = dropped
        rec["t_end"] = time.monotonic()
        print(f"{self.scheme} {self.command} {host}{self.path} -> "
              f"{'dropped' if dropped else status}", flush=True)

    def _answer(self, st, host, path, body):
        """Writes the answer; returns (status, dropped)."""
        if path == "/__report":
            if self.command == "OPTIONS":
                self._send(204, {"Access-Control-Allow-Origin": "*",
                                 "Access-Control-Allow-Methods": "POST",
                                 "Access-Control-Allow-Headers": "*"}, b"")
                return 204, False
            try:
                report = json.loads(body.decode("utf-8")) if body else None
            except (UnicodeDecodeError, ValueError):
                report = {"unparsed": body.decode("utf-8", "replace")}
            with st.lock:
                st.reports.append(report)
            print("REPORT " + json.dumps(report), flush=True)
            self._send(204, {"Access-Control-Allow-Origin": "*"}, b"")
            return 204, False

        route = st.take_route(self.command, host, path)
        if route:
            if route["delay_ms"]:
                time.sleep(route["delay_ms"] / 1000.0)
            if route["drop"]:
                self.close_connection = True
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                return None, True
            payload = route["payload"] if route["body_b64"] else route["body"].encode("utf-8")
            self._send(route["status"], route["headers"], payload, route["trickle_ms"])
            return route["status"], False

        if self.command in ("GET", "HEAD"):
            found = st.find_page(host, path) or st.static_file(path)
            if found:
                self._send(200, {"Content-Type": found[0]}, found[1])
                return 200, False
        self._send(404, {"Content-Type": "text/plain"}, b"not found\n")
        return 404, False

    def _control(self, sub, body):
        st = self.server.state
        try:
            arg = json.loads(body.decode("utf-8")) if body else {}
        except ValueError as e:
            return self._json(400, {"error": f"bad JSON: {e}"})
        if sub == "/ping":
            return self._json(200, {"ok": True, "scheme": self.scheme})
        if sub == "/reset" and self.command == "POST":
            st.reset()
            return self._json(200, {"ok": True})
        if sub == "/route" and self.command == "POST":
            if "path" not in arg:
                return self._json(400, {"error": "route needs a path"})
            st.add_route(arg)
            return self._json(200, {"ok": True})
        if sub == "/page" and self.command == "POST":
            if "path" not in arg:
                return self._json(400, {"error": "page needs a path"})
            st.add_page(arg)
            return self._json(200, {"ok": True})
        if sub == "/requests" and self.command == "GET":
            with st.lock:
                snapshot = [dict(r) for r in st.requests]
            return self._json(200, snapshot)
        if sub == "/reports" and self.command == "GET":
            with st.lock:
                snapshot = list(st.reports)
            return self._json(200, snapshot)
        return self._json(404, {"error": f"unknown control {self.command} {sub}"})

    def _guarded(self):
        try:
            self._handle()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = _guarded


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 128

    def __init__(self, addr, handler, state, tls=None):
        self.state = state
        self.tls = tls
        super().__init__(addr, handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs in the connection's own thread so that a slow
        # or broken client never stalls the accept loop.
        if self.tls is not None:
            request.settimeout(30)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                print(f"TLS handshake failed from {client_address}: {e}", flush=True)
                return
            request.settimeout(None)
        self.RequestHandlerClass(request, client_address, self)

    def handle_error(self, request, client_address):
        print(f"error serving {client_address}: {sys.exc_info()[1]!r}", flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--pages", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages"))
    ap.add_argument("--bind", default="0.0.0.0")
    ap.add_argument("--https-port", type=int, default=443)
    ap.add_argument("--http-port", type=int, default=80)
    ap.add_argument("--ready-file")
    a = ap.parse_args()

    state = State(a.pages)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(a.cert, a.key)
    tls.set_alpn_protocols(["http/1.1"])

    class HttpsHandler(Handler):
        scheme = "https"

    class HttpHandler(Handler):
        scheme = "http"

    servers = [Server((a.bind, a.https_port), HttpsHandler, state, tls),
               Server((a.bind, a.http_port), HttpHandler, state)]
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print(f"platform listening on {a.bind}:{a.https_port} (https) and :{a.http_port} (http)", flush=True)
    if a.ready_file:
        with open(a.ready_file, "w") as f:
            f.write(str(os.getpid()))
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
