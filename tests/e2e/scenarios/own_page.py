"""The own-page check: window `main` on the platform host only, not the embedded page or other hosts."""

from pagekit import probe_page

READY = r"""
report({kind: 'ready', href: location.href, out: await call('velun_app_ready'), gate: await call('velun_gate_open')});
"""

# Opens a further window on the platform host; its label is granted, but it is not `main`.
OPENER = r"""
report({kind: 'opened', out: await call('velun_open_window', {url: 'https://www.velun.ir/app/other', label: 'private-x'})});
"""


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(READY))
    ctx.platform.page("/app/ready", probe_page(READY), host="cdn.velun.ir")
    shell = ctx.start_shell()
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "ready", timeout=30)
    assert r["out"] == {"ok": None} and r["gate"] == {"ok": None}, r
    shell.stop()

    # Another host under the platform domain: granted by the tables, but not the own page.
    ctx.platform.reset()
    ctx.platform.page("/app/ready", probe_page(READY), host="cdn.velun.ir")
    ctx.platform.page("/app/calendar", "<script>location.replace('https://cdn.velun.ir/app/ready')</script>")
    shell = ctx.start_shell()
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "ready", timeout=30)
    assert r["href"].startswith("https://cdn.velun.ir/"), r
    assert r["out"] == {"err": "ready: not the application's own page"}, r
    assert r["gate"] == {"err": "gate: not the application's own page"}, r
    shell.stop()

    # A further window on the platform host is not window `main`.
    ctx.platform.reset()
    ctx.platform.page("/app/calendar", probe_page(OPENER))
    ctx.platform.page("/app/other", probe_page(READY))
    shell = ctx.start_shell()
    assert ctx.platform.wait_report(lambda r: r.get("kind") == "opened", timeout=30)["out"] == {"ok": None}
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "ready", timeout=30)
    assert r["out"] == {"err": "ready: not the application's own page"}, r
    shell.stop()

    # An accepted start address typed in capitals fails the case-sensitive "http" test: the
    # window shows the embedded page, which is local content and not the own page.
    ctx.platform.reset()
    shell = ctx.start_shell(args=["HTTPS://WWW.VELUN.IR/app/calendar"])
    win = ctx.wait_window(lambda w: w.title == "Calendar", timeout=20)
    assert win is not None
    shell.stop()
