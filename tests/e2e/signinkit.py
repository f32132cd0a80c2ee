"""What the sign-in scenarios share: the sign-in directory and the stored record as the shell
computes and keeps them, the platform's sign-in API as scripted answers, and drivers that
follow a page through reloads.

Import it from a scenario with
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
"""

import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "pages", "driver"))
from driver import DRIVEN_PAGE, Driver  # noqa: E402,F401

SERVICE = {"service": "ir.velun.desktop.signin", "account": "shared"}
COMPILED_IN = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18"
PANEL_PATH = "/app/calendar?standalone=1&sv=1.0.0.18"
LOG = "[velun-signin] "
ELSEWHERE = LOG + "signed out elsewhere: clearing this app's cookies and showing the sign-in wall\n"
FORGET_HERE = LOG + "forget: this app clears its cookies now\n"

# Tokens as the platform hands them out: 16 bytes or more of token characters.
STORED_REFRESH = "stored-refresh-token-0000000001"
ROTATED_REFRESH = "rotated-refresh-token-000000002"
ACCESS = "access-token-from-refresh-0001"
TICKET = "one-time-ticket-0123456789abcdef"
SESSION_COOKIE = "velun_session=signed-in-by-ticket"


def home_hash(home):
    """The low 32 bits of 64-bit FNV-1a over HOME's bytes, as the shell names its folder."""
    state = 0x84222325
    for b in home.encode():
        state = ((state ^ b) * 0x1B3) & 0xFFFFFFFF
    return f"{state:08x}"


def signin_dir(ctx):
    return os.path.join(ctx.runtime_dir, "velun-signin-" + home_hash(ctx.home))


def stamp(ctx):
    """The sign-out stamp's number, or None when there is none."""
    try:
        with open(os.path.join(signin_dir(ctx), "signed-out-at")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return None


def write_stamp_text(ctx, text):
    d = signin_dir(ctx)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "signed-out-at"), "wb") as f:
        f.write(text if isinstance(text, bytes) else text.encode())


def hold_foreign_lock(ctx):
    """A fresh device.lock of another program; remove it with release_foreign_lock."""
    d = signin_dir(ctx)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "device.lock"), "w") as f:
        f.write("4242\n")


def release_foreign_lock(ctx):
    try:
        os.unlink(os.path.join(signin_dir(ctx), "device.lock"))
    except FileNotFoundError:
        pass


def lock_present(ctx):
    return os.path.exists(os.path.join(signin_dir(ctx), "device.lock"))


def record_json(user_id="user-1", refresh_token=STORED_REFRESH, updated_at=1):
    return json.dumps({"v": 1, "user_id": user_id, "refresh_token": refresh_token,
                       "updated_at": updated_at}, separators=(",", ":"))


def store_record(ctx, text=None):
    ctx.keyring_store("Velun shared sign-in (shared)", text if text is not None else record_json(), **SERVICE)


def stored_text(ctx):
    return ctx.keyring_lookup(**SERVICE)


def stored_record(ctx):
    text = stored_text(ctx)
    return json.loads(text) if text else None


def clear_store(ctx):
    ctx.keyring_clear(**SERVICE)


def api(ctx, path, status=200, body=None, **kw):
    """Scripts one sign-in API answer (POST)."""
    if isinstance(body, (dict, list)):
        ctx.platform.route(path, method="POST", status=status, json_body=body, **kw)
    else:
        ctx.platform.route(path, method="POST", status=status, body=body or "", **kw)


def good_platform(ctx, next_path=PANEL_PATH, user_id="user-1"):
    """A platform that renews, mints, redeems and logs out, and a session page that signs the
    web view in with a cookie and goes on to `next`."""
    api(ctx, "/api/auth/refresh", body={"token": ACCESS, "refreshToken": ROTATED_REFRESH})
    api(ctx, "/api/sso/ticket", body={"ticket": TICKET})
    api(ctx, "/api/sso/client-session",
        body={"user": {"id": user_id}, "token": "client-access-token-0001", "refreshToken": STORED_REFRESH})
    api(ctx, "/api/auth/logout", status=204)
    ctx.platform.route("/api/sso/session", method="GET", status=302,
                       headers={"Location": next_path, "Set-Cookie": SESSION_COOKIE + "; Secure; Path=/"})


