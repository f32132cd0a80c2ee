"""VELUN_SHARED_SIGNIN=0: "start: off" and the start address, no hand-off and no watch; the
commands answer as sharing off says and touch neither the store, the lock nor the network,
except that forget-here still clears this program's own site data and shows the compiled-in
start address."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

START = "https://www.velun.ir/app/calendar?driver=main&off=1"


def untouched(ctx, stored, stamp):
    assert sk.api_requests(ctx) == [], sk.api_requests(ctx)
    assert sk.stored_text(ctx) == stored
    assert sk.stamp(ctx) == stamp
    assert not os.path.exists(os.path.join(sk.signin_dir(ctx), "device.lock"))


def run(ctx):
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    sk.good_platform(ctx)
    sk.clear_store(ctx)
    sk.store_record(ctx)
    sk.write_stamp_text(ctx, "1000\n")
    os.chmod(sk.signin_dir(ctx), 0o700)
    stored = sk.stored_text(ctx)
    for value in ["0", " 0\n"]:
        ctx.platform.reset()
        ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
        sk.good_platform(ctx)
        shell = sk.start_shell(ctx, "shell-off-" + str(len(value)), args=[START], env={"VELUN_SHARED_SIGNIN": value})
        page = sk.PageDriver(ctx, "main")
        assert page.ready["href"] == START, page.ready  # no session address
        assert sk.log_lines(shell) == [sk.LOG + "start: off\n"], sk.log_lines(shell)

        assert page.call("velun_signin_state") == {"ok": {"signed_in": False}}
        assert page.call("velun_signin_mint", {"access": "page-access-token"}) == {"ok": False}
        assert page.call("velun_signin_share", {"ticket": "one-time-ticket-0123"}) == {"ok": False}
        assert page.call("velun_signin_forget") == {"ok": False}
        # Arguments are still taken first: the framework's text, not false.
        assert page.call("velun_signin_mint", {})["err"].startswith("invalid args `access`")
        untouched(ctx, stored, 1000)

        # No watch: a newer stamp is never acted on, with or without the focus.
        sk.write_stamp_text(ctx, "2000\n")
        time.sleep(2.0)
        ctx.activate(ctx.wait_window(lambda w: w.pid == shell.pid))
        time.sleep(0.5)
        assert sk.ELSEWHERE not in sk.log_lines(shell)

        # forget-here clears this program's own site data and loads the compiled-in address.
        assert page.js("document.cookie = 'own=1; Secure; path=/'; document.cookie") == {"ok": "own=1"}
        page.send(call="velun_signin_forget_here", args={})
        page = sk.next_load(ctx, page)
        assert page.ready["href"] == sk.COMPILED_IN, page.ready
        assert page.js("document.cookie") == {"ok": ""}
        assert sk.log_lines(shell) == [sk.LOG + "start: off\n", sk.LOG + "forget: this app clears its cookies now\n"]
        untouched(ctx, stored, 2000)
        sk.write_stamp_text(ctx, "1000\n")
        shell.stop()
