"""An install that ends without using its download (an unknown kind) while a newer download of
the same name has begun: the newer download wins and the handed-over file is removed, so the
download folder holds the newer download only and no hidden hand-over name stays behind.

The install is held between taking the download and its end by delaying the shell's renames
without replacement (the hand-over and the putting back; nothing else of the shell makes them)
with strace's syscall delay, attached to the running shell."""

import base64
import os
import shutil
import signal
import subprocess
import time

from pagekit import probe_page
from sudrimkit import sudrim_dir

NAME = "Velun-Setup.exe"
HOLD_US = 3_000_000

PAGE = """
const out = {};
out.begin = await call("velun_sudrim_begin", {filename: "%(name)s", total: %(size)d});
out.chunk = await call("velun_sudrim_chunk", {data: "%(checked)s"});
while (!(await fetch("/__e2e/go/install")).ok) await new Promise(r => setTimeout(r, 50));
const install = call("velun_sudrim_install");
while (!(await fetch("/__e2e/go/begin")).ok) await new Promise(r => setTimeout(r, 50));
out.newer = await call("velun_sudrim_begin", {filename: "%(name)s"});
out.newer_chunk = await call("velun_sudrim_chunk", {data: "%(newer)s"});
out.install = await install;
await report({kind: "done", out});
"""


def traced(pid):
    """Whether every thread of `pid` has a tracer."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
        for t in tasks:
            with open(f"/proc/{pid}/task/{t}/status") as f:
                if "TracerPid:\t0\n" in f.read():
                    return False
        return bool(tasks)
    except OSError:
        return False


def run(ctx):
    strace = shutil.which("strace")
    assert strace, "strace is needed to hold the install"
    checked = b"MZ" + os.urandom(32 * 1024)
    newer = b"MZ" + os.urandom(16 * 1024)
    ctx.platform.page("/app/calendar", probe_page(PAGE % {
        "name": NAME, "size": len(checked), "checked": base64.b64encode(checked).decode(),
        "newer": base64.b64encode(newer).decode()}), host="www.velun.ir")
    shell = ctx.start_shell()
    folder = sudrim_dir(ctx)
    download = os.path.join(folder, NAME)
    ctx.wait_until(lambda: os.path.exists(download) and os.path.getsize(download) == len(checked), 30,
                   message="the first download")

    tracer = subprocess.Popen([strace, "-f", "-o", "/dev/null", "-p", str(shell.pid), "-e", "trace=renameat2",
                               "-e", f"inject=renameat2:delay_enter={HOLD_US}"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        ctx.wait_until(lambda: traced(shell.pid), 10, message="strace to attach")
        ctx.platform.page("/__e2e/go/install", "go", content_type="text/plain")
        # Taken: the download has its hand-over name, and putting it back is held.
        ctx.wait_until(lambda: not os.path.exists(download) and
                       any(n.startswith(".") and n.endswith("-" + NAME) for n in os.listdir(folder)),
                       HOLD_US / 1e6 + 10, message="the install to take the download")
        t_taken = time.monotonic()
        ctx.platform.page("/__e2e/go/begin", "go", content_type="text/plain")
        out = ctx.platform.wait_report({"kind": "done"}, timeout=60)["out"]
        ctx.log(f"the install ended {time.monotonic() - t_taken:.2f} s after it took the download")
    finally:
        tracer.send_signal(signal.SIGINT)
        tracer.wait(10)

    assert out["begin"] == {"ok": download} and out["chunk"] == {"ok": len(checked)}, out
    assert out["newer"] == {"ok": download} and out["newer_chunk"] == {"ok": len(newer)}, out
    assert out["install"] == {"err": "unknown package kind"}, out
    assert os.listdir(folder) == [NAME], os.listdir(folder)
    with open(download, "rb") as f:
        assert f.read() == newer, "the newer download did not win"
    assert not ctx.platform.reports({"kind": "page-error"}), ctx.platform.reports()
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
