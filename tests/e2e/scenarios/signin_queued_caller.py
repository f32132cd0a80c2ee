"""A sign-in call is judged by the page that sent it, not by what window main shows when its
queued body finally runs: a page on another host of the platform domain (granted by the tables,
not the own page) fills the async workers with catalogue installs that wait for consent, queues
a mint with its own token, a share with its own ticket and a forget-here, then moves window main
to a page of the platform host. When the installs end the queued calls are refused: the platform
never sees the token or the ticket, the keyring record and the stamp stay as they were, and the
window is neither cleared nor reloaded."""

import base64
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

# The async pool's largest size: every worker then waits on an install.
INSTALLS = 8
CONSENT_MS = 15000
TOKEN = "token-of-the-cdn-page"
TICKET = "ticket-of-the-cdn-page"

QUEUE = r"""(() => {
  window.__queued = {};
  for (const [cmd, args] of [['velun_signin_mint', {access: %r}], ['velun_signin_share', {ticket: %r}],
                             ['velun_signin_forget_here', {}]])
    window.__SHELL__.core.invoke(cmd, args).then(v => { __queued[cmd] = {ok: v}; }, e => { __queued[cmd] = {err: e}; });
  return 1;
})()""" % (TOKEN, TICKET)


def pages(ctx):
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    ctx.platform.page("/landing", sk.DRIVEN_PAGE)
    ctx.platform.page("/app/foreign", sk.DRIVEN_PAGE, host="cdn.velun.ir")
    sk.good_platform(ctx)


def run(ctx):
    pages(ctx)
    sk.clear_store(ctx)
    shell = sk.start_shell(ctx, "shell")
    sk.wait_log(ctx, shell, sk.LOG + "start: own sign-in (no-record)\n")
    page = sk.PageDriver(ctx, "main")
    ctx.platform.reset()
    pages(ctx)
    sk.store_record(ctx)
    stored, stamp0 = sk.stored_text(ctx), sk.stamp(ctx)
    ctx.standin_behaviour("pkexec", sleep_ms=CONSENT_MS)

    page.send(js="location.href = 'https://cdn.velun.ir/app/foreign?driver=cdn'")
    cdn = sk.PageDriver(ctx, "cdn")
    for i in range(INSTALLS):
        assert "ok" in cdn.call("velun_sudrim_begin", {"filename": f"p{i}.deb"}), i
        assert cdn.call("velun_sudrim_chunk", {"data": base64.b64encode(b"x").decode()}) == {"ok": 1}, i
        assert cdn.js("(window.__SHELL__.core.invoke('velun_sudrim_install', {kind: 'deb'}).catch(() => 0), 1)") == {"ok": 1}
        # The install has taken the slot and waits for consent before the next download begins.
        ctx.wait_until(lambda n=i + 1: len(ctx.records("pkexec")) == n, 20, 0.05, f"install {i + 1}")
    assert cdn.js(QUEUE) == {"ok": 1}
    # Let the calls reach the shell before the page goes.
    cdn.send(js="setTimeout(() => { location.href = 'https://www.velun.ir/landing?driver=landing'; }, 1000), 1")
    landing = sk.PageDriver(ctx, "landing")
    # Still waiting: the queued calls have not run.
    assert len(ctx.records("pkexec")) == INSTALLS

    # An async call queued after them answers only once the workers have taken them up.
    assert "ok" in landing.call("velun_sudrim_installed")
    time.sleep(2)  # room for a job that was handed on to reach the platform
    assert sk.api_requests(ctx) == [], sk.api_requests(ctx)
    assert sk.stored_text(ctx) == stored
    assert sk.stamp(ctx) == stamp0
    # Not cleared or reloaded: the landing page is still the newest load, and it is signed in.
    assert sk.ready_reports(ctx, "landing")[1:] == [] and sk.ready_reports(ctx, "main") == []
    assert landing.call("velun_signin_state") == {"ok": {"signed_in": True}}
    assert not [line for line in sk.log_lines(shell)
                if line.startswith(tuple(sk.LOG + w for w in ("mint", "adopt", "forget")))], sk.log_lines(shell)
    shell.stop()
