"""Who may call which command: window labels x page origins, every cell called from a real page
in a real window of the shell.

Window main opens the other four windows on the platform host; then every window walks the
web origins one page at a time (each page navigates to the next), and ends on the embedded
page of the application-asset scheme. No page of the shell's own can run a script of ours
there, so the test evaluates the same probe in those documents through WebKit's remote
inspector (an environment variable of WebKit, given to this run only).

Granted exactly where the tables say: labels main, private-*, velun-battle-* on the platform
origin, the second service host, any host under the platform domain and the embedded page.
A refused call reaches no handler: tts_speak runs the spd-say stand-in only for granted cells.
"""

import base64
import json
import os
import re
import socket
import struct
import urllib.request

LABELS = ["main", "private-x", "velun-battle-", "velun-game", "Main"]
WEB_ORIGINS = ["https://www.velun.ir", "https://accounts.velun.ir", "https://cdn.velun.ir",
               "https://velun.ir", "http://www.velun.ir", "https://evil.example"]
LOCAL = "app://localhost"
GRANTED_LABELS = {"main", "private-x", "velun-battle-"}
GRANTED_ORIGINS = {"https://www.velun.ir", "https://accounts.velun.ir", "https://cdn.velun.ir", LOCAL}
TITLES = {"main": "Calendar"}  # further windows have the default title
DEFAULT_TITLE = "\u0648\u0644\u0646"
INSPECTOR = ("127.0.0.1", 9333)

# One cell: the page asks for each command and reports what it got, with the label the test
# gave it (a page cannot know its window's label when it may not ask).
PROBE = r"""
async function call(name, args) {
  try { return {ok: await window.__SHELL__.core.invoke(name, args === undefined ? {} : args)}; }
  catch (e) { return {err: e}; }
}
async function probe(label, reportUrl) {
  const cell = label + ' ' + location.origin;
  const out = {
    speak: await call('tts_speak', {text: 'cell ' + cell}),
    version: await call('app.version'),
    title: await call('window.title'),
    devtools: await call('quvo_devtools'),
    tray: await call('tray.create'),
    set_size: await call('window.set_size', {width: 500, height: 500}),
  };
  await fetch(reportUrl, {method: 'POST', headers: {'Content-Type': 'text/plain'},
      body: JSON.stringify({kind: 'cell', label, origin: location.origin, href: location.href, out})});
}
"""

STEP_PAGE = """<!doctype html><meta charset="utf-8"><title>access step</title><script>%s
const ORIGINS = %s;
(async function () {
  const q = new URLSearchParams(location.search);
  const label = q.get('label'), step = Number(q.get('step'));
  await probe(label, '/__report');
  const next = step + 1 < ORIGINS.length
      ? ORIGINS[step + 1] + '/e2e/access?label=' + encodeURIComponent(label) + '&step=' + (step + 1)
      : 'app://localhost/index.html#' + label;
  location.href = next;
})();
</script>""" % (PROBE, json.dumps(WEB_ORIGINS))

START_PAGE = """<!doctype html><meta charset="utf-8"><title>access start</title><script>
(async function () {
  const out = {};
  for (const label of %s) {
    out[label] = await window.__SHELL__.core.invoke('velun_open_window',
        {url: 'https://www.velun.ir/e2e/access?step=0&label=' + encodeURIComponent(label), label})
      .then(v => ({ok: v}), e => ({err: e}));
  }
  await fetch('/__report', {method: 'POST', body: JSON.stringify({kind: 'opened', out})});
  location.href = '/e2e/access?step=0&label=main';
})();
</script>""" % json.dumps([l for l in LABELS if l != "main"])


def expected_cell(label, origin):
    granted = label in GRANTED_LABELS and origin in GRANTED_ORIGINS

    def refused(cmd):
        return {"err": f"command {cmd} not allowed for window `{label}` on {origin}"}

    if not granted:
        return {k: refused(c) for k, c in [("speak", "tts_speak"), ("version", "app.version"),
                                           ("title", "window.title"), ("devtools", "quvo_devtools"),
                                           ("tray", "tray.create"), ("set_size", "window.set_size")]}
    return {"speak": {"ok": None}, "version": {"ok": "1.0.0"},
            "title": {"ok": TITLES.get(label, DEFAULT_TITLE)},
            "devtools": {"err": "Command quvo_devtools not found"},
            "tray": {"err": "Command tray.create not found"},
            "set_size": refused("window.set_size")}


