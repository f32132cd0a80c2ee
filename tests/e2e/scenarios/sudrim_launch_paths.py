"""The launch judges the program that will run: a path that names the product only in a folder
it then leaves through ".." (the download folder, the web view's data folder, a folder of the
user's) is "not a Velun program" however it is quoted or padded with "." parts, and the
program it walks to (the systemctl stand-in) never runs. A Velun program in ~/Applications, one
outside it and a link the user made still start, each under its path with the dots folded."""

import json
import os
import time

from pagekit import probe_page

PAGE = """
const out = {};
// After any catalogue download the download folder exists.
out.begin = await call("velun_sudrim_begin", {filename: "x.deb"});
out.cancel = await call("velun_sudrim_cancel");
out.tricked = [];
for (const p of %(tricked)s) out.tricked.push(await call("velun_sudrim_launch", {path: p}));
out.started = [];
for (const p of %(started)s) out.started.push(await call("velun_sudrim_launch", {path: p}));
await report({kind: "done", out});
"""


def program(path, marker):
    with open(path, "w") as f:
        f.write('#!/bin/sh\necho "$0" >> "%s"\n' % marker)
    os.chmod(path, 0o755)


def run(ctx):
    home, tmp, scratch = ctx.home, ctx.tmp, ctx.scratch
    download_dir = os.path.join(tmp, "velun-sudrim")
    data_dir = os.path.join(home, ".local", "share", "ir.velun.desktop.calendar")
    apps = os.path.join(home, "Applications")
    marker = os.path.join(home, "launched.txt")
    os.makedirs(apps)
    # Programs of the platform: one in ~/Applications, one outside it, and a link the user
    # made in ~/Applications to a program in a folder without the word.
    program(os.path.join(apps, "Velun-Tool.AppImage"), marker)
    os.makedirs(os.path.join(home, "velun-programs"))
    program(os.path.join(home, "velun-programs", "runner"), marker)
    os.makedirs(os.path.join(home, "programs"))
    program(os.path.join(home, "programs", "tool.sh"), marker)
    os.symlink(os.path.join(home, "programs", "tool.sh"), os.path.join(apps, "Velun-Link.AppImage"))
    # Folders of the user's whose names carry the word.
    os.makedirs(os.path.join(home, "\u0648\u0644\u0646"))
    os.makedirs(os.path.join(home, "VELUN"))

    def escape(folder, dots=".."):
        """From `folder` up to the root with `dots` for each step, then to the systemctl
        stand-in that covers /usr/bin/systemctl. (Every folder of the test's world lies below a
        scratch folder whose name carries the word, so only a path that leaves it is tricked.)"""
        return folder + "/" + "/".join([dots] * len([p for p in folder.split("/") if p])) + "/usr/bin/systemctl"

    via_download = escape(download_dir)
    tricked = [
        via_download,
        escape(data_dir),
        '"' + via_download + '"',
        '""' + via_download + '"""',
        escape(tmp + "/./velun-sudrim/.", dots="./.."),
        escape(download_dir + "/", dots="/..//."),
        '"' + escape(data_dir, dots="../.") + '"',
        escape(home + "/\u0648\u0644\u0646"),
        escape(home + "/VELUN/."),
    ]
    started = [
        '"' + apps + '/./Velun-Tool.AppImage"',
        home + "/velun-programs/not-there/../runner",
        apps + "/Velun-Link.AppImage",
    ]
    ctx.platform.page("/app/calendar", probe_page(PAGE % {"tricked": json.dumps(tricked),
                                                          "started": json.dumps(started)}),
                      host="www.velun.ir")
    shell = ctx.start_shell()
    out = ctx.platform.wait_report({"kind": "done"}, timeout=60)["out"]
    assert not ctx.platform.reports({"kind": "page-error"}), ctx.platform.reports()
    assert out["begin"] == {"ok": os.path.join(download_dir, "x.deb")}, out
    assert os.path.isdir(download_dir) and os.path.isdir(data_dir), (download_dir, data_dir)

    wrong = [(p, got) for p, got in zip(tricked, out["tricked"]) if got != {"err": "not a Velun program"}]
    assert not wrong, wrong
    assert out["started"] == [{"ok": None}] * len(started), list(zip(started, out["started"]))

    expected = sorted([apps + "/Velun-Tool.AppImage", home + "/velun-programs/runner",
                       apps + "/Velun-Link.AppImage"])

    def ran():
        if not os.path.exists(marker):
            return []
        with open(marker) as f:
            return sorted(f.read().split("\n")[:-1])

    ctx.wait_until(lambda: len(ran()) >= len(expected), 10, message="the launched programs")
    time.sleep(1)  # a stray start of the stand-in has its time to record
    assert ran() == expected, ran()
    assert ctx.records("systemctl") == [], ctx.records("systemctl")
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
