"""The sign-out watch lives as long as window main: while a further window keeps the process
going after main is closed, the watcher thread ends at its next pass, and a sign-out elsewhere
is no longer acted on. With sharing off there is no watcher thread at all."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402


def watcher_threads(pid):
    names = []
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names.count("signout-watch")


def run(ctx):
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    ctx.platform.page("/e2e/driven", sk.DRIVEN_PAGE)
    sk.good_platform(ctx)
    sk.clear_store(ctx)

    off = sk.start_shell(ctx, "shell-off", env={"VELUN_SHARED_SIGNIN": "0"})
    sk.PageDriver(ctx, "main")
    assert watcher_threads(off.pid) == 0
    off.stop()

    shell = sk.start_shell(ctx, "shell")
    page = sk.PageDriver(ctx, "main", seen=1)
    assert watcher_threads(shell.pid) == 1
    assert page.call("velun_open_window", {"url": "https://www.velun.ir/e2e/driven?driver=other",
                                           "label": "private-other", "title": "other"}) == {"ok": None}
    sk.PageDriver(ctx, "other")
    main = ctx.wait_window(lambda w: w.pid == shell.pid and w.title == "Calendar")
    ctx.close_window(main)
    ctx.wait_until(lambda: not [w for w in ctx.windows() if w.pid == shell.pid and w.title == "Calendar"], 10,
                   0.05, "window main to close")
    ctx.wait_until(lambda: watcher_threads(shell.pid) == 0, 5, 0.05, "the watcher thread to end")
    assert shell.alive(), "the further window keeps the shell running"
    sk.write_stamp_text(ctx, "%d\n" % (time.time() * 1000))
    time.sleep(2.0)
    assert sk.ELSEWHERE not in sk.log_lines(shell)
    shell.stop()