class WebSocket:
    """Just enough of RFC 6455 for the inspector: text frames, client-masked."""

    def __init__(self, host, port, path):
        self.sock = socket.create_connection((host, port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: {host}:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self.buf += self._recv()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        assert b" 101 " in head.split(b"\r\n")[0], head

    def _recv(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("inspector closed the connection")
        return chunk

    def _take(self, n):
        while len(self.buf) < n:
            self.buf += self._recv()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def send(self, text):
        data = text.encode()
        n = len(data)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536 else
                                bytes([0x80 | 127]) + struct.pack(">Q", n))
        mask = os.urandom(4)
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def recv(self):
        message = b""
        while True:
            b0, b1 = self._take(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._take(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._take(8))[0]
            payload = self._take(n)
            if b0 & 0x0F == 8:
                raise EOFError("inspector closed the connection")
            if b0 & 0x0F in (9, 10):
                continue
            message += payload
            if b0 & 0x80:
                return json.loads(message)

    def close(self):
        self.sock.close()


def inspector_targets():
    """{page address: socket path} of the web views the inspector lists."""
    host, port = INSPECTOR
    with urllib.request.urlopen(f"http://{host}:{port}/", timeout=10) as r:
        html = r.read().decode()
    return dict(re.findall(r'class="targeturl">([^<]*)</div>.*?(/socket/\d+/\d+/WebPage)', html))


def evaluate(socket_path, expression):
    """Runs expression in the page's own script world, as the page's scripts run."""
    ws = WebSocket(*INSPECTOR, socket_path)
    try:
        target = None
        while target is None:
            m = ws.recv()
            if m.get("method") == "Target.targetCreated":
                target = m["params"]["targetInfo"]["targetId"]
        inner = {"id": 1, "method": "Runtime.evaluate", "params": {"expression": expression}}
        ws.send(json.dumps({"id": 1, "method": "Target.sendMessageToTarget",
                            "params": {"targetId": target, "message": json.dumps(inner)}}))
        while True:
            m = ws.recv()
            if m.get("method") == "Target.dispatchMessageFromTarget":
                answer = json.loads(m["params"]["message"])
                assert not answer.get("result", {}).get("wasThrown"), answer
                return answer
    finally:
        ws.close()


def run(ctx):
    ctx.platform.page("/app/calendar", START_PAGE)
    ctx.platform.page("/e2e/access", STEP_PAGE)
    shell = ctx.start_shell(env={"WEBKIT_INSPECTOR_HTTP_SERVER": "%s:%d" % INSPECTOR})
    opened = ctx.platform.wait_report(lambda r: r.get("kind") == "opened", timeout=40)["out"]
    assert opened == {l: {"ok": None} for l in LABELS if l != "main"}, opened

    # Every window reaches the embedded page once it has walked the web origins.
    wanted = {f"{LOCAL}/index.html#{label}" for label in LABELS}
    targets = ctx.wait_until(lambda: (lambda t: t if wanted <= set(t) else None)(inspector_targets()),
                             timeout=90, interval=0.5, message="every window on the embedded page")
    report_url = "https://www.velun.ir/__report"
    for label in LABELS:
        evaluate(targets[f"{LOCAL}/index.html#{label}"],
                 PROBE + f"probe({json.dumps(label)}, {json.dumps(report_url)}); true")
    ctx.wait_until(lambda: len(ctx.platform.reports(lambda r: r.get("kind") == "cell")) >= 35,
                   timeout=30, message="all 35 cells")

    cells = {}
    for r in ctx.platform.reports(lambda r: r.get("kind") == "cell"):
        key = (r["label"], r["origin"])
        assert key not in cells, f"cell {key} reported twice"
        cells[key] = r["out"]
    for label in LABELS:
        for origin in WEB_ORIGINS + [LOCAL]:
            got = cells.get((label, origin))
            assert got == expected_cell(label, origin), (label, origin, got)

    # Only granted cells reached the speech command, each exactly once.
    spoken = sorted(r["argv"][-1] for r in ctx.records("spd-say") if "--" in r["argv"])
    assert spoken == sorted(f"cell {l} {o}" for l in GRANTED_LABELS for o in GRANTED_ORIGINS), spoken
    shell.stop()
