"""The shell's own process state: the web view's data and cache folders are private to the user
(0700, tightened when an earlier run left them open) and so is the cookie file, before the web
view uses them; and a shell started with SIGCHLD ignored (a parent can pass that on through
exec) still waits for its children, so speech is found."""

import os
import sys

from pagekit import probe_page

IDENT = "ir.velun.desktop.calendar"
PAGE = r"""report({kind: 'probe', available: await call('tts_available')});"""

IGNORING_SIGCHLD = "import os, signal, sys; signal.signal(signal.SIGCHLD, signal.SIG_IGN); os.execv(sys.argv[1], sys.argv[1:])"


def modes(ctx):
    data = os.path.join(ctx.home, ".local/share", IDENT)
    cache = os.path.join(ctx.home, ".cache", IDENT)
    cookies = os.path.join(data, "cookies.sqlite")
    return {p: os.stat(p).st_mode & 0o777 for p in (data, cache, cookies) if os.path.exists(p)}, data, cache, cookies


def check_private(ctx, when):
    found, data, cache, cookies = modes(ctx)
    assert set(found) == {data, cache, cookies}, (when, found)
    assert found[data] == 0o700 and found[cache] == 0o700, (when, {k: oct(v) for k, v in found.items()})
    assert found[cookies] & 0o077 == 0, (when, oct(found[cookies]))


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(PAGE))
    # Started as a parent that ignores SIGCHLD would start it.
    shell = ctx.start_shell(binary=sys.executable, args=["-c", IGNORING_SIGCHLD, ctx.shell], name="shell-sigign")
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "probe", timeout=40)
    assert r["available"] == {"ok": True}, r
    check_private(ctx, "first run")
    shell.stop()

    # An earlier run (or another program) left them readable by others.
    _, data, cache, cookies = modes(ctx)
    for p, m in ((data, 0o755), (cache, 0o755), (cookies, 0o644)):
        os.chmod(p, m)
    ctx.platform.reset()
    ctx.platform.page("/app/calendar", probe_page(PAGE))
    shell = ctx.start_shell()
    ctx.platform.wait_report(lambda r: r.get("kind") == "probe", timeout=40)
    check_private(ctx, "second run")
    shell.stop()
