"""Self-update through the update commands: the install's refusals first, then progress
events to the listening page after each chunk (keys in the order received, total, percent),
the install of an AppImage started under a name no begin or chunk reaches, its output
discarded, the download and the copy that runs both made executable, and the shell ending with
status 0 about 0.9 s after the start."""

import base64
import os
import stat
import threading
import time

from pagekit import probe_page
from sudrimkit import assert_handed_over, program_bytes

SIZE = 3 * 1024 * 1024 + 7

PAGE = """
const events = [], texts = [];
await window.__SHELL__.event.listen("velun://update-progress", e => {
  events.push(e.payload);
  texts.push(JSON.stringify(e.payload));  // its keys in the order they arrived
});
const out = {};
out.none = await call("velun_update_install");
out.unknown_total = await call("velun_update_begin", {filename: "a.deb"});
for (const d of ["QUJD", "REVG", "Rw=="]) await call("velun_update_chunk", {data: d});
out.events_unknown = events.splice(0);
out.texts_unknown = texts.splice(0);
out.exe = await call("velun_update_begin", {filename: "SETUP.EXE", total: 3});
out.empty = await call("velun_update_install");
out.exe_chunk = await call("velun_update_chunk", {data: "QUJD"});
out.exe_install = await call("velun_update_install");
await call("velun_update_begin", {filename: "Short.AppImage", total: 8});
await call("velun_update_chunk", {data: "QUJD"});
out.short = await call("velun_update_install");
events.splice(0);
texts.splice(0);

const chunks = %(chunks)s;
out.begin = await call("velun_update_begin", {filename: "../x/Velun-Setup.AppImage", total: %(size)d});
out.answers = [];
for (const c of chunks) out.answers.push((await call("velun_update_chunk", {data: c})).ok);
await new Promise(r => setTimeout(r, 300));
out.events = events.slice();
out.texts = texts.slice();
await report({kind: "before-install", out});
out.install = await call("velun_update_install");
await report({kind: "installed", install: out.install});
"""


def run(ctx):
    script = ('echo "$# $(readlink /proc/$$/fd/1) $(readlink /proc/$$/fd/2) $(date +%s.%N)'
              ' $(stat -c %a "$0") $0" > "$HOME/update-ran.txt"')
    data = program_bytes(SIZE, script)
    step = 1024 * 1024
    chunks = [base64.b64encode(data[i:i + step]).decode() for i in range(0, SIZE, step)]
    ctx.platform.page("/app/calendar", probe_page(PAGE % {"chunks": "%s" % chunks, "size": SIZE}),
                      host="www.velun.ir")
    shell = ctx.start_shell()
    ended = {}
    threading.Thread(target=lambda: ended.update(status=shell.proc.wait(), t=time.time()), daemon=True).start()

    out = ctx.platform.wait_report({"kind": "before-install"}, timeout=90)["out"]
    folder = os.path.join(ctx.tmp, "velun-update")
    assert out["none"] == {"err": "no download in progress"}, out
    assert out["unknown_total"] == {"ok": os.path.join(folder, "a.deb")}, out
    assert out["events_unknown"] == [{"received": n, "total": 0, "percent": -1} for n in (3, 6, 7)], out
    assert out["empty"] == {"err": "incomplete download"}, out
    assert out["exe_chunk"] == {"ok": 3}, out
    assert out["exe_install"] == {"err": "Failed to start installer: Permission denied"}, out
    assert out["short"] == {"err": "size mismatch"}, out

    path = os.path.join(folder, "Velun-Setup.AppImage")
    assert out["begin"] == {"ok": path}, out
    received = [min(SIZE, (i + 1) * 1024 * 1024) for i in range(len(chunks))]
    assert out["answers"] == received, out["answers"]
    expected = [{"received": r, "total": SIZE, "percent": int(r * 100 / SIZE + 0.5)} for r in received]
    assert out["events"] == expected, (out["events"], expected)
    # The page reads the keys in the order received, total, percent; compact decimal text.
    assert out["texts_unknown"] == ['{"received":%d,"total":0,"percent":-1}' % n for n in (3, 6, 7)], out
    assert out["texts"] == ['{"received":%(received)d,"total":%(total)d,"percent":%(percent)d}' % e
                            for e in expected], out["texts"]

    installed = ctx.platform.wait_report({"kind": "installed"}, timeout=30)
    assert installed["install"] == {"ok": path}, installed
    ctx.wait_until(lambda: "t" in ended, 10, message="the shell to end")
    assert ended["status"] == 0, (ended, shell.stderr_text()[-2000:])
    t_exit = ended["t"]

    marker = os.path.join(ctx.home, "update-ran.txt")
    ctx.wait_until(lambda: os.path.exists(marker) and os.path.getsize(marker) > 0, 5, message="the installer")
    with open(marker) as f:
        argc, out_fd, err_fd, started, mode, started_file = f.read().split()
    assert (argc, out_fd, err_fd) == ("0", "/dev/null", "/dev/null"), (argc, out_fd, err_fd)
    waited = t_exit - float(started)
    ctx.log(f"the shell ended {waited:.2f} s after the installer started")
    assert 0.6 <= waited <= 2.5, waited
    assert_handed_over(started_file, folder, "Velun-Setup.AppImage")
    assert mode == "755" and stat.S_IMODE(os.stat(started_file).st_mode) == 0o755, mode
    # The download itself stays for a second install, executable too.
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o755, oct(os.stat(path).st_mode)
    for kept in (path, started_file):
        with open(kept, "rb") as f:
            assert f.read() == data, f"{kept} differs from the update"
