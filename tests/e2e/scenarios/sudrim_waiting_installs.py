"""Twelve catalogue installs wait for the package tool (a pkexec stand-in that sleeps), more than
there are async workers; meanwhile window control, a new window, the sign-in state and the
listing answer at once, and every install still gets its own answer when its tool ends."""

from pagekit import probe_page

INSTALLS = 12

PAGE = """
const installs = [];
for (let i = 0; i < %(n)d; i++) {
  await call("velun_sudrim_begin", {filename: "velun-tool-" + i + ".deb"});
  await call("velun_sudrim_chunk", {data: "ITxhcmNoPgo="});
  installs.push(call("velun_sudrim_install").then(r => {
    report({kind: "install-ended", i});
    return r;
  }));
  // The next begin only once this install has taken its download: the slot is idle then.
  while ("ok" in await call("velun_sudrim_chunk", {data: ""})) await new Promise(r => setTimeout(r, 20));
}
while (!(await fetch("/__e2e/go/others")).ok) await new Promise(r => setTimeout(r, 50));
// A cap only so that a hang reports.
const noted = p => Promise.race([p, new Promise(r => setTimeout(() => r("pending"), 15000))]);
const others = await Promise.all([
  noted(call("velun_window_ctl", {op: "framed"})),
  noted(call("velun_open_window", {url: location.origin + "/app/other", label: "velun-battle-1"})),
  noted(call("velun_signin_state")),
  noted(call("velun_sudrim_installed")),
]);
await report({kind: "others", others});
await report({kind: "installs", installs: await Promise.all(installs)});
"""


def run(ctx):
    ctx.standin_behaviour("pkexec", sleep_ms=15000)
    ctx.platform.page("/app/other", "<!doctype html><title>other</title>", host="www.velun.ir")
    ctx.platform.page("/app/calendar", probe_page(PAGE % {"n": INSTALLS}), host="www.velun.ir")
    shell = ctx.start_shell()
    # Every install has its package tool running: none of them waits for a worker.
    ctx.wait_until(lambda: len(ctx.records("pkexec")) == INSTALLS, 10,
                   message=f"{INSTALLS} package tools at once")
    ctx.platform.page("/__e2e/go/others", "go", content_type="text/plain")

    got = ctx.platform.wait_report({"kind": "others"}, timeout=30)
    assert not ctx.platform.reports({"kind": "install-ended"}), "answered only after an install"
    assert got["others"] == [{"ok": None}, {"ok": None}, {"ok": {"signed_in": False}}, {"ok": []}], got
    assert len(ctx.records("pkexec")) == INSTALLS, "an install started its tool twice"

    done = ctx.platform.wait_report({"kind": "installs"}, timeout=60)["installs"]
    assert done == [{"ok": {"exit": 0}}] * INSTALLS, done
    assert not ctx.platform.reports({"kind": "page-error"}), ctx.platform.reports()
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
