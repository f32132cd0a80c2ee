"""Catalogue jobs that must fail: a 404, a size far from the catalogue's, a foreign or
port-carrying download address, and a cancel during the download. Each failure of a started
download discards the shell's catalogue file."""

import os

from sudrimkit import assert_no_page_error, serve_file, start_catalogue, states, sudrim_dir

SLOW = "Velun-Slow.AppImage"
SHORT = "Velun-Short.AppImage"

PAGE = """
const out = {};
out.missing = await sudrim.install("missing", {url: location.origin + "/files/none.AppImage"});
out.short = await sudrim.install("short", {url: location.origin + "/files/%(short)s", size: 100000 + 4097});
out.foreign = await sudrim.install("foreign", {url: "https://evil.example/files/x.AppImage"});
out.lookalike = await sudrim.install("lookalike", {url: "https://velun.ir.evil.example/files/x.AppImage"});
out.port = await sudrim.install("port", {url: "https://www.velun.ir:443/files/%(short)s"});
sudrim.post({op: "install", key: "slow", url: location.origin + "/files/%(slow)s"});
await sudrim.until(() => sudrim.ofKey("slow").some(r => r.data.op === "progress"), 30000);
sudrim.post({op: "cancel", key: "slow"});
await sudrim.until(() => sudrim.finished("slow"), 30000);
out.slow = sudrim.ofKey("slow");
await sudrim.report({kind: "done", out});
"""


def run(ctx):
    serve_file(ctx, "/files/" + SHORT, os.urandom(100000))
    # 64 KiB every 50 ms: 8 MiB would take more than six seconds.
    serve_file(ctx, "/files/" + SLOW, os.urandom(8 * 1024 * 1024), trickle_ms=50)
    shell = start_catalogue(ctx, PAGE % {"short": SHORT, "slow": SLOW})
    out = ctx.platform.wait_report({"kind": "done"}, timeout=120)["out"]
    assert_no_page_error(ctx)

    def final(name):
        return out[name][-1]["data"]

    assert states(out["missing"]) == ["downloading", "failed"], out["missing"]
    assert final("missing")["reason"] == "download 404", final("missing")

    assert states(out["short"]) == ["downloading", "verifying", "failed"], out["short"]
    assert final("short")["reason"] == "size differs from the catalogue", final("short")

    for name in ("foreign", "lookalike", "port"):
        assert [r["data"] for r in out[name]] == [{"velunSudrimReply": 1, "op": "state", "key": name,
                                                   "state": "failed", "reason": "not a Velun address"}], out[name]
    assert not ctx.platform.requests(lambda r: "evil.example" in r["host"]), "a foreign address was fetched"

    assert states(out["slow"]) == ["downloading", "cancelled"], out["slow"]
    assert final("slow")["reason"], final("slow")
    slow_req = ctx.platform.requests(lambda r: r["path"] == "/files/" + SLOW)
    assert len(slow_req) == 1, slow_req

    # Every failed download was discarded in the shell: nothing left in its folder.
    ctx.wait_until(lambda: not os.listdir(sudrim_dir(ctx)), 5, message="the download folder to empty")
    assert not os.path.exists(os.path.join(ctx.home, "Applications")), os.listdir(os.path.join(ctx.home, "Applications"))
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
