"""Well-formed sign-in answers of any size the platform gives are read whole: a renewal, a
ticket and a redemption whose bodies are just under the client's bound (an inline avatar, say)
are honoured, so the rotated refresh token is stored and the hand-off signs in. One byte over
the bound, or tens of MiB of garbage, is a bad reply: the hand-off falls back to offline and
the share answers "bad-reply", each leaving the record as a bad reply does."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

BOUND = 16 * 1024 * 1024  # the largest answer body the shell reads
START = "https://www.velun.ir/app/calendar?driver=big"
NEXT = "/app/calendar?driver=big"
REFRESH, TICKET, SESSION = "/api/auth/refresh", "/api/sso/ticket", "/api/sso/client-session"
SHARED = "shared-refresh-token-from-redeem-01"


def padded(value, size):
    """`value` (a JSON object) written as exactly `size` bytes, the rest in an extra member."""
    head = json.dumps(value, separators=(",", ":"))[:-1] + ',"avatar":"data:image/png;base64,'
    tail = '"}'
    text = head + "A" * (size - len(head) - len(tail)) + tail
    assert len(text) == size and json.loads(text)["avatar"]
    return text


def renewal(size):
    return padded({"token": sk.ACCESS, "refreshToken": sk.ROTATED_REFRESH}, size)


def ticket(size):
    return padded({"ticket": sk.TICKET}, size)


def session(size):
    return padded({"user": {"id": "user-9"}, "token": "client-access-token-0009", "refreshToken": SHARED}, size)


GARBAGE = "x" * (40 * 1024 * 1024)

# name, scripted answer (path, body), log word (None: hand-off), refresh token stored afterwards
HANDOFF = [
    ("renewal just under the bound", (REFRESH, renewal(BOUND)), None, sk.ROTATED_REFRESH),
    ("ticket just under the bound", (TICKET, ticket(BOUND)), None, sk.ROTATED_REFRESH),
    ("renewal one byte over", (REFRESH, renewal(BOUND + 1)), "offline", sk.STORED_REFRESH),
    ("ticket one byte over", (TICKET, ticket(BOUND + 1)), "offline", sk.ROTATED_REFRESH),
    ("renewal of 40 MiB garbage", (REFRESH, GARBAGE), "offline", sk.STORED_REFRESH),
]


def run(ctx):
    shell = None
    for name, (path, body), word, after in HANDOFF:
        ctx.log(name)
        if shell:
            shell.stop()
        ctx.platform.reset()
        ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
        sk.good_platform(ctx, next_path=NEXT)
        sk.api(ctx, path, body=body, headers={"Content-Type": "application/json"})
        sk.clear_store(ctx)
        sk.store_record(ctx)
        shell = sk.start_shell(ctx, "shell-" + name.replace(" ", "-"), args=[START])
        line = sk.LOG + ("start: shared session \u2192 ticket hand-off\n" if word is None
                         else f"start: own sign-in ({word})\n")
        started = ctx.wait_until(lambda: [l for l in sk.log_lines(shell) if "start:" in l], 40, 0.02,
                                 f"the start line of {name}")
        assert started == [line], (name, started)
        page = sk.PageDriver(ctx, "big")
        signed_in = ctx.platform.requests(lambda r: r["path"] == "/api/sso/session")
        assert len(signed_in) == (1 if word is None else 0), (name, signed_in)
        if word is None:
            assert sk.SESSION_COOKIE in page.js("document.cookie")["ok"], name
        assert sk.stored_record(ctx)["refresh_token"] == after, (name, sk.stored_text(ctx))
        assert [p for p in sk.api_paths(ctx) if p != "/api/sso/session"] == \
            ([REFRESH] if path == REFRESH and word else [REFRESH, TICKET]), (name, sk.api_paths(ctx))
        assert not sk.lock_present(ctx), name

    # The redemption behind the share command, from the own page of the last shell.
    before = sk.stored_text(ctx)
    sk.api(ctx, SESSION, body=session(BOUND + 1), once=True, headers={"Content-Type": "application/json"})
    got = page.call("velun_signin_share", {"ticket": sk.TICKET})
    assert got == {"err": "bad-reply"}, got
    assert sk.stored_text(ctx) == before, "a bad reply leaves the record"
    sk.api(ctx, SESSION, body=session(BOUND), once=True, headers={"Content-Type": "application/json"})
    got = page.call("velun_signin_share", {"ticket": sk.TICKET})
    assert got == {"ok": True}, got
    stored = sk.stored_record(ctx)
    assert (stored["user_id"], stored["refresh_token"]) == ("user-9", SHARED), stored
    assert shell.alive(), "the shell survives every answer"
    shell.stop()
