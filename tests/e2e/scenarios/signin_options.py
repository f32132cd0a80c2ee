"""--velun-signin-state and --velun-signout, run without a display: the line, the stream and
the exit status of each case, what is left in the store and the stamp, and what the platform
was sent. Both options: the state query wins; the sharing switch is not read."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

SIGNED_IN = "shared sign-in: signed in\n"
SIGNED_OUT = "shared sign-in: signed out\n"
REMOVED = "shared sign-in: signed out (record removed)\n"
NO_RECORD = "shared sign-in: signed out (no record)\n"
BUSY = "shared sign-in: sign-out failed (busy)\n"
NO_VAULT = "shared sign-in: sign-out failed (no-vault)\n"
NO_BUS = "unix:path=/nonexistent/bus"


def option(ctx, args, env=None):
    env = dict({"DISPLAY": None, "WAYLAND_DISPLAY": None}, **(env or {}))
    p = ctx.start_shell(args=args, env=env)
    status = p.wait(30)
    return status, p.stdout_text(), p.stderr_text(), p


def run(ctx):
    sk.good_platform(ctx)
    valid = sk.record_json()
    # args, stored text (None: nothing), env, (status, stdout, stderr), record kept,
    # stamp raised, logout sent
    cases = [
        (["--velun-signin-state"], valid, {}, (0, SIGNED_IN, ""), True, False, False),
        (["--velun-signin-state", "--velun-signout"], valid, {}, (0, SIGNED_IN, ""), True, False, False),
        (["--velun-signout", "--velun-signin-state"], valid, {}, (0, SIGNED_IN, ""), True, False, False),
        (["https://www.velun.ir/app/x", "--velun-signin-state", "--velun-signin-state"], valid, {},
         (0, SIGNED_IN, ""), True, False, False),
        (["--velun-signin-state"], None, {}, (0, SIGNED_OUT, ""), False, False, False),
        (["--velun-signin-state"], '{"v":1,"user_id":"a.b","refresh_token":"' + sk.STORED_REFRESH + '"}', {},
         (0, SIGNED_OUT, ""), True, False, False),
        (["--velun-signin-state"], valid, {"VELUN_SHARED_SIGNIN": "0"}, (0, SIGNED_IN, ""), True, False, False),
        (["--velun-signin-state"], valid, {"DBUS_SESSION_BUS_ADDRESS": NO_BUS}, (0, SIGNED_OUT, ""), True, False,
         False),
        (["--velun-signout"], valid, {}, (0, REMOVED, ""), False, True, True),
        (["--velun-signout", "--velun-signout"], valid, {"VELUN_SHARED_SIGNIN": "0"}, (0, REMOVED, ""), False,
         True, True),
        (["--velun-signout"], None, {}, (0, NO_RECORD, ""), False, True, False),
        (["--velun-signout"], valid, {"DBUS_SESSION_BUS_ADDRESS": NO_BUS}, (2, "", NO_VAULT), True, False, False),
    ]
    for args, stored, env, expected, kept, raised, logout in cases:
        ctx.platform.reset()
        sk.good_platform(ctx)
        sk.clear_store(ctx)
        if stored is not None:
            sk.store_record(ctx, stored)
        before = sk.stamp(ctx)
        status, out, err, p = option(ctx, args, env)
        assert (status, out, err) == expected, (args, env, status, out, err)
        now = sk.stored_text(ctx)
        assert (now == stored) if kept else (now is None), (args, env, now)
        assert (sk.stamp(ctx) != before) == raised, (args, env, before, sk.stamp(ctx))
        if raised:
            assert sk.stamp(ctx) > (before or 0)
        sent = [(path, body) for path, body, _ in sk.api_requests(ctx)]
        assert sent == ([("/api/auth/logout", {"everywhere": True, "refreshToken": sk.STORED_REFRESH})]
                        if logout else []), (args, sent)
        assert not sk.lock_present(ctx)
        assert not ctx.windows() or all(w.pid != p.pid for w in ctx.windows()), "no window opens"

    # Another program holds the lock for longer than the 3 s time-out: busy, nothing touched.
    sk.clear_store(ctx)
    sk.store_record(ctx, valid)
    sk.hold_foreign_lock(ctx)
    before = sk.stamp(ctx)
    t0 = time.monotonic()
    status, out, err, _ = option(ctx, ["--velun-signout"])
    waited = time.monotonic() - t0
    assert (status, out, err) == (2, "", BUSY), (status, out, err)
    assert waited >= 3.0, waited
    assert sk.stored_text(ctx) == valid and sk.stamp(ctx) == before and sk.lock_present(ctx)
    assert sk.api_requests(ctx) == []
    # The state query reads without the lock.
    assert option(ctx, ["--velun-signin-state"])[:3] == (0, SIGNED_IN, "")
    sk.release_foreign_lock(ctx)
