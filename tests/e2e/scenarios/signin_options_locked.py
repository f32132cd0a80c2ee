"""--velun-signin-state and --velun-signout without a display while the login collection is
locked: the keyring could only be unlocked through a prompt that nobody can answer here, so
the options answer at once as for a store that cannot be unlocked, and touch nothing."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

SIGNED_OUT = "shared sign-in: signed out\n"
NO_VAULT = "shared sign-in: sign-out failed (no-vault)\n"
LOGIN = "/org/freedesktop/secrets/collection/login"
# Far below the time a prompt waits, far above a quick answer on a loaded machine.
PROMPT_FREE_SECONDS = 10


def gdbus(ctx, method, *args):
    r = ctx.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                 "--object-path", "/org/freedesktop/secrets", "--method",
                 "org.freedesktop.Secret.Service." + method, *args], timeout=20)
    assert r.returncode == 0, (method, r.stderr)
    return r.stdout


def locked_items(ctx):
    """(unlocked, locked) item counts under the record's attributes, read without unlocking."""
    out = gdbus(ctx, "SearchItems", "{'service': 'ir.velun.desktop.signin', 'account': 'shared'}")
    unlocked, locked = out.split("], [")
    return unlocked.count("objectpath"), locked.count("objectpath")


def run(ctx):
    sk.good_platform(ctx)
    sk.clear_store(ctx)
    sk.store_record(ctx)
    gdbus(ctx, "Lock", f"['{LOGIN}']")
    assert locked_items(ctx) == (0, 1)

    # Where the options would otherwise prompt: with no display at all, and with both
    # display variables set but empty.
    no_display = [{"DISPLAY": None, "WAYLAND_DISPLAY": None}, {"DISPLAY": "", "WAYLAND_DISPLAY": ""}]
    cases = [
        (["--velun-signin-state"], (0, SIGNED_OUT, "")),
        (["--velun-signout"], (2, "", NO_VAULT)),
    ]
    for env in no_display:
        for args, expected in cases:
            before = sk.stamp(ctx)
            t0 = time.monotonic()
            p = ctx.start_shell(args=args, env=env)
            status = p.wait(PROMPT_FREE_SECONDS)
            waited = time.monotonic() - t0
            got = (status, p.stdout_text(), p.stderr_text())
            assert got == expected, (args, env, got)
            assert waited < PROMPT_FREE_SECONDS, (args, env, waited)
            # The record is still there, behind the lock; no stamp, no logout, no lock left.
            assert locked_items(ctx) == (0, 1), (args, env)
            assert sk.stamp(ctx) == before, (args, env)
            assert sk.api_requests(ctx) == [], (args, env, sk.api_requests(ctx))
            assert not sk.lock_present(ctx)
