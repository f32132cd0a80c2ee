"""A stuck program that holds flock(2) on the sign-in directory (one stopped while it judged a
stale device.lock, say) never hangs this one: --velun-signout ends within a few seconds, and
the start-up hand-off shows its window at once after both exchanges. A release that cannot
have the directory's flock leaves the lock file, to age out as stale."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

START = "https://www.velun.ir/app/calendar?driver=stuck"
NEXT = "/app/calendar?driver=stuck"
HOLD_SECONDS = 25
# Far below the hold, far above what the work takes on a loaded machine.
FEW_SECONDS = 8

HOLDER = """
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
fcntl.flock(fd, fcntl.LOCK_EX)
print("held", flush=True)
time.sleep(float(sys.argv[2]))
"""


def hold_directory(ctx, name):
    d = sk.signin_dir(ctx)
    os.makedirs(d, mode=0o700, exist_ok=True)
    holder = ctx.start_shell(args=["-c", HOLDER, d, str(HOLD_SECONDS)], binary=sys.executable, name=name)
    ctx.wait_until(lambda: "held" in holder.stdout_text(), 10, 0.02, "the foreign flock")
    return holder


def run(ctx):
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    sk.good_platform(ctx, next_path=NEXT)

    # Sign-out everywhere while the directory's flock is held.
    sk.clear_store(ctx)
    sk.store_record(ctx)
    holder = hold_directory(ctx, "holder-signout")
    before = sk.stamp(ctx)
    t0 = time.monotonic()
    p = ctx.start_shell(args=["--velun-signout"], env={"DISPLAY": None, "WAYLAND_DISPLAY": None})
    status = p.wait(FEW_SECONDS)
    assert (status, p.stdout_text()) == (0, "shared sign-in: signed out (record removed)\n"), p.stderr_text()
    assert time.monotonic() - t0 < FEW_SECONDS
    assert holder.alive(), "the flock was held all along"
    assert sk.stored_text(ctx) is None
    assert (sk.stamp(ctx) or 0) > (before or 0)
    assert sk.api_paths(ctx) == ["/api/auth/logout"], sk.api_paths(ctx)
    # Not removed without the directory's guard; it ages out as stale.
    assert sk.lock_present(ctx)
    holder.stop()
    sk.release_foreign_lock(ctx)  # as if 20 s had passed

    # The start-up hand-off while the directory's flock is held.
    ctx.platform.reset()
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    sk.good_platform(ctx, next_path=NEXT)
    sk.store_record(ctx)
    holder = hold_directory(ctx, "holder-start")
    shell = sk.start_shell(ctx, "shell-stuck", args=[START])
    answered = ctx.platform.wait_request(lambda r: r["path"] == "/api/sso/ticket", timeout=20)
    sk.wait_log(ctx, shell, sk.LOG + "start: shared session \u2192 ticket hand-off\n", timeout=FEW_SECONDS)
    page = sk.PageDriver(ctx, "stuck", timeout=FEW_SECONDS)
    shown = time.monotonic()
    assert holder.alive(), "the flock was held all along"
    assert shown - answered["t_end"] < FEW_SECONDS, shown - answered["t_end"]
    assert sk.SESSION_COOKIE in page.js("document.cookie")["ok"]
    assert sk.stored_record(ctx)["refresh_token"] == sk.ROTATED_REFRESH
    assert shell.windows(), "the main window is shown"
    holder.stop()
    shell.stop()
