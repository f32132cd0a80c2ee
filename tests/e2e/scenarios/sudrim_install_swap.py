"""While the package tool has a catalogue download (the pkexec stand-in waits), the page tries to
swap it: a chunk finds the slot idle, a cancel touches nothing, and a begin of the same name makes
a new file. The package tool still reads the checked bytes, and the newer download survives the
earlier install."""

import base64
import hashlib
import os

from pagekit import probe_page
from sudrimkit import assert_handed_over, sudrim_dir

NAME = "velun-tool_1.0_amd64.deb"

PAGE = """
const out = {};
out.begin = await call("velun_sudrim_begin", {filename: "%(name)s", total: %(size)d});
out.chunk = await call("velun_sudrim_chunk", {data: "%(checked)s"});
const install = call("velun_sudrim_install");
while (!(await fetch("/__e2e/go/swap")).ok) await new Promise(r => setTimeout(r, 50));
out.late_chunk = await call("velun_sudrim_chunk", {data: "%(swapped)s"});
out.cancel = await call("velun_sudrim_cancel");
out.swap = await call("velun_sudrim_begin", {filename: "%(name)s"});
out.swap_chunk = await call("velun_sudrim_chunk", {data: "%(swapped)s"});
out.t_swapped = Date.now() / 1000;
out.install = await install;
await report({kind: "done", out});
"""


def run(ctx):
    checked = b"!<arch>\n" + os.urandom(64 * 1024)
    swapped = b"!<arch>\n" + os.urandom(64 * 1024)
    ctx.standin_behaviour("pkexec", sleep_ms=4000, digest_last_arg=True)
    ctx.platform.page("/app/calendar", probe_page(PAGE % {
        "name": NAME, "size": len(checked), "checked": base64.b64encode(checked).decode(),
        "swapped": base64.b64encode(swapped).decode()}), host="www.velun.ir")
    shell = ctx.start_shell()
    call = ctx.wait_record("pkexec", timeout=30)
    ctx.platform.page("/__e2e/go/swap", "go", content_type="text/plain")
    out = ctx.platform.wait_report({"kind": "done"}, timeout=60)["out"]

    download = os.path.join(sudrim_dir(ctx), NAME)
    assert out["begin"] == {"ok": download} and out["chunk"] == {"ok": len(checked)}, out
    assert call["argv"][1:4] == ["apt-get", "install", "-y"] and len(call["argv"]) == 5, call
    handed = call["argv"][4]
    assert_handed_over(handed, sudrim_dir(ctx), NAME)

    assert out["late_chunk"] == {"err": "no download in progress"}, out
    assert out["cancel"] == {"ok": None}, out
    assert out["swap"] == {"ok": download} and out["swap_chunk"] == {"ok": len(swapped)}, out
    seen = ctx.records("pkexec.seen")
    assert len(seen) == 1 and seen[0]["path"] == handed, seen
    assert out["t_swapped"] < seen[0]["t"], "the swap came after the package tool's end"
    assert seen[0].get("sha256") == hashlib.sha256(checked).hexdigest(), "the package tool read other bytes"

    assert out["install"] == {"ok": {"exit": 0}}, out
    assert os.listdir(sudrim_dir(ctx)) == [NAME], os.listdir(sudrim_dir(ctx))
    with open(download, "rb") as f:
        assert f.read() == swapped, "the newer download did not survive the install"
    assert not ctx.platform.reports({"kind": "page-error"}), ctx.platform.reports()
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
