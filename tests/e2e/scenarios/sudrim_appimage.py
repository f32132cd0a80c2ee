"""Catalogue install of an AppImage of several MiB through the page script: the page's own
fetch (with its cookies), progress replies, the chunks through the bridge, the copy into
~/Applications with mode 0755, the listing and the launch of the installed program."""

import json
import os
import stat

from sudrimkit import (assert_no_page_error, progress, program_bytes, serve_file, start_catalogue, states,
                       sudrim_dir)

NAME = "Velun-Tool-1.4.2.AppImage"
SIZE = 6 * 1024 * 1024 + 12345

PAGE = """
document.cookie = "catalogue_session=c4t; path=/; Secure";
sudrim.post({op: "hello"});
await sudrim.until(() => sudrim.replies.length > 0, 10000);
const hello = sudrim.replies[sudrim.replies.length - 1];
const early = window.__early.slice();
const job = await sudrim.install("tool", {url: location.origin + "/files/%(name)s", size: %(size)d, kind: ""});
const listed = await sudrim.ask("installed");
const last = job[job.length - 1].data;
const launched = await sudrim.ask("launch", {path: '"' + last.path + '"'});
const missing = await sudrim.ask("launch", {path: "/nowhere/velun/tool"});
await sudrim.report({kind: "done", early, hello, job, listed, launched, missing});
"""


def run(ctx):
    data = program_bytes(SIZE, 'echo "launched $#" > "$HOME/launched.txt"')
    # 64 KiB every 10 ms: about a second of download, so progress comes during it too.
    serve_file(ctx, "/files/" + NAME, data, trickle_ms=10)
    shell = start_catalogue(ctx, PAGE % {"name": NAME, "size": SIZE})
    done = ctx.platform.wait_report({"kind": "done"}, timeout=120)
    assert_no_page_error(ctx)

    assert done["hello"] == {"data": {"velunSudrimReply": 1, "op": "hello", "ok": True},
                             "keys": ["velunSudrimReply", "op", "ok"], "origin": "https://www.velun.ir",
                             "own": True}, done["hello"]
    # The unasked hello right after activation, seen by a listener of the page's first script.
    assert done["early"][:1] == [{"velunSudrimReply": 1, "op": "hello", "ok": True}], done["early"]
    job = done["job"]
    assert states(job) == ["downloading", "verifying", "installing", "installed"], json.dumps(job)[:3000]
    installed = os.path.join(ctx.home, "Applications", NAME)
    assert job[-1]["data"] == {"velunSudrimReply": 1, "op": "state", "key": "tool", "state": "installed",
                               "path": installed}, job[-1]
    assert job[-1]["keys"] == ["velunSudrimReply", "op", "key", "state", "path"], job[-1]

    reports = progress(job)
    assert reports[-1] == {"velunSudrimReply": 1, "op": "progress", "key": "tool", "received": SIZE,
                           "total": SIZE, "rate": 0}, reports[-1]
    during = reports[:-1]
    assert during, "no progress during the download"
    assert all(p["total"] == SIZE and p["rate"] > 0 for p in during), during
    assert [p["received"] for p in during] == sorted(p["received"] for p in during), during
    for r in job:
        if r["data"]["op"] == "progress":
            assert r["keys"] == ["velunSudrimReply", "op", "key", "received", "total", "rate"], r

    # The page's own fetch, with its cookie; nothing of it left in the download folder.
    got = ctx.platform.requests(lambda r: r["path"] == "/files/" + NAME)
    assert len(got) == 1 and "catalogue_session=c4t" in got[0]["headers"].get("cookie", ""), got
    with open(installed, "rb") as f:
        assert f.read() == data, "the installed file differs from the download"
    assert stat.S_IMODE(os.stat(installed).st_mode) == 0o755, oct(os.stat(installed).st_mode)
    assert os.listdir(sudrim_dir(ctx)) == [], os.listdir(sudrim_dir(ctx))

    listed = done["listed"]["data"]
    assert listed["op"] == "installed" and listed["id"] == "q1", listed
    assert listed["apps"] == [{"key": NAME, "location": installed, "name": "Velun-Tool-1.4.2",
                               "version": "1.4.2"}], listed

    assert done["launched"]["data"] == {"velunSudrimReply": 1, "op": "launched", "id": "q2"}, done["launched"]
    marker = os.path.join(ctx.home, "launched.txt")
    ctx.wait_until(lambda: os.path.exists(marker) and os.path.getsize(marker) > 0, 10, message="the launch")
    with open(marker) as f:
        assert f.read() == "launched 0\n"
    assert done["missing"]["data"] == {"velunSudrimReply": 1, "op": "launched", "id": "q3",
                                       "error": "not installed"}, done["missing"]
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
