"""Two shells of one user share a sign-in: the first mints the shared record from its page's
sign-in, the second starts signed in through the session address. A sign-out everywhere in one
(forget-here) and from the program option reaches the other through the stamp: without focus
within the watcher's period, and at once when its window gains the focus; each new stamp acts
once, and a shell's own forget-here is not acted on again (a watch pass that falls between
its stamp write and its taking of the stamp acts too, which does no harm)."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

START_B = "https://www.velun.ir/app/calendar?driver=b"
NEXT_B = "/app/calendar?driver=b"
PAGE_ACCESS = "page.access/token+with=odd~chars and spaces"  # passed on exactly, never logged


def window_of(ctx, shell):
    return ctx.wait_window(lambda w: w.pid == shell.pid and w.title == "Calendar", timeout=20)


def forget_here(page):
    """Calls velun_signin_forget_here without waiting: the reload that the command asks for
    before it answers replaces the page, which then never sees the answer."""
    page.send(call="velun_signin_forget_here", args={})


def elsewhere_count(shell):
    return sk.log_lines(shell).count(sk.ELSEWHERE)


def when_elsewhere(ctx, shell, count, timeout=10):
    """Monotonic time at which `shell` logged its count-th sign-out-elsewhere line."""
    ctx.wait_until(lambda: elsewhere_count(shell) >= count, timeout, 0.01,
                   f"{shell.name} to act on sign-out #{count}")
    return time.monotonic()


def run(ctx):
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    sk.good_platform(ctx, next_path=NEXT_B)
    sk.clear_store(ctx)

    a = sk.start_shell(ctx, "shell-a")
    sk.wait_log(ctx, a, sk.LOG + "start: own sign-in (no-record)\n")
    page_a = sk.PageDriver(ctx, "main")
    assert page_a.call("velun_signin_state") == {"ok": {"signed_in": False}}

    # The first shell hands its page's sign-in to the shared record.
    assert page_a.call("velun_signin_mint", {"access": PAGE_ACCESS}) == {"ok": True}
    sk.wait_log(ctx, a, sk.LOG + "mint: shared record written\n")
    reqs = sk.api_requests(ctx)
    assert [p for p, _, _ in reqs] == ["/api/sso/ticket", "/api/sso/client-session"], reqs
    assert reqs[0][2]["authorization"] == "Bearer " + PAGE_ACCESS
    assert reqs[1][1] == {"ticket": sk.TICKET}
    assert sk.stored_record(ctx)["refresh_token"] == sk.STORED_REFRESH
    assert page_a.call("velun_signin_state") == {"ok": {"signed_in": True}}
    assert PAGE_ACCESS not in a.stderr_text()

    # The second starts signed in: refresh, then ticket, then the session page.
    b = sk.start_shell(ctx, "shell-b", args=[START_B])
    sk.wait_log(ctx, b, sk.LOG + "start: shared session \u2192 ticket hand-off\n", timeout=30)
    page_b = sk.PageDriver(ctx, "b")
    assert page_b.ready["href"] == START_B, page_b.ready
    assert sk.api_paths(ctx)[2:] == ["/api/auth/refresh", "/api/sso/ticket", "/api/sso/session"], sk.api_paths(ctx)
    assert sk.SESSION_COOKIE in page_b.js("document.cookie")["ok"]
    assert sk.stored_record(ctx)["refresh_token"] == sk.ROTATED_REFRESH

    # Site data of the first shell, to see it go.
    assert page_a.js("document.cookie = 'own=a; Secure; path=/'; localStorage.setItem('k', 'v'); "
                     "document.cookie")["ok"] == "own=a"

    # Sign-out everywhere from the first shell while it has the focus.
    win_a, win_b = window_of(ctx, a), window_of(ctx, b)
    ctx.activate(win_a)
    ctx.wait_until(lambda: window_of(ctx, a).focused, 10, 0.05, "shell A focused")
    forget_here(page_a)
    t_out = time.monotonic()
    # The second, without the focus, acts on the stamp by its watcher (timed first: it also dates
    # the watcher's passes for the focus check below).
    t_b = when_elsewhere(ctx, b, 1)
    sk.wait_log(ctx, a, sk.LOG + "forget: this app clears its cookies now\n")
    lines = sk.log_lines(a)
    assert lines.index(sk.LOG + "forget: record removed\n") < lines.index(
        sk.LOG + "forget: this app clears its cookies now\n"), lines
    logout = [(p, body) for p, body, _ in sk.api_requests(ctx) if p == "/api/auth/logout"]
    assert logout == [("/api/auth/logout", {"everywhere": True, "refreshToken": sk.ROTATED_REFRESH})], logout
    assert sk.stored_text(ctx) is None
    first_stamp = sk.stamp(ctx)
    assert first_stamp, "forget raised the stamp"
    # The first shell shows the compiled-in start address with its site data gone.
    page_a = sk.settled_load(ctx, page_a)
    assert page_a.ready["href"] == sk.COMPILED_IN, page_a.ready
    assert page_a.js("document.cookie + '|' + localStorage.length") == {"ok": "|0"}

    # The second clears and reloads its own start address.
    assert not window_of(ctx, b).focused
    ctx.log(f"the other shell acted {1000 * (t_b - t_out):.0f} ms after the forget was sent")
    assert t_b - t_out < 3.0, "seen by the watcher within its period"
    page_b = sk.next_load(ctx, page_b)
    assert page_b.ready["href"] == START_B, page_b.ready  # the start address, not the session page
    assert page_b.js("document.cookie") == {"ok": ""}
    assert len(ctx.platform.requests(lambda r: r["path"] == "/api/sso/session")) == 1

    # The program option signs out everywhere again; the second shell gains the focus right after
    # and acts at once, well before its watcher's next pass (which the first reaction dates).
    acted_by_focus = False
    for attempt in range(3):
        phase = t_b if attempt == 0 else t_b2
        time.sleep(max(0.0, phase + 0.2 - time.monotonic()))
        before = elsewhere_count(b)
        r = subprocess.run([ctx.shell, "--velun-signout"], env={k: v for k, v in ctx.env.items() if k != "DISPLAY"},
                           capture_output=True, text=True, timeout=30)
        assert (r.returncode, r.stdout, r.stderr) == (0, "shared sign-in: signed out (no record)\n", ""), r
        t_focus = time.monotonic()
        ctx.activate(win_b)
        t_b2 = when_elsewhere(ctx, b, before + 1)
        ctx.log(f"focus attempt {attempt}: acted {1000 * (t_b2 - t_focus):.0f} ms after the focus, "
                f"{1000 * (t_b2 - phase):.0f} ms after the previous pass")
        if t_focus - phase < 0.9:
            # The watcher's next pass is due 1.5 s after the previous one.
            assert t_b2 - phase < 1.4, "acted on focus, not by the next watcher pass"
            acted_by_focus = True
            break
        ctx.activate(win_a)  # lose the focus again for the next attempt
        time.sleep(0.3)
    assert acted_by_focus, "the option run took too long to test the focus check"
    page_b = sk.next_load(ctx, page_b)
    assert page_b.ready["href"] == START_B

    # Each new stamp acts once in each shell; the first never acts on its own forget-here.
    time.sleep(3.5)
    stamps = 1 + attempt + 1
    assert elsewhere_count(b) == stamps, sk.log_lines(b)
    assert elsewhere_count(a) - sk.own_race_count(sk.log_lines(a)) == stamps - 1, sk.log_lines(a)
    assert not [l for l in sk.log_lines(a) + sk.log_lines(b) if "directory refused" in l]
    a.stop()
    b.stop()
