"""Install bridge requests from frames, same-origin and foreign, reach nothing: only the
catalogue page's own window may use the bridge."""

import os

from sudrimkit import assert_no_page_error, serve_file, start_catalogue

FRAME = """<!doctype html><html><body><script>
const req = {velunSudrim: 1, op: "install", key: "frame-%(who)s", url: "https://www.velun.ir/files/frame.AppImage"};
parent.postMessage(req, "*");
parent.postMessage({velunSudrim: 1, op: "hello"}, "*");
parent.postMessage({velunSudrim: 1, op: "installed", id: "frame-list"}, "*");
top.postMessage({velunSudrim: 1, op: "launch", id: "frame-launch", path: "/usr/bin/velun"}, "*");
window.postMessage(req, "*");
fetch("https://www.velun.ir/__report", {method: "POST", mode: "no-cors", body: JSON.stringify({kind: "frame", who: "%(who)s"})});
</script></body></html>"""

PAGE = """
for (const src of ["https://www.velun.ir/sudrim-frame", "https://evil.example/sudrim-frame"]) {
  const f = document.createElement("iframe");
  f.src = src;
  document.body.appendChild(f);
}
await sudrim.sleep(3000);
// The page's own request after them is answered: the bridge is alive.
const own = await sudrim.ask("installed");
await sudrim.report({kind: "done", replies: sudrim.replies.map(r => r.data), own: own && own.data});
"""


def run(ctx):
    for host, who in (("www.velun.ir", "own"), ("evil.example", "evil")):
        ctx.platform.page("/sudrim-frame", FRAME % {"who": who}, host=host)
    serve_file(ctx, "/files/frame.AppImage", os.urandom(1000))
    shell = start_catalogue(ctx, PAGE)
    ctx.platform.wait_report({"kind": "frame", "who": "own"}, timeout=60)
    ctx.platform.wait_report({"kind": "frame", "who": "evil"}, timeout=60)
    done = ctx.platform.wait_report({"kind": "done"}, timeout=60)
    assert_no_page_error(ctx)

    # Only the answer to the page's own request, besides the unasked hello of the activation
    # (when the kit was listening that early): the frames' hello got none.
    hello = {"velunSudrimReply": 1, "op": "hello", "ok": True}
    assert done["replies"].count(hello) <= 1, done["replies"]
    assert [r for r in done["replies"] if r != hello] == [
        {"velunSudrimReply": 1, "op": "installed", "id": "q1", "apps": []}], done["replies"]
    assert not ctx.platform.requests(lambda r: r["path"] == "/files/frame.AppImage"), "a frame started a download"
    assert not os.path.exists(os.path.join(ctx.tmp, "velun-sudrim"))
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