def api_requests(ctx):
    """(path, parsed JSON body, headers) of every sign-in API request, oldest first."""
    out = []
    for r in ctx.platform.requests(lambda r: r["path"].startswith("/api/")):
        try:
            body = json.loads(r["body"]) if r.get("body") else None
        except ValueError:
            body = r.get("body")
        out.append((r["path"], body, r["headers"]))
    return out


def api_paths(ctx):
    return [p for p, _, _ in api_requests(ctx)]


def log_lines(proc):
    return [line + "\n" for line in proc.stderr_text().splitlines() if line.startswith(LOG)]


def wait_log(ctx, proc, line, count=1, timeout=20):
    """Waits until `line` (with its line feed) is in proc's standard error `count` times."""
    return ctx.wait_until(lambda: log_lines(proc).count(line) >= count, timeout, 0.02,
                          f"{line.strip()!r} x{count} from {proc.name}")


def ready_reports(ctx, name):
    return ctx.platform.reports(lambda r: r.get("kind") == "driver-ready" and r.get("driver") == name)


class PageDriver(Driver):
    """A Driver for the newest load of the page named `name`: waits for a driver-ready report
    beyond the `seen` ones that were there before."""

    def __init__(self, ctx, name, seen=0, timeout=40):
        self.ctx, self.name, self.n = ctx, name, 0
        found = ctx.wait_until(lambda: ready_reports(ctx, name)[seen:], timeout, 0.05,
                               f"page {name} to load (beyond {seen})")
        self.ready = found[0]
        self.loads = seen + 1
        # Step answers of this load only: earlier loads counted their steps from 1 as well.
        every = ctx.platform.reports()
        self.since = [i for i, r in enumerate(every)
                      if r.get("kind") == "driver-ready" and r.get("driver") == name][seen]

    def step(self, **fields):
        self.send(**fields)
        n, name = self.n, self.name

        def answered():
            later = self.ctx.platform.reports()[self.since:]
            m = [r for r in later if r.get("kind") == "driver-step" and r.get("driver") == name and r.get("n") == n]
            return m[0] if m else None
        return self.ctx.wait_until(answered, 30, 0.05, f"step {n} of page {name}")["out"]


def next_load(ctx, driver, timeout=20):
    """The driver of the next load of the same page (after a reload by the shell)."""
    return PageDriver(ctx, driver.name, seen=driver.loads, timeout=timeout)


def settled_load(ctx, driver, quiet=1.0, timeout=20):
    """The driver of the newest load of the same page once its reloads have stopped for `quiet`
    seconds. A sign-out watch pass that falls between this program's own stamp write and its
    taking of that stamp reloads too, so one reload or two may follow a sign-out."""
    name = driver.name
    ctx.wait_until(lambda: len(ready_reports(ctx, name)) > driver.loads, timeout, 0.05,
                   f"page {name} to load (beyond {driver.loads})")
    seen = len(ready_reports(ctx, name))
    while True:
        time.sleep(quiet)
        now = len(ready_reports(ctx, name))
        if now == seen:
            return PageDriver(ctx, name, seen=seen - 1)
        seen = now


def own_race_count(lines):
    """How many sign-out-elsewhere lines came before forget-here's own line in `lines`: a watch
    pass between the forget's stamp write and forget-here's taking of that stamp acts on it as
    well (at most one pass fits). One after forget-here's line is not a race but a fault."""
    end = len(lines) - 1 - lines[::-1].index(FORGET_HERE)
    raced = lines[:end].count(ELSEWHERE)
    assert raced <= 1, lines
    return raced


def start_shell(ctx, name, args=(), env=None):
    """A shell of the same user; each gets its own website data so that one's cookies are
    never another's."""
    data = os.path.join(ctx.scratch, "data-" + name)
    full = {"XDG_DATA_HOME": os.path.join(data, "share"), "XDG_CACHE_HOME": os.path.join(data, "cache")}
    full.update(env or {})
    return ctx.start_shell(args=list(args), env=full, name=name)


def monotonic_ms():
    return time.monotonic() * 1000.0
