"""The start-up ticket hand-off, outcome by outcome, against the real keyring and the test
platform over TLS: what the window opens, the one log line, the platform calls in their order,
and what stays in the store. A start address with its own path and query is the `next`."""

import os
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

START = "https://www.velun.ir/app/calendar?driver=h&x=1"
NEXT = "/app/calendar?driver=h&x=1"
REFRESH, TICKET = "/api/auth/refresh", "/api/sso/ticket"
SHORT = "fifteen-bytes-x"  # one byte short of a refresh token

renewed = sk.record_json(refresh_token=sk.ROTATED_REFRESH)
# name, stored record, routes to script over the good platform, foreign lock,
# log word (None: hand-off), API calls made, record afterwards (None: none)
CASES = [
    ("no record", False, [], False, "no-record", [], None),
    ("busy", True, [], True, "busy", [], sk.STORED_REFRESH),
    ("refresh 401", True, [(REFRESH, 401, {"error": "x"})], False, "refused", [REFRESH], None),
    ("refresh 403", True, [(REFRESH, 403, "")], False, "refused", [REFRESH], None),
    ("refresh 500", True, [(REFRESH, 500, "")], False, "offline", [REFRESH], sk.STORED_REFRESH),
    ("refresh garbage", True, [(REFRESH, 200, "<html>")], False, "offline", [REFRESH], sk.STORED_REFRESH),
    ("refresh dropped", True, [(REFRESH, "drop", None)], False, "offline", [REFRESH], sk.STORED_REFRESH),
    ("short refresh token", True, [(REFRESH, 200, {"token": sk.ACCESS, "refreshToken": SHORT})], False,
     "no-vault", [REFRESH], sk.STORED_REFRESH),
    ("ticket 401", True, [(TICKET, 401, "")], False, "refused", [REFRESH, TICKET], None),
    ("ticket 500", True, [(TICKET, 500, "")], False, "offline", [REFRESH, TICKET], sk.ROTATED_REFRESH),
    ("ticket too short", True, [(TICKET, 200, {"ticket": "short"})], False, "offline", [REFRESH, TICKET],
     sk.ROTATED_REFRESH),
    ("success", True, [], False, None, [REFRESH, TICKET], sk.ROTATED_REFRESH),
]


def run(ctx):
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    for name, record, routes, foreign_lock, word, calls, after in CASES:
        ctx.log(name)
        ctx.platform.reset()
        ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
        sk.good_platform(ctx, next_path=NEXT)
        for path, status, body in routes:
            if status == "drop":
                sk.api(ctx, path, drop=True)
            else:
                sk.api(ctx, path, status=status, body=body)
        sk.clear_store(ctx)
        if record:
            sk.store_record(ctx)
        if foreign_lock:
            sk.hold_foreign_lock(ctx)
        shell = sk.start_shell(ctx, "shell-" + name.replace(" ", "-"), args=[START])
        line = sk.LOG + ("start: shared session \u2192 ticket hand-off\n" if word is None
                         else f"start: own sign-in ({word})\n")
        sk.wait_log(ctx, shell, line, timeout=30)
        page = sk.PageDriver(ctx, "h")
        assert page.ready["href"] == START, (name, page.ready)
        assert page.ready["globals"]["panel"] == START, (name, page.ready)  # never the session address

        reqs = sk.api_requests(ctx)
        assert [p for p, _, _ in reqs if p != "/api/sso/session"] == calls, (name, reqs)
        session = ctx.platform.requests(lambda r: r["path"] == "/api/sso/session")
        if word is None:
            # The window opened the session address, which signed the web view in.
            assert len(session) == 1, (name, session)
            q = urllib.parse.parse_qs(session[0]["query"])
            assert q == {"ticket": [sk.TICKET], "next": [NEXT]}, (name, session[0]["query"])
            assert "next=%2Fapp%2Fcalendar%3Fdriver%3Dh%26x%3D1" in session[0]["query"], session[0]["query"]
            assert sk.SESSION_COOKIE in page.js("document.cookie")["ok"], name
        else:
            assert not session, (name, session)
        if calls:
            path, body, headers = reqs[0]
            assert body == {"refreshToken": sk.STORED_REFRESH}, (name, body)
        if TICKET in calls:
            _, body, headers = [r for r in reqs if r[0] == TICKET][0]
            assert body == {"panel": "quvo-desktop"}, (name, body)
            assert headers["authorization"] == "Bearer " + sk.ACCESS, (name, headers)

        stored = sk.stored_record(ctx)
        assert (stored and stored["refresh_token"]) == after, (name, stored)
        if stored:
            assert stored["user_id"] == "user-1" and stored["v"] == 1, (name, stored)
        lines = sk.log_lines(shell)
        assert [l for l in lines if "start:" in l] == [line], (name, lines)
        text = shell.stderr_text()
        for secret in (sk.STORED_REFRESH, sk.ROTATED_REFRESH, sk.ACCESS, sk.TICKET):
            assert secret not in text, (name, "a token reached the log")
        assert sk.lock_present(ctx) == foreign_lock, (name, "the lock is released; a foreign one stays")
        shell.stop()
        sk.release_foreign_lock(ctx)

    # The renewal, the storing of the rotated token and the ticket request run under the lock.
    ctx.platform.reset()
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    sk.good_platform(ctx, next_path=NEXT)
    sk.api(ctx, REFRESH, body={"token": sk.ACCESS, "refreshToken": sk.ROTATED_REFRESH}, delay_ms=700)
    sk.api(ctx, TICKET, body={"ticket": sk.TICKET}, delay_ms=700)
    sk.clear_store(ctx)
    sk.store_record(ctx)
    shell = sk.start_shell(ctx, "shell-locked", args=[START])
    for path in (REFRESH, TICKET):
        pending = ctx.platform.wait_request(lambda r, p=path: r["path"] == p, done=False)
        assert pending["t_end"] is None, path
        assert sk.lock_present(ctx), f"device.lock is held while {path} is answered"
    sk.wait_log(ctx, shell, sk.LOG + "start: shared session \u2192 ticket hand-off\n", timeout=30)
    assert not sk.lock_present(ctx)
    shell.stop()
