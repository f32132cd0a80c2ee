"""The remote-desktop commands in the calendar build: from the main window on the panel each
one takes its arguments and then answers "not the remote-desktop app"; nothing is started
(no systemctl, no pkexec, no engine)."""

from pagekit import probe_page

NOT_THIS_APP = "not the remote-desktop app"
MISSING = ("invalid args `password` for command `velun_rd_set_password`: "
           "command velun_rd_set_password missing required key password")
NOT_A_STRING = ("invalid args `password` for command `velun_rd_set_password`: "
                "invalid type: integer `12345678`, expected a string")

CALLS = r"""
const out = {};
out.start = await call('velun_rd_start');
out.info = await call('velun_rd_info');
out.fresh = await call('velun_rd_new_password');
out.password = await call('velun_rd_set_password', {password: '12345678'});
out.quote = await call('velun_rd_set_password', {password: "'"});
out.missing = await call('velun_rd_set_password');
out.number = await call('velun_rd_set_password', {password: 12345678});
// Several at once: each is its own task.
out.together = await Promise.all([call('velun_rd_info'), call('velun_rd_start'),
                                  call('velun_rd_set_password', {password: 'long enough'})]);
report({kind: 'remote', href: location.href, out});
"""


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(CALLS))
    for name in ("systemctl", "pkexec", "velunremotedesktop"):
        ctx.clear_records(name)
    shell = ctx.start_shell()
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "remote", timeout=60)
    assert r["href"].startswith("https://www.velun.ir/app/calendar"), r
    out = r["out"]
    refused = {"err": NOT_THIS_APP}
    for key in ("start", "info", "fresh", "password", "quote"):
        assert out[key] == refused, (key, out)
    assert out["missing"] == {"err": MISSING}, out
    assert out["number"] == {"err": NOT_A_STRING}, out
    assert out["together"] == [refused, refused, refused], out
    assert not ctx.platform.reports({"kind": "page-error"}), ctx.platform.reports({"kind": "page-error"})
    for name in ("systemctl", "pkexec", "velunremotedesktop"):
        assert ctx.records(name) == [], (name, ctx.records(name))
    assert shell.alive(), shell.stderr_text()
    shell.stop()
