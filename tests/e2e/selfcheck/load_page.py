"""The world works for a real web view: the minimal program loads the panel
page by host name over TLS with the test CA and the page's report arrives."""

URL = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18"


def run(ctx):
    ctx.platform.reset()
    p = ctx.start_shell([URL])
    rep = ctx.platform.wait_report({"kind": "load"}, timeout=60)
    assert rep["href"] == URL, rep
    assert rep["title"] == "Velun Calendar (test panel)", rep
    assert rep["panel"] is None and rep["boot"] is None, rep
    assert rep["t"] / 1000.0 > p.t_launch, (rep["t"], p.t_launch)
    req = ctx.platform.wait_request({"path": "/app/calendar"})
    assert req["scheme"] == "https" and req["host"] == "www.velun.ir", req
    assert req["query"] == "standalone=1&sv=1.0.0.18", req
    win = ctx.wait_window(lambda w: w.pid == p.pid and w.mapped)
    assert win.title == "minimal-webview", win
    ctx.screenshot()
    p.stop()
