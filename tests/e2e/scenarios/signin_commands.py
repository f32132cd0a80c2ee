"""The sign-in page commands from real web views with sharing on: the own-page check before any
sign-in work (another host of the platform in window main, a private window), the framework's
argument texts, arguments of any content passed on exactly and never logged, each job's code
words, forget from a velun-battle window, forget-here's clear and reload (and "busy" with
nothing cleared), and stamp files of any content that never trigger a clear."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir))
import signinkit as sk  # noqa: E402

ODD_ACCESS = 'tok"en\\with<odd>&chars; and spaces'
ODD_TICKET = "  ticket \u00e9\u0648\u0644\u0646 \"quoted\" \\ / <b>\t"  # untrimmed
MISSING = "invalid args `{k}` for command `{c}`: command {c} missing required key {k}"
WRONG_TYPE = "invalid args `{k}` for command `{c}`: invalid type: integer `5`, expected a string"


def no_sign_in_work(ctx, before_stamp, before_store):
    assert sk.api_requests(ctx) == [], sk.api_requests(ctx)
    assert sk.stamp(ctx) == before_stamp
    assert sk.stored_text(ctx) == before_store


def run(ctx):
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    ctx.platform.page("/e2e/driven", sk.DRIVEN_PAGE)
    sk.good_platform(ctx)
    sk.clear_store(ctx)
    shell = sk.start_shell(ctx, "shell")
    sk.wait_log(ctx, shell, sk.LOG + "start: own sign-in (no-record)\n")
    page = sk.PageDriver(ctx, "main")
    ctx.platform.reset()
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    ctx.platform.page("/e2e/driven", sk.DRIVEN_PAGE)
    sk.good_platform(ctx)
    sk.store_record(ctx)
    stored, stamp0 = sk.stored_text(ctx), sk.stamp(ctx)

    # Not the own page: "no" before the switch, the store, the lock or the platform; a missing
    # or mistyped argument is the framework's text even there.
    assert page.call("velun_open_window", {"url": "https://www.velun.ir/e2e/driven?driver=priv",
                                           "label": "private-signin", "title": "priv"}) == {"ok": None}
    priv = sk.PageDriver(ctx, "priv")
    page.send(js="location.href = 'https://accounts.velun.ir/e2e/driven?driver=acc'")
    acc = sk.PageDriver(ctx, "acc")
    for other in (priv, acc):
        for cmd, args in [("velun_signin_state", {}), ("velun_signin_mint", {"access": "a"}),
                          ("velun_signin_share", {"ticket": "t"}), ("velun_signin_forget_here", {})]:
            assert other.call(cmd, args) == {"err": "no"}, (other.name, cmd)
        for cmd, key in [("velun_signin_mint", "access"), ("velun_signin_share", "ticket")]:
            assert other.call(cmd, {}) == {"err": MISSING.format(k=key, c=cmd)}, (other.name, cmd)
            assert other.call(cmd, {key: 5}) == {"err": WRONG_TYPE.format(k=key, c=cmd)}, (other.name, cmd)
    no_sign_in_work(ctx, stamp0, stored)
    acc.send(js="location.href = 'https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18'")
    page = sk.PageDriver(ctx, "main")  # the first load since the reset

    # The own page.
    assert page.call("velun_signin_state") == {"ok": {"signed_in": True}}
    for access, ticket in [("   ", None), ("\t\n", None), (None, ""), (None, " \u2003 ")]:
        if access is not None:
            assert page.call("velun_signin_mint", {"access": access}) == {"err": "bad-token"}
        else:
            assert page.call("velun_signin_share", {"ticket": ticket}) == {"err": "bad-ticket"}
    no_sign_in_work(ctx, stamp0, stored)
    assert sk.log_lines(shell)[-4:] == [sk.LOG + "mint: bad-token\n"] * 2 + [sk.LOG + "adopt: bad-ticket\n"] * 2

    # Arguments pass exactly as given, and the platform's refusals come back as code words.
    sk.api(ctx, "/api/sso/ticket", status=401, once=True)
    assert page.call("velun_signin_mint", {"access": ODD_ACCESS}) == {"err": "refused"}
    sk.api(ctx, "/api/sso/client-session", status=503, once=True)
    assert page.call("velun_signin_share", {"ticket": ODD_TICKET}) == {"err": "unavailable"}
    sk.api(ctx, "/api/sso/client-session", body={"user": {"id": "u"}, "token": "t", "refreshToken": "x" * 15},
           once=True)
    assert page.call("velun_signin_share", {"ticket": ODD_TICKET}) == {"err": "no-vault"}
    assert page.call("velun_signin_mint", {"access": "line\nfeed"}) == {"err": "unavailable"}  # not sendable
    reqs = sk.api_requests(ctx)
    assert [p for p, _, _ in reqs] == ["/api/sso/ticket", "/api/sso/client-session", "/api/sso/client-session"], reqs
    assert reqs[0][2]["authorization"] == "Bearer " + ODD_ACCESS
    assert reqs[1][1] == {"ticket": ODD_TICKET} and reqs[2][1] == {"ticket": ODD_TICKET}
    assert sk.stored_text(ctx) == stored, "failures leave the record"
    # A share of another user's ticket replaces the record.
    sk.api(ctx, "/api/sso/client-session",
           body={"user": {"id": "user-2"}, "token": "t", "refreshToken": sk.ROTATED_REFRESH}, once=True)
    assert page.call("velun_signin_share", {"ticket": ODD_TICKET}) == {"ok": True}
    assert sk.stored_record(ctx)["user_id"] == "user-2"
    text = shell.stderr_text()
    for secret in (ODD_ACCESS, ODD_TICKET, sk.TICKET, sk.ROTATED_REFRESH, sk.STORED_REFRESH):
        assert secret not in text, secret
    assert not sk.lock_present(ctx)

    # Stamp files of any content never make the shell clear; a newer number does, once.
    for junk in [b"abc\n", b"\xff\xfe9", b"+\n", b"99999999999999999999\n", b"12 34\n", b"", b"-5\n",
                 b"\x00" * 10, b" " * 5000 + b"7"]:
        sk.write_stamp_text(ctx, junk)
        time.sleep(0.3)
    time.sleep(1.8)
    assert sk.ELSEWHERE not in sk.log_lines(shell)
    sk.write_stamp_text(ctx, b"  42\n")
    sk.wait_log(ctx, shell, sk.ELSEWHERE, timeout=5)
    page = sk.next_load(ctx, page)
    time.sleep(1.8)
    assert sk.log_lines(shell).count(sk.ELSEWHERE) == 1

    # forget from a velun-battle window (no page check) signs out everywhere.
    assert page.call("velun_open_window", {"url": "https://www.velun.ir/e2e/driven?driver=battle",
                                           "label": "velun-battle-1", "title": "battle"}) == {"ok": None}
    battle = sk.PageDriver(ctx, "battle")
    assert battle.call("velun_signin_forget") == {"ok": True}
    assert battle.call("velun_signin_forget") == {"ok": False}
    assert [p for p, _, _ in sk.api_requests(ctx)][-1:] == ["/api/auth/logout"]
    assert sk.stored_text(ctx) is None
    assert [l for l in sk.log_lines(shell) if l != sk.ELSEWHERE][-2:] == [
        sk.LOG + "forget: record removed\n", sk.LOG + "forget: no record\n"]
    # The watch of this program sees the stamps its own forget raised (only forget-here takes
    # them): once, or twice when a pass fell between the two forgets. One more period, and it
    # has taken the newer.
    sk.wait_log(ctx, shell, sk.ELSEWHERE, count=2, timeout=5)
    time.sleep(1.8)
    assert sk.log_lines(shell).count(sk.ELSEWHERE) in (2, 3)
    page = sk.settled_load(ctx, page)

    # forget-here while another program holds the lock: "busy" after the time-out, nothing cleared.
    assert page.js("document.cookie = 'own=1; Secure; path=/'; document.cookie") == {"ok": "own=1"}
    sk.hold_foreign_lock(ctx)
    before = sk.stamp(ctx)
    # Many waiting jobs at once: each is answered, none holds up the others.
    many = battle.js("Promise.all(Array.from({length: 12}, () => window.__SHELL__.core.invoke("
                     "'velun_signin_forget', {}).then(v => 'ok ' + v, e => String(e))))")
    assert many == {"ok": ["busy"] * 12}, many
    assert page.call("velun_signin_forget_here") == {"err": "busy"}
    assert page.js("document.cookie") == {"ok": "own=1"}
    assert sk.stamp(ctx) == before
    sk.release_foreign_lock(ctx)

    # forget-here with no record: a new stamp all the same, the site data cleared, the
    # compiled-in start address shown, and the shell's own stamp not acted on again.
    known = len(sk.log_lines(shell))
    page.send(call="velun_signin_forget_here", args={})
    page = sk.settled_load(ctx, page)
    assert page.ready["href"] == sk.COMPILED_IN
    assert page.js("document.cookie") == {"ok": ""}
    assert sk.stamp(ctx) > before
    time.sleep(3.2)
    lines = sk.log_lines(shell)[known:]
    raced = sk.own_race_count(lines)
    assert [l for l in lines if l != sk.ELSEWHERE] == [sk.LOG + "forget: no record\n", sk.FORGET_HERE], lines
    assert lines.count(sk.ELSEWHERE) == raced, lines

    # A stored text that breaks the record rules reads as signed out.
    sk.store_record(ctx, '{"v":1,"user_id":"a.b","refresh_token":"' + sk.STORED_REFRESH + '"}')
    assert page.call("velun_signin_state") == {"ok": {"signed_in": False}}
    shell.stop()
