"""The start-up hand-off against a platform that answers each exchange after 9.5 s, each
within the client's own time-outs. The renewal and the ticket request run under device.lock;
together they would outlast the 20 s after which another program takes the lock for stale.
The ticket request is cut off instead: offline, the renewed record kept, and the lock gone
before it could be judged stale."""

import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

START = "https://www.velun.ir/app/calendar?driver=s"
REFRESH, TICKET = "/api/auth/refresh", "/api/sso/ticket"
STALE_AGE = 20.0
# More than one 64 KiB piece: the body's second piece follows the pause.
PADDING = " " * 70000


def slow(ctx, path, body):
    """Headers after 7 s, the body whole 2.5 s later."""
    sk.api(ctx, path, body=json.dumps(body) + PADDING, delay_ms=7000, trickle_ms=2500)


def watch_lock(ctx, seen, stop):
    """Records the lock file's mtime and the wall-clock time it went away."""
    path = os.path.join(sk.signin_dir(ctx), "device.lock")
    while not stop.is_set():
        try:
            mtime = os.stat(path).st_mtime
            seen.setdefault("created", mtime)
        except FileNotFoundError:
            if "created" in seen and "gone" not in seen:
                seen["gone"] = time.time()
        time.sleep(0.01)


def run(ctx):
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    sk.good_platform(ctx)
    slow(ctx, REFRESH, {"token": sk.ACCESS, "refreshToken": sk.ROTATED_REFRESH})
    slow(ctx, TICKET, {"ticket": sk.TICKET})
    sk.clear_store(ctx)
    sk.store_record(ctx)

    seen, stop = {}, threading.Event()
    watcher = threading.Thread(target=watch_lock, args=(ctx, seen, stop), daemon=True)
    watcher.start()
    shell = sk.start_shell(ctx, "shell-slow", args=[START])
    sk.wait_log(ctx, shell, sk.LOG + "start: own sign-in (offline)\n", timeout=40)
    page = sk.PageDriver(ctx, "s")
    stop.set()
    watcher.join()

    assert page.ready["href"] == START, page.ready
    assert sk.api_paths(ctx) == [REFRESH, TICKET], sk.api_paths(ctx)
    assert not ctx.platform.requests(lambda r: r["path"] == "/api/sso/session")
    # The rotated refresh token was stored before the ticket request and stays.
    assert sk.stored_record(ctx)["refresh_token"] == sk.ROTATED_REFRESH, sk.stored_text(ctx)
    assert "created" in seen and "gone" in seen, seen
    held = seen["gone"] - seen["created"]
    assert held < STALE_AGE, f"the lock lived {held:.1f} s"
    assert not sk.lock_present(ctx)
