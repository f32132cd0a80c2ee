"""Speech bridge when spd-say is missing at the first probe: no pong, nothing spoken, and the
answer holds for the run even once spd-say is installed, while a direct tts_speak probes
afresh and speaks."""

from speechkit import go, spoken

START = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18"

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>no speech backend</title>
<script src="/speech/kit.js"></script></head><body><script>
kit.main(async function () {
  const globals = kit.globals();
  kit.tts("ping");
  kit.tts("speak", {text: "while missing", lang: "en"});
  // The bridge's probe went out first; once this one has answered, so has the bridge's.
  const available = await kit.call("tts_available");
  await kit.sleep(500);
  await kit.flush();
  const speak = await kit.call("tts_speak", {text: "direct while missing"});
  const stop = await kit.call("tts_stop");
  await kit.step("missing", {globals, available, speak, stop, pongs: kit.pongs.slice()});

  // spd-say is installed now. The bridge keeps this document's answer, so it neither pongs
  // nor speaks; a direct tts_speak probes afresh.
  kit.tts("speak", {text: "bridge after install", lang: "en"});
  kit.tts("stop");
  kit.tts("ping");
  await kit.flush();
  const direct = await kit.call("tts_speak", {text: "direct after install"});
  const cached = await kit.call("tts_available");
  await kit.step("installed", {direct, cached, pongs: kit.pongs.slice()});

  // A new document probes again and gets the shell's first answer.
  location.replace(location.href + "&again=1");
});
</script></body></html>"""

AGAIN = """<!doctype html><html><head><meta charset="utf-8"><title>no speech backend, again</title>
<script src="/speech/kit.js"></script></head><body><script>
kit.main(async function () {
  kit.tts("ping");
  const available = await kit.call("tts_available");
  await kit.sleep(500);
  await kit.flush();
  kit.tts("speak", {text: "bridge in a new document"});
  await kit.flush();
  const direct = await kit.call("tts_speak", {text: "direct in a new document"});
  await kit.step("again", {available, direct, pongs: kit.pongs.slice()});
});
</script></body></html>"""




def run(ctx):
    ctx.platform.page("/app/calendar", PAGE, host="www.velun.ir")
    shell = ctx.start_shell(remove_standins=["spd-say"])

    step = ctx.platform.wait_report({"kind": "step", "name": "missing"}, timeout=60)
    # LANG=C.UTF-8 gives no two-letter boot language.
    assert step["globals"]["desktop"] is True and step["globals"]["panel"] == START, step
    assert step["globals"]["boot"] == "", step
    assert step["available"] == {"ok": False}, step
    assert step["speak"] == {"err": "no tts backend"}, step
    assert step["stop"] == {"ok": None}, step
    assert step["pongs"] == [], step
    ctx.add_standin("spd-say")
    go(ctx, "missing")

    step = ctx.platform.wait_report({"kind": "step", "name": "installed"}, timeout=30)
    assert step["direct"] == {"ok": None}, step
    assert step["cached"] == {"ok": False}, step
    assert step["pongs"] == [], step
    ctx.wait_until(lambda: any("direct after install" in a for a in spoken(ctx)), 15,
                   message="the direct tts_speak to reach spd-say")
    # Only the direct call spoke: its cancel, then its text (no lang given, so no -l).
    assert spoken(ctx) == [["-C"], ["-r", "0", "--", "direct after install"]], spoken(ctx)
    ctx.clear_records("spd-say")
    ctx.platform.page("/app/calendar", AGAIN, host="www.velun.ir")
    go(ctx, "installed")

    step = ctx.platform.wait_report({"kind": "step", "name": "again"}, timeout=30)
    assert step["available"] == {"ok": False} and step["pongs"] == [], step
    assert step["direct"] == {"ok": None}, step
    ctx.wait_until(lambda: any("direct in a new document" in a for a in spoken(ctx)), 15,
                   message="the second direct tts_speak to reach spd-say")
    assert spoken(ctx) == [["-C"], ["-r", "0", "--", "direct in a new document"]], spoken(ctx)
    go(ctx, "again")

    assert not ctx.platform.reports({"kind": "page-error"}), ctx.platform.reports({"kind": "page-error"})
    shell.stop()
