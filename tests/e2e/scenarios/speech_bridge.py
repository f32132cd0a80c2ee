"""Speech bridge in window main with spd-say installed: the page globals, ping and pong,
speak messages reaching the stand-in with the exact arguments, and stop."""

import json

from speechkit import go, spoken, wait_spoken

START = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18"

# (message fields, spd-say arguments after "-C", or None when nothing may be spoken).
# The bridge's field rules first, then the shell's rate and language mapping.
CASES = [
    ({"text": "-C hi", "lang": "fa-IR", "rate": 1.5}, ["-r", "50", "-l", "fa", "--", "-C hi"]),
    ({"text": "\u0633\u0644\u0627\u0645 \u062f\u0646\u06cc\u0627"},
     ["-r", "0", "-l", "fa", "--", "\u0633\u0644\u0627\u0645 \u062f\u0646\u06cc\u0627"]),
    ({"text": "   "}, None),
    ({"text": "hello", "lang": "en_US", "rate": 2}, ["-r", "100", "-l", "en", "--", "hello"]),
    ({"text": "x", "lang": "", "rate": 0.05}, ["-r", "-90", "-l", "", "--", "x"]),
    ({"text": 42, "lang": "en"}, None),
    ({"text": "y", "lang": "EN-gb", "rate": 2.5}, ["-r", "0", "-l", "EN", "--", "y"]),
    ({"text": "z", "lang": 5, "rate": "1.5"}, ["-r", "0", "-l", "fa", "--", "z"]),
    ({"text": "q", "lang": None, "rate": 0}, ["-r", "0", "-l", "fa", "--", "q"]),
    ({"text": "r", "rate": -1}, ["-r", "0", "-l", "fa", "--", "r"]),
    ({"text": "s", "rate": 1.125}, ["-r", "13", "-l", "fa", "--", "s"]),
    ({"text": "t", "rate": 0.875}, ["-r", "-13", "-l", "fa", "--", "t"]),
    ({"text": ""}, None),
    # 500 characters: the first 400 UTF-16 units, leading blanks counted, then trimmed.
    ({"text": "  " + "a" * 498}, ["-r", "0", "-l", "fa", "--", "a" * 398]),
    ({"text": "b" * 399 + " " + "c" * 100}, ["-r", "0", "-l", "fa", "--", "b" * 399]),
    ({"text": "\u0628" * 500}, ["-r", "0", "-l", "fa", "--", "\u0628" * 400]),
    ({"text": "\t\n\u00a0 "}, None),
    # One argument whatever it holds: no shell reads it.
    ({"text": "say \"hi\"; rm -rf $HOME `id` *\nline two"},
     ["-r", "0", "-l", "fa", "--", "say \"hi\"; rm -rf $HOME `id` *\nline two"]),
]

# Messages the bridge must ignore: not its prefix, no string type, a type it does not know.
IGNORED = [{"type": "velun.tts.other", "text": "o"}, {"type": "tts.speak", "text": "o"},
           {"type": 7, "text": "o"}, {"text": "o"}]

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>speech bridge</title>
<script src="/speech/kit.js"></script></head><body><script>
const CASES = %(cases)s;
const IGNORED = %(ignored)s;
kit.main(async function () {
  const globals = kit.globals();
  globals.scope_root = window.__vlScopeTarget(window.__VL_PANEL_URL, location.origin + "/", "");
  globals.scope_own = window.__vlScopeTarget(window.__VL_PANEL_URL, location.href, "");
  await kit.report({kind: "globals", globals});

  // A stop before any probe calls nothing. Of two pings sent together, the second finds the
  // probe under way and gets no pong; a ping after the probe has answered gets one at once.
  kit.tts("stop");
  kit.tts("ping");
  kit.tts("ping");
  await kit.until(() => kit.pongs.length >= 1, 20000);
  kit.tts("ping");
  await kit.until(() => kit.pongs.length >= 2, 20000);
  for (const m of IGNORED) window.postMessage(m, "*");
  await kit.flush();
  await kit.step("pinged", {pongs: kit.pongs.slice()});

  for (let i = 0; i < CASES.length; i++) {
    kit.tts("speak", CASES[i]);
    await kit.flush();
    await kit.step("case-" + i);
  }
  kit.tts("stop");
  await kit.flush();
  await kit.step("stopped", {pongs: kit.pongs.length});
});
</script></body></html>"""





def run(ctx):
    ctx.platform.page("/app/calendar", PAGE % {"cases": json.dumps([c for c, _ in CASES]),
                                               "ignored": json.dumps(IGNORED)}, host="www.velun.ir")
    # LC_ALL=C is one byte after lower-casing, so the boot language comes from LANG.
    shell = ctx.start_shell(env={"LC_ALL": "C", "LANG": "fa_IR.UTF-8"})

    g = ctx.platform.wait_report({"kind": "globals"}, timeout=60)["globals"]
    assert g == {"desktop": True, "bridge_installed": True, "scope_guard": True, "scope_target": "function",
                 "panel": START, "boot": "fa", "shell": "object", "scope_root": START, "scope_own": ""}, g

    step = ctx.platform.wait_report({"kind": "step", "name": "pinged"}, timeout=30)
    pong = {"origin": "https://www.velun.ir", "data": {"type": "velun.tts.pong"}, "from_parent": True}
    assert step["pongs"] == [pong, pong], step
    # Probing runs `which` only; the stop before it and the ignored messages spoke nothing.
    assert spoken(ctx) == [], spoken(ctx)
    go(ctx, "pinged")

    expected = []
    for i, (msg, argv) in enumerate(CASES):
        ctx.platform.wait_report({"kind": "step", "name": f"case-{i}"}, timeout=30)
        if argv is not None:
            expected += [["-C"], argv]
            wait_spoken(ctx, len(expected), f"after {msg!r}")
        assert spoken(ctx) == expected, (msg, spoken(ctx)[len(expected) - 2:], expected[-2:])
        go(ctx, f"case-{i}")

    step = ctx.platform.wait_report({"kind": "step", "name": "stopped"}, timeout=30)
    expected.append(["-C"])
    wait_spoken(ctx, len(expected), "after the stop")
    assert spoken(ctx) == expected, spoken(ctx)[-3:]
    # The second of the two pings sent together never got a pong, also not a late one.
    assert step["pongs"] == 2, step
    go(ctx, "stopped")

    assert not ctx.platform.reports({"kind": "page-error"}), ctx.platform.reports({"kind": "page-error"})
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
