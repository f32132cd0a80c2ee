"""A self-update that is neither an AppImage nor a Windows installer is handed to xdg-open (the
recording stand-in) as a copy under a name no begin or chunk reaches, and the shell ends with
status 0 soon after; the copy and the download both stay for the program that opens it."""

import os
import threading
import time

from pagekit import probe_page
from sudrimkit import assert_handed_over

PAGE = """
await call("velun_update_begin", {filename: "Velun-Setup.deb"});
await call("velun_update_chunk", {data: "ITxhcmNoPgo="});
const install = await call("velun_update_install");
await report({kind: "installed", install});
"""


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(PAGE), host="www.velun.ir")
    shell = ctx.start_shell()
    ended = {}
    threading.Thread(target=lambda: ended.update(status=shell.proc.wait(), t=time.time()), daemon=True).start()
    path = os.path.join(ctx.tmp, "velun-update", "Velun-Setup.deb")
    got = ctx.platform.wait_report({"kind": "installed"}, timeout=60)
    assert got["install"] == {"ok": path}, got
    call = ctx.wait_record("xdg-open", timeout=10)
    assert len(call["argv"]) == 2, call
    assert_handed_over(call["argv"][1], os.path.dirname(path), "Velun-Setup.deb")
    ctx.wait_until(lambda: "t" in ended, 10, message="the shell to end")
    assert ended["status"] == 0, (ended, shell.stderr_text()[-2000:])
    waited = ended["t"] - call["t"]
    ctx.log(f"the shell ended {waited:.2f} s after xdg-open started")
    assert 0.6 <= waited <= 2.5, waited
    for kept in (path, call["argv"][1]):
        with open(kept, "rb") as f:
            assert f.read() == b"!<arch>\n", f"{kept} is not kept as it was"
