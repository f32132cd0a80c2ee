"""A sign-in directory that is a link, or not this user's: sharing cannot work, the shell says
why once in its log (however often the watch reads the stamp), never writes through it, and
starts on its own sign-in."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

REFUSED = (sk.LOG + "sign-in directory refused (a link, not a directory, or not this user's), so sharing "
           "cannot work: {}\n")


def run(ctx):
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    sk.good_platform(ctx)
    sk.clear_store(ctx)
    sk.store_record(ctx)
    target = os.path.join(ctx.scratch, "elsewhere")
    os.makedirs(target)
    link = os.path.join(ctx.scratch, "signin-link")
    os.symlink(target, link)
    foreign = os.path.join(ctx.scratch, "foreign")
    os.makedirs(foreign)
    os.chown(foreign, 65534, 65534)
    for d in (link, foreign):
        shell = sk.start_shell(ctx, "shell-" + os.path.basename(d), env={"VELUN_SIGNIN_DIR": d})
        sk.wait_log(ctx, shell, sk.LOG + "start: own sign-in (busy)\n", timeout=20)
        sk.PageDriver(ctx, "main", seen=len(sk.ready_reports(ctx, "main")) - 1)
        time.sleep(3.5)  # two passes of the watch
        lines = sk.log_lines(shell)
        assert lines == [REFUSED.format(d), sk.LOG + "start: own sign-in (busy)\n"], lines
        assert os.listdir(target) == [] and os.listdir(foreign) == []
        assert sk.api_requests(ctx) == []
        shell.stop()
    assert sk.stored_record(ctx)["refresh_token"] == sk.STORED_REFRESH
