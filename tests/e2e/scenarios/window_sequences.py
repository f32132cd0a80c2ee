"""Window sequences under G_DEBUG=fatal-warnings, so that any warning of GLib or GTK ends the
shell: further windows closed by their own page with several closes in flight, with window
commands sent to the closing window, with the framework's window queries naming it from window
main, with the window manager closing it too and with its label opened again at once; a second
shell started alongside. Afterwards the shell is alive, answers, and printed no warning."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, "pages", "driver"))
from driver import DRIVEN_PAGE, Driver  # noqa: E402

DRIVEN = "https://www.velun.ir/e2e/driven?driver="


def invoke_all(calls):
    """A script that sends every (command, args) at once and settles when they all have."""
    parts = ", ".join("window.__SHELL__.core.invoke(%s, %s)" % (json.dumps(c), json.dumps(a)) for c, a in calls)
    return "(Promise.allSettled([%s]), 1)" % parts


CLOSE = ("velun_window_ctl", {"op": "close"})
# What a page may send its own window while that window closes.
AFTER_CLOSE = [("velun_window_ctl", {"op": op}) for op in ("size", "front", "fullscreen", "maximize", "frameless",
                                                            "framed", "close")] + [
    ("window.toggle_maximize", {}), ("window.inner_size", {}), ("window.is_visible", {}),
    ("webview.toggle_devtools", {}), ("velun_gate_show", {})]

# Window main asks about the closing window by its label, over and over, until it is gone (for
# 20 s at most).
QUERIES = r"""(async (label) => {
  const ask = ['title', 'is_visible', 'inner_size', 'outer_position', 'is_maximized', 'current_monitor', 'theme'];
  const seen = new Set(), end = Date.now() + 20000;
  while (Date.now() < end) {
    const answers = await Promise.all(ask.map(q => window.__SHELL__.core.invoke('window.' + q, {label})
      .then(() => 'ok', e => String(e))));
    answers.forEach(a => seen.add(a));
    if (answers.every(a => a === 'no window with the label `' + label + '`')) break;
    await new Promise(r => setTimeout(r, 20));
  }
  return [...seen].sort();
})(%s)"""


def titles(ctx, pid):
    return sorted(w.title for w in ctx.windows() if w.pid == pid)


def run(ctx):
    ctx.platform.page("/app/calendar", DRIVEN_PAGE)
    ctx.platform.page("/e2e/driven", DRIVEN_PAGE)
    shell = ctx.start_shell(env={"G_DEBUG": "fatal-warnings"})
    main = Driver(ctx, "main")

    def open_window(name, label=None):
        label = label or "private-" + name
        assert main.call("velun_open_window", {"url": DRIVEN + name, "label": label, "title": name}) == {"ok": None}
        return Driver(ctx, name)

    def gone(name):
        ctx.wait_until(lambda: name not in titles(ctx, shell.pid) or not shell.alive(), timeout=15,
                       message=f"window {name} to close")
        assert shell.alive(), f"the shell ended while {name} closed:\n{shell.stderr_text()[-2000:]}"

    sequences = [
        ("twice", [CLOSE, CLOSE]),
        ("many", [CLOSE] * 8),
        ("after", [CLOSE] + AFTER_CLOSE),
    ]
    for round_ in range(3):
        for kind, calls in sequences:
            name = f"{kind}{round_}"
            w = open_window(name)
            w.send(js=invoke_all(calls))  # the page goes with its window: no answer to wait for
            gone(name)

        # Asked about by label from main while it closes: answers until it is gone, then the
        # lookup's rejection.
        name = f"asked{round_}"
        w = open_window(name)
        w.send(js=invoke_all([CLOSE, CLOSE]))
        seen = main.js(QUERIES % json.dumps("private-" + name))["ok"]
        missing = "no window with the label `private-%s`" % name
        assert missing in seen and set(seen) <= {"ok", missing}, seen
        gone(name)

        # The window manager closes it while its page's closes are in flight.
        name = f"wm{round_}"
        w = open_window(name)
        win = ctx.wait_window(lambda x, name=name: x.title == name and x.pid == shell.pid)
        w.send(js=invoke_all([CLOSE, CLOSE]))
        ctx.close_window(win)
        gone(name)

        # Its label opened again while it closes: the call brings the dying window back or
        # builds a new one; once the old one is gone, the label opens a window that works.
        name = f"again{round_}"
        w = open_window(name)
        w.send(js=invoke_all([CLOSE, CLOSE]))
        main.js(invoke_all([("velun_open_window", {"url": DRIVEN + name + "b", "label": "private-" + name,
                                                   "title": name + "b"})] * 3))
        gone(name)
        if name + "b" not in titles(ctx, shell.pid):
            open_window(name + "b", "private-" + name)
        Driver(ctx, name + "b").send(js=invoke_all([CLOSE, CLOSE]))
        gone(name + "b")

    # A second shell alongside: started, and the first one goes on.
    assert main.call("velun_open_app_window", {"url": DRIVEN + "second"}) == {"ok": None}
    ctx.wait_window(lambda x: x.pid not in (0, shell.pid) and x.title == "Calendar", timeout=30)

    assert shell.alive(), shell.stderr_text()[-2000:]
    assert main.call("app.name") == {"ok": "Velun-calendar"}
    assert titles(ctx, shell.pid) == ["Calendar"], titles(ctx, shell.pid)
    err = shell.stderr_text()
    assert "-WARNING **" not in err and "-CRITICAL **" not in err, err[-3000:]
    shell.stop()
