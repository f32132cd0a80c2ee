"""velun_window_ctl on real windows, checked on what the window manager shows: "size" (its
default, its limits, leaving fullscreen and maximize first, centring), unknown ops, argument
errors, decorations, "front", "close" (the last window ends the program with status 0); and the
window set's maximize toggle and the web view set's developer-tools toggle."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, "pages", "driver"))
from driver import DRIVEN_PAGE, Driver  # noqa: E402

SCREEN = (1920, 1080)


def frame_origin(w):
    left, _, top, _ = w.frame_extents
    return (w.x - left, w.y - top)


def centred(w):
    """Where centring puts a window of this inner size: its frame's corner, on the whole screen."""
    return ((SCREEN[0] - w.w) // 2, (SCREEN[1] - w.h) // 2)


def wait_win(ctx, title, pred, what):
    try:
        return ctx.wait_window(lambda w: w.title == title and pred(w), timeout=15)
    except AssertionError as e:
        raise AssertionError(f"{title}: {what}: {e}") from None


def run(ctx):
    ctx.platform.page("/app/calendar", DRIVEN_PAGE)
    ctx.platform.page("/e2e/driven", DRIVEN_PAGE)
    shell = ctx.start_shell()
    main = Driver(ctx, "main")
    wait_win(ctx, "Calendar", lambda w: w.maximized, "starts maximized")

    def size_is(wh):
        return lambda w: (w.w, w.h) == wh and not w.maximized and not w.fullscreen and frame_origin(w) == centred(w)

    # "size" with no size: 1280 x 800, out of the maximized state, centred.
    assert main.call("velun_window_ctl", {"op": "size"}) == {"ok": None}
    wait_win(ctx, "Calendar", size_is((1280, 800)), "default size, centred")

    # From fullscreen, and from maximized: left first, then resized and centred.
    assert main.call("velun_window_ctl", {"op": "fullscreen"}) == {"ok": None}
    wait_win(ctx, "Calendar", lambda w: w.fullscreen, "fullscreen")
    assert main.call("velun_window_ctl", {"op": "size", "width": 900, "height": 600}) == {"ok": None}
    wait_win(ctx, "Calendar", size_is((900, 600)), "left fullscreen")
    assert main.call("velun_window_ctl", {"op": "maximize"}) == {"ok": None}
    wait_win(ctx, "Calendar", lambda w: w.maximized, "maximized")
    assert main.call("velun_window_ctl", {"op": "size", "width": 1000, "height": 700}) == {"ok": None}
    before = wait_win(ctx, "Calendar", size_is((1000, 700)), "left maximized")

    # Unknown ops and argument errors change nothing.
    for op in ["Size", "SIZE", "size ", "minimize", "hide", "restore", "unmaximize", ""]:
        assert main.call("velun_window_ctl", {"op": op}) == {"err": "velun_window_ctl: unknown op"}, op
    errors = [
        ({"op": "close", "width": "wide"},
         "invalid args `width` for command `velun_window_ctl`: invalid type: string \"wide\", expected f64"),
        ({"op": "size", "height": True},
         "invalid args `height` for command `velun_window_ctl`: invalid type: boolean `true`, expected f64"),
        ({"width": 500}, "invalid args `op` for command `velun_window_ctl`: command velun_window_ctl missing "
                         "required key op"),
        ({"op": 5}, "invalid args `op` for command `velun_window_ctl`: invalid type: integer `5`, expected a string"),
    ]
    for args, text in errors:
        assert main.call("velun_window_ctl", args) == {"err": text}, args
    now = wait_win(ctx, "Calendar", lambda w: True, "still there")
    assert (now.geometry, now.state, now.decorated) == (before.geometry, before.state, before.decorated), (before, now)

    assert main.call("velun_window_ctl", {"op": "frameless"}) == {"ok": None}
    wait_win(ctx, "Calendar", lambda w: not w.decorated, "frameless")
    assert main.call("velun_window_ctl", {"op": "framed"}) == {"ok": None}
    wait_win(ctx, "Calendar", lambda w: w.decorated, "framed")

    # The window set's one changing command: maximize and back.
    assert main.call("window.toggle_maximize") == {"ok": None}
    wait_win(ctx, "Calendar", lambda w: w.maximized, "toggled to maximized")
    assert main.call("window.toggle_maximize") == {"ok": None}
    wait_win(ctx, "Calendar", lambda w: not w.maximized and (w.w, w.h) == (1000, 700), "toggled back")

    # The developer tools open inside the window: the page's viewport shrinks, then comes back.
    full = main.js("innerHeight")["ok"]
    assert main.call("webview.toggle_devtools") == {"ok": None}
    ctx.wait_until(lambda: main.js("innerHeight")["ok"] < full, timeout=15, message="the inspector to open")
    assert main.call("webview.toggle_devtools") == {"ok": None}
    ctx.wait_until(lambda: main.js("innerHeight")["ok"] == full, timeout=15, message="the inspector to close")

    # The limits, on a further window, which has no minimum size of its own.
    assert main.call("velun_open_window", {"url": "https://www.velun.ir/e2e/driven?driver=w", "label": "private-w",
                                           "title": "w"}) == {"ok": None}
    w = Driver(ctx, "w")
    for width, height, wh in [(100, 100, (320, 240)), (10000, 5000, (7680, 4320)), (320, 240, (320, 240)),
                              (7680, 4320, (7680, 4320))]:
        assert w.call("velun_window_ctl", {"op": "size", "width": width, "height": height}) == {"ok": None}
        wait_win(ctx, "w", lambda win, wh=wh: (win.w, win.h) == wh, f"size {width} x {height}")
    # A fraction passes the limits unchanged; the toolkit has whole pixels.
    assert w.call("velun_window_ctl", {"op": "size", "width": 1000.5, "height": 600}) == {"ok": None}
    wait_win(ctx, "w", lambda win: win.w in (1000, 1001) and win.h == 600, "size 1000.5 x 600")

    # "front" shows and focuses the calling window.
    ctx.activate(wait_win(ctx, "Calendar", lambda x: True, "main"))
    wait_win(ctx, "Calendar", lambda x: x.focused, "main focused")
    assert w.call("velun_window_ctl", {"op": "front"}) == {"ok": None}
    wait_win(ctx, "w", lambda x: x.focused, "front")

    # "close" closes the calling window only; the last one ends the program with status 0. The
    # page goes with its window, so its answer may never be reported.
    w.send(call="velun_window_ctl", args={"op": "close"})
    ctx.wait_until(lambda: [x.title for x in ctx.windows()] == ["Calendar"], message="the further window to close")
    assert shell.alive()
    main.send(call="velun_window_ctl", args={"op": "close"})
    assert shell.wait(15) == 0
