"""No call holds the event loop for long, however large its argument: each command of the table
is called from window main with a body as large as the bridge takes (16 MiB) of the argument's
worst shape (millions of one-letter path parts, escapes that triple a payload, an address of
non-ASCII labels, base64 with a blank in every group, a command name as long, ...), and while it
runs the page keeps calling velun_app_ready, each call sent once the one before is answered; none
of them may wait longer than a generous bound. The figures are in bench/bigargs; here only the
answers are checked, and that the shell kept answering. A window title as large as that opens its
window (the window system gets its first 4 KiB) instead of ending the shell."""

from bigargkit import LIMIT, ROWS, serve

# Far above what any row takes here; path.resolve once took minutes at this size. The heaviest
# row left, an address of millions of non-ASCII labels (one IDNA library call each, several times
# slower under AddressSanitizer), takes about 6 s here and some 25 s on such a build.
BOUND_MS = 20000
ASAN_BOUND_MS = 60000

EXPECTED = {
    "bridge floor": lambda a: a == {"ok": None},
    "path.resolve": lambda a: a.get("ok", "").endswith("/a/a") and a["length"] > 8_000_000,
    "path.resolve ..": lambda a: a.get("ok", "").startswith("/") and a["length"] < 4096,
    "path.join": lambda a: a.get("ok", "").startswith("a/a/") and a["length"] > 8_000_000,
    "path.normalize": lambda a: a.get("ok", "").endswith("a/a/") and a["length"] > 16_000_000,
    "path.normalize ..": lambda a: a == {"ok": "/", "length": 1},
    "path.dirname": lambda a: a == {"ok": ".", "length": 1},
    "path.extname": lambda a: a == {"ok": ".", "length": 1},
    "event.emit": lambda a: a == {"ok": None},
    "event.emit_to label": lambda a: a == {"ok": None},
    "window query label": lambda a: a.get("err", "").startswith("no window with the label `xxx"),
    "JSON object keys": lambda a: a == {"ok": None},
    "JSON escapes": lambda a: a == {"ok": None},
    "JSON small arrays": lambda a: a == {"ok": None},
    "velun_open_window url": lambda a: a.get("err") == "velun_open_window: foreign host refused",
    "velun_open_app_window url": lambda a: a.get("err") == "foreign host refused",
    # Parsed and checked, then too long to be a program argument: no second shell starts.
    "velun_open_app_window path": lambda a: a.get("err") == "Argument list too long",
    "command name": lambda a: a.get("err", "").startswith("command \u0628\u0628")
    and a["err"].endswith("not allowed for window `main` on https://www.velun.ir"),
    "velun_update_begin filename": lambda a: a.get("err") == "bad installer name",
    "velun_update_chunk": lambda a: isinstance(a.get("ok"), int) and a["ok"] > 9_000_000,
    "velun_sudrim_begin filename": lambda a: a.get("ok", "").endswith("/velun-sudrim/a.deb"),
    "velun_sudrim_chunk": lambda a: isinstance(a.get("ok"), int) and a["ok"] > 9_000_000,
    # Its parts fold to "/x", which names no program of the platform.
    "velun_sudrim_launch": lambda a: a.get("err") == "not a Velun program",
    "tts_speak": lambda a: a == {"ok": None},
    "velun_open_window title": lambda a: a == {"ok": None},
}


def run(ctx):
    assert set(EXPECTED) == set(ROWS), set(EXPECTED) ^ set(ROWS)
    plan = [(name, LIMIT) for name in ROWS]
    serve(ctx, plan, ASAN_BOUND_MS if ctx.env.get("ASAN_OPTIONS") else BOUND_MS)
    shell = ctx.start_shell()
    for name, _ in plan:
        r = ctx.platform.wait_report(
            lambda r: r.get("kind") in ("stalled", "page-error") or r.get("name") == name, timeout=150)
        if r["kind"] == "stalled":
            raise AssertionError(f"{r['name']}: a call sent while it ran waited {r['waited_ms'] / 1000:.0f} s "
                                 f"for its answer ({r['bytes']} bytes of argument)")
        assert r["kind"] == "row", r
        ctx.log(f"{name}: {r['bytes'] / (1 << 20):.1f} MiB, answered in {r['ms']:.0f} ms; "
                f"longest wait of a call sent meanwhile {r['longest_ping_ms']:.0f} ms")
        assert EXPECTED[name](r["answer"]), (name, r["answer"])
        if name == "event.emit":
            assert r["event"] > 8_000_000, r  # delivered whole to the listening page

    # The window is there with the start of its title; the window manager may close it.
    title = "\u0628" * (4096 // 2)
    win = ctx.wait_window(lambda w: w.title == title)
    assert ctx.platform.wait_report({"kind": "done"}, timeout=10)
    ctx.close_window(win)
    ctx.wait_until(lambda: not [w for w in ctx.windows() if w.title == title], timeout=15,
                   message="the window with the long title to close")
    assert shell.alive(), shell.stderr_text()
    shell.stop()
