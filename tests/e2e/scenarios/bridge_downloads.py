"""Downloads that WebKit itself would start (a response sent as an attachment) are allowed only
for the main frame of a window on the application's own origins; they go into the user's
download folder (made when missing, never HOME itself), never replace an existing file and never
get a hidden name. A frame (cross-origin or on a platform host) and a foreign top-level page get
nothing written anywhere."""

import json
import os
import time

from pagekit import probe_page

# name, who navigates to the attachment, the name the response suggests, the file expected
CASES = [
    ("main", "main", "report.txt", "report (1).txt"),  # report.txt exists already
    ("hidden", "main", ".bashrc", "bashrc"),
    ("folder", "main", "../../evil.sh", "evil.sh"),
    ("frame-foreign", "frame:https://evil.example", "frame1.txt", None),
    ("frame-platform", "frame:https://cdn.velun.ir", "frame2.txt", None),
    ("foreign-top", "top:https://evil.example", "top.txt", None),
]

# Each step acts, waits for its download to settle, and sends the window to the next step.
STEP = r"""
const q = new URLSearchParams(location.search);
const steps = %(steps)s;
const i = Number(q.get('i') || 0);
const next = () => { location.href = 'https://www.velun.ir/app/calendar?i=' + (i + 1); };
if (i >= steps.length) { report({kind: 'done'}); return; }
const [name, kind, where] = steps[i];
report({kind: 'step', name});
if (kind === 'frame') {
  const f = document.createElement('iframe');
  f.src = where + '/e2e/dl-frame?name=' + name;
  document.body.appendChild(f);
} else if (kind === 'top') {
  location.href = where + '/e2e/dl-frame?top=1&next=' + (i + 1) + '&name=' + name;
  return;
} else {
  location.href = '/e2e/dl/' + name;
}
setTimeout(next, 2500);
"""

FRAME = r"""
const q = new URLSearchParams(location.search);
location.href = 'https://www.velun.ir/e2e/dl/' + q.get('name');
if (q.get('top')) setTimeout(() => { location.href = 'https://www.velun.ir/app/calendar?i=' + q.get('next'); }, 2500);
"""


def files_under(root):
    out = set()
    for d, _, names in os.walk(root):
        for n in names:
            rel = os.path.relpath(os.path.join(d, n), root)
            if not rel.startswith((".local/", ".cache/")):
                out.add(rel)
    return out


def run(ctx):
    steps = []
    for name, who, suggested, _ in CASES:
        kind, _, where = who.partition(":")
        steps.append([name, kind, where])
        ctx.platform.route(f"/e2e/dl/{name}", body=f"content of {name}", headers={
            "Content-Type": "application/octet-stream",
            "Content-Disposition": f'attachment; filename="{suggested}"'})
    ctx.platform.page("/app/calendar", probe_page(STEP % {"steps": json.dumps(steps)}))
    ctx.platform.page("/e2e/dl-frame", probe_page(FRAME))
    downloads = os.path.join(ctx.home, "Downloads")
    os.makedirs(downloads)
    with open(os.path.join(downloads, "report.txt"), "w") as f:
        f.write("keep me")
    before = files_under(ctx.home)

    shell = ctx.start_shell()
    ctx.platform.wait_report(lambda r: r.get("kind") == "done", timeout=90)
    time.sleep(1)
    # Every attachment was asked for, so a refusal is the shell's, not a missed load.
    for name, *_ in CASES:
        ctx.platform.wait_request({"path": f"/e2e/dl/{name}"}, timeout=5)
    expected = {os.path.join("Downloads", e) for *_, e in CASES if e}
    assert files_under(ctx.home) - before == expected, (files_under(ctx.home) - before, expected)
    for name, _, _, e in CASES:
        if e:
            with open(os.path.join(downloads, e)) as f:
                assert f.read() == f"content of {name}", name
    with open(os.path.join(downloads, "report.txt")) as f:
        assert f.read() == "keep me"
    shell.stop()

    # Without a download folder, the first allowed download makes it; nothing lands in HOME.
    ctx.platform.reset()
    os.rename(downloads, os.path.join(ctx.home, "old-downloads"))
    before = files_under(ctx.home)
    ctx.platform.route("/e2e/dl/main", body="fresh", headers={
        "Content-Type": "application/octet-stream", "Content-Disposition": 'attachment; filename="fresh.txt"'})
    ctx.platform.page("/app/calendar", probe_page(STEP % {"steps": json.dumps([["main", "main", ""]])}))
    shell = ctx.start_shell()
    ctx.platform.wait_report(lambda r: r.get("kind") == "done", timeout=60)
    ctx.wait_until(lambda: os.path.exists(os.path.join(downloads, "fresh.txt")), timeout=10, message="fresh.txt")
    assert files_under(ctx.home) - before == {"Downloads/fresh.txt"}, files_under(ctx.home) - before
    assert os.stat(downloads).st_mode & 0o077 == 0, oct(os.stat(downloads).st_mode)
    shell.stop()
