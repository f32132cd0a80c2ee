"""velun_open_window and velun_open_app_window from window main, checked on the real windows and
processes: the address check (nothing a page sends opens a window on another host), labels
(filtered, and an existing label brings its window back unchanged), titles, the size limits,
what a further window's page gets, and a second process of the shell on the serialised address.

The shell runs on a start address of its own (same host, another query), so that a further
window's __VL_PANEL_URL shows the compiled-in address and not this run's."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, "pages", "driver"))
from driver import DRIVEN_PAGE, Driver  # noqa: E402

COMPILED_IN = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18"
RUN_START = "https://www.velun.ir/app/calendar?e2e=open"
BLANK = "https://www.velun.ir/e2e/blank"
DEFAULT_TITLE = "\u0648\u0644\u0646"
FOREIGN = "velun_open_window: foreign host refused"


def titles(ctx):
    return sorted(w.title for w in ctx.windows())


def wait_title(ctx, title, pred=lambda w: True, timeout=15):
    return ctx.wait_window(lambda w: w.title == title and pred(w), timeout=timeout)


def run(ctx):
    ctx.platform.page("/app/calendar", DRIVEN_PAGE)
    ctx.platform.page("/e2e/driven", DRIVEN_PAGE)
    ctx.platform.page("/e2e/blank", "<!doctype html><title>blank</title>")
    ctx.platform.page("/e2e/second", "<!doctype html><title>second</title><script>fetch('/__report', {method: 'POST', "
                                     "body: JSON.stringify({kind: 'second', href: location.href})})</script>")
    shell = ctx.start_shell(args=[RUN_START])
    main = Driver(ctx, "main")
    assert main.ready["globals"]["panel"] == RUN_START, main.ready

    def open_window(**args):
        return main.call("velun_open_window", args)

    # Refused before anything else: no window appears.
    refused = [
        ("http://www.velun.ir/x", FOREIGN), ("https://evil.example/", FOREIGN), ("https://cdn.velun.ir/", FOREIGN),
        ("https://velun.ir/", FOREIGN), ("https://www.velun.ir.evil.example/", FOREIGN),
        ("https://www.velun.ir@evil.example/", FOREIGN), ("app://localhost/index.html", FOREIGN),
        ("javascript:alert(1)", FOREIGN), ("file:///etc/passwd", FOREIGN), ("data:text/html,x", FOREIGN),
        ("not an address", "velun_open_window: bad address"), ("", "velun_open_window: bad address"),
        ("https://", "velun_open_window: bad address"),
    ]
    for url, text in refused:
        assert open_window(url=url, label="private-r") == {"err": text}, url
    args_errors = [
        ({}, "invalid args `url` for command `velun_open_window`: command velun_open_window missing required key url"),
        ({"url": 5}, "invalid args `url` for command `velun_open_window`: invalid type: integer `5`, expected a string"),
        ({"url": BLANK, "label": ["x"]},
         "invalid args `label` for command `velun_open_window`: invalid type: sequence, expected a string"),
        ({"url": BLANK, "width": "800"},
         "invalid args `width` for command `velun_open_window`: invalid type: string \"800\", expected f64"),
    ]
    for args, text in args_errors:
        assert open_window(**args) == {"err": text}, args
    assert titles(ctx) == ["Calendar"], titles(ctx)

    # A window on the platform host, written in capitals: the parser's serialisation is loaded.
    assert open_window(url="HTTPS://WWW.VELUN.IR/e2e/driven?driver=caps#x", label="private-caps",
                       title="caps") == {"ok": None}
    caps = Driver(ctx, "caps")
    assert caps.ready["href"] == "https://www.velun.ir/e2e/driven?driver=caps#x", caps.ready
    # Its own boot globals: the compiled-in address, no boot language; the shell's script is there.
    assert caps.ready["globals"] == {"panel": COMPILED_IN, "boot": "undefined", "desktop": True, "api": "object"}
    w = wait_title(ctx, "caps", lambda w: (w.w, w.h) == (1280, 800))
    assert not w.maximized and w.decorated and w.focused, w
    assert w.icon_sizes, "a further window has the calendar icon"
    # It is not the own page, so the gate stays shut for it.
    assert caps.call("velun_gate_show") == {"err": "gate: not the application's own page"}
    # Another port of the platform host is the platform host.
    assert open_window(url="https://www.velun.ir:8443/x", label="private-port", title="port") == {"ok": None}
    wait_title(ctx, "port")

    # Labels: filtered to ASCII letters, digits, '_' and '-', at most 48; nothing left is velun-game.
    long_label = "L" * 30 + "-" * 10 + "0123456789_abc"
    cases = [("a b!c", "abc", "t-abc"), (long_label, long_label[:48], "t-long"), ("", "velun-game", "t-empty")]
    for label, filtered, title in cases:
        assert open_window(url=BLANK, label=label, title=title, width=100, height=100) == {"ok": None}, label
        wait_title(ctx, title, lambda w: (w.w, w.h) == (480, 360))
    labels = main.call("window.list")["ok"]
    assert labels == ["main", "private-caps", "private-port", "abc", long_label[:48], "velun-game"], labels

    # An existing label brings its window back, focused, without taking the new address, size or
    # title; a label of Persian letters only is velun-game, and "main" is window main.
    before = {w.title: w for w in ctx.windows()}
    for label, title in [("\u0628\u0627\u0632\u06cc", "t-empty"), ("abc", "t-abc"), ("main", "Calendar")]:
        assert open_window(url="https://www.velun.ir/elsewhere", label=label, title="changed", width=2000,
                           height=1000) == {"ok": None}, label
        wait_title(ctx, title, lambda w: w.focused)
    # The label lookup and any build are one step, done before the answer: no window was added.
    assert main.call("window.list")["ok"] == labels
    after = {w.title: w for w in ctx.windows()}
    assert sorted(after) == sorted(before), (sorted(before), sorted(after))
    for title in ("t-empty", "t-abc"):
        assert (after[title].w, after[title].h) == (before[title].w, before[title].h), title
    # Two calls with one new label at once: one window, and both are answered as opened.
    both = main.js("Promise.all([0, 1].map(() => window.__SHELL__.core.invoke('velun_open_window', "
                   "{url: '%s', label: 'private-twice', title: 'twice'}).then(v => ({ok: v}), e => ({err: e}))))" % BLANK)
    assert both == {"ok": [{"ok": None}, {"ok": None}]}, both
    assert main.call("window.list")["ok"].count("private-twice") == 1
    labels.append("private-twice")
    # An unacceptable address is refused first, also for an existing label.
    assert open_window(url="https://evil.example/", label="abc") == {"err": FOREIGN}

    # Titles: none is the product name in Persian script, empty stays empty; no size is 1280 x 800.
    assert open_window(url=BLANK, label="private-notitle") == {"ok": None}
    wait_title(ctx, DEFAULT_TITLE, lambda w: (w.w, w.h) == (1280, 800))
    assert open_window(url=BLANK, label="private-emptytitle", title="", height=100) == {"ok": None}
    wait_title(ctx, "", lambda w: (w.w, w.h) == (1280, 360) and w.wm_class)

    # A second process of the shell on the serialised address; the page's text arrives as one
    # argument, quotes and all.
    app_refused = [("not an address", "bad address"), ("https://evil.example/", "foreign host refused"),
                   ("http://www.velun.ir/", "foreign host refused"), ("https://cdn.velun.ir/", "foreign host refused")]
    for url, text in app_refused:
        assert main.call("velun_open_app_window", {"url": url}) == {"err": text}, url
    mine = {w.pid for w in ctx.windows()}
    assert mine == {shell.pid}, mine
    typed = "HTTPS://WWW.VELUN.IR/e2e/second?q=a b'\"$(x)#frag"
    serialised = "https://www.velun.ir/e2e/second?q=a%20b%27%22$(x)#frag"
    assert main.call("velun_open_app_window", {"url": typed}) == {"ok": None}
    child = ctx.wait_window(lambda w: w.pid not in (0, shell.pid) and w.title == "Calendar", timeout=30)
    assert ctx.platform.wait_report(lambda r: r.get("kind") == "second", timeout=30)["href"] == serialised
    with open(f"/proc/{child.pid}/cmdline", "rb") as f:
        argv = f.read().split(b"\0")[:-1]
    assert argv[1:] == [serialised.encode()], argv
    assert os.path.realpath(argv[0].decode()) == os.path.realpath(ctx.shell), argv
    assert child.maximized, child
    # It is let go: the first shell goes on without waiting for it; the test ends it.
    assert shell.alive()
    os.kill(child.pid, 15)
    ctx.wait_until(lambda: not any(w.pid == child.pid for w in ctx.windows()), timeout=15,
                   message="the second shell to end")
    assert shell.alive() and main.call("app.version") == {"ok": "1.0.0"}
    shell.stop()
