"""Who reaches the speech bridge besides the panel itself: frames on hosts of the platform
domain get the pong in their own window and can speak; frames on other domains and
sandboxed frames get nothing and reach no command; the pong goes only to the sender's
origin; a further window with the default label velun-game neither pongs nor speaks."""

import json

from speechkit import go, spoken, wait_spoken

START = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18"
# This run's start address, given as the program argument: window main's boot globals carry
# it, a further window's carry the compiled-in one.
RUN_START = START + "&e2e=frames"
FRAME_PATH = "/e2e/speech-frame"

# (name, frame address, sandboxed, trusted). Trusted ones alternate with refused ones so
# that a refused frame that did reach a command shows up in the next frame's records.
FRAMES = [
    ("cdn", "https://cdn.velun.ir", False, True),
    ("evil", "https://evil.example", False, False),
    ("deep", "https://a.b.velun.ir", False, True),
    ("suffix", "https://www.velun.ir.evil.example", False, False),
    ("apex", "https://velun.ir", False, True),
    ("lookalike", "https://evilvelun.ir", False, False),
    ("localhost", "https://localhost", False, True),
    ("sandboxed", "https://cdn.velun.ir", True, False),
]

MAIN = """<!doctype html><html><head><meta charset="utf-8"><title>speech frames</title>
<script src="/speech/kit.js"></script></head><body><script>
const FRAMES = %(frames)s;
kit.main(async function () {
  await kit.report({kind: "main", globals: kit.globals()});
  // Settles this document's probe, so every frame below is answered at once.
  kit.tts("ping");
  await kit.until(() => kit.pongs.length >= 1, 20000);

  for (const [name, origin, sandboxed] of FRAMES) {
    const el = document.createElement("iframe");
    if (sandboxed) el.setAttribute("sandbox", "allow-scripts");
    el.src = origin + "%(path)s?name=" + name;
    document.body.appendChild(el);
    await kit.step("frame-" + name);
    el.remove();
  }

  // A ping whose sender window shows another origin by the time it is answered: the pong is
  // addressed to the origin that sent the ping, so that window must not get it.
  const held = document.createElement("iframe");
  const ready = new Promise(resolve => window.addEventListener("message", e => {
    if (e.data && e.data.type === "e2e.held") resolve(e.source);
  }));
  held.src = "https://a.b.velun.ir%(path)s?name=held&held=1";
  document.body.appendChild(held);
  const source = await ready;
  window.dispatchEvent(new MessageEvent("message",
      {data: {type: "velun.tts.ping"}, origin: "https://cdn.velun.ir", source}));
  source.postMessage({type: "e2e.go-on"}, "*");
  await kit.step("frame-held");
  held.remove();

  const opened = await kit.call("velun_open_window",
      {url: "https://www.velun.ir/e2e/speech-game", width: 800, height: 600});
  await kit.step("game", {opened});

  kit.tts("speak", {text: "main after game", lang: "en"});
  await kit.flush();
  await kit.step("done", {pongs: kit.pongs.length});
});
</script></body></html>"""

FRAME = """<!doctype html><html><head><meta charset="utf-8"><title>speech frame</title>
<script src="/speech/kit.js"></script></head><body><script>
kit.main(async function () {
  const q = new URLSearchParams(location.search);
  const name = q.get("name");
  // The shell's script is for main frames only.
  const globals = kit.globals();
  if (q.get("held")) {
    const goOn = new Promise(resolve => window.addEventListener("message", e => {
      if (e.data && e.data.type === "e2e.go-on") resolve();
    }));
    parent.postMessage({type: "e2e.held"}, "*");
    await goOn;
    kit.tts("ping");
  } else {
    kit.tts("ping");
    kit.tts("speak", {text: "from " + name, lang: "en"});
    kit.tts("stop");
  }
  const flushed = await kit.flush();
  await kit.report({kind: "frame", name, origin: self.origin, flushed, globals, pongs: kit.pongs});
});
</script></body></html>"""

GAME = """<!doctype html><html><head><meta charset="utf-8"><title>speech game</title>
<script src="/speech/kit.js"></script></head><body><script>
kit.main(async function () {
  const globals = kit.globals();
  kit.tts("ping");
  kit.tts("speak", {text: "from the game window", lang: "en"});
  // The bridge asked first; once this answer is in, the bridge's is too.
  const available = await kit.call("tts_available", {}, 5000);
  await kit.sleep(500);
  const flushed = await kit.flush();
  await kit.report({kind: "game", globals, available, flushed, pongs: kit.pongs});
});
</script></body></html>"""

NOT_INJECTED = {"desktop": "undefined", "bridge_installed": "undefined", "scope_guard": "undefined",
                "scope_target": "undefined", "panel": "undefined", "boot": "undefined", "shell": "undefined"}
PONG = {"origin": "https://www.velun.ir", "data": {"type": "velun.tts.pong"}, "from_parent": True}





def run(ctx):
    frames = [[name, origin, sandboxed] for name, origin, sandboxed, _ in FRAMES]
    ctx.platform.page("/app/calendar", MAIN % {"frames": json.dumps(frames), "path": FRAME_PATH},
                      host="www.velun.ir")
    ctx.platform.page(FRAME_PATH, FRAME)
    ctx.platform.page("/e2e/speech-game", GAME, host="www.velun.ir")
    shell = ctx.start_shell([RUN_START])
    g = ctx.platform.wait_report({"kind": "main"}, timeout=60)["globals"]
    assert g["panel"] == RUN_START and g["boot"] == "" and g["desktop"] is True, g

    base = 0
    for name, origin, sandboxed, trusted in FRAMES:
        rep = ctx.platform.wait_report({"kind": "frame", "name": name}, timeout=30)
        ctx.platform.wait_report({"kind": "step", "name": f"frame-{name}"}, timeout=30)
        assert rep["flushed"] is True, rep
        assert rep["origin"] == ("null" if sandboxed else origin), rep
        assert rep["globals"] == NOT_INJECTED, rep
        if trusted:
            assert rep["pongs"] == [PONG], rep
            calls = wait_spoken(ctx, base + 3, f"the speak and stop of frame {name}")
            # The speak's cancel, its text and the stop's cancel; the two commands may meet
            # the shell in either order.
            assert sorted(calls[base:]) == sorted([["-C"], ["-C"], ["-r", "0", "-l", "en", "--", f"from {name}"]]), \
                (name, calls[base:])
        else:
            assert rep["pongs"] == [], rep
            assert spoken(ctx)[base:] == [], (name, spoken(ctx)[base:])
        base = len(spoken(ctx))
        go(ctx, f"frame-{name}")

    rep = ctx.platform.wait_report({"kind": "frame", "name": "held"}, timeout=30)
    ctx.platform.wait_report({"kind": "step", "name": "frame-held"}, timeout=30)
    assert rep["origin"] == "https://a.b.velun.ir" and rep["flushed"] is True, rep
    # Only the pong of its own ping; the one addressed to cdn.velun.ir was not delivered.
    assert rep["pongs"] == [PONG], rep
    go(ctx, "frame-held")

    rep = ctx.platform.wait_report({"kind": "game"}, timeout=30)
    step = ctx.platform.wait_report({"kind": "step", "name": "game"}, timeout=30)
    assert step["opened"] == {"ok": None}, step
    assert rep["globals"]["desktop"] is True and rep["globals"]["panel"] == START, rep
    assert rep["globals"]["boot"] == "undefined", rep  # the further window has no boot language
    assert "err" in rep["available"], rep  # the label velun-game is granted no command
    assert rep["flushed"] is True and rep["pongs"] == [], rep
    go(ctx, "game")

    step = ctx.platform.wait_report({"kind": "step", "name": "done"}, timeout=30)
    calls = wait_spoken(ctx, base + 2, "the main page's speak after the game window")
    # Nothing came from the game window before it.
    assert calls[base:] == [["-C"], ["-r", "0", "-l", "en", "--", "main after game"]], calls[base:]
    assert step["pongs"] == 1, step
    go(ctx, "done")

    assert not ctx.platform.reports({"kind": "page-error"}), ctx.platform.reports({"kind": "page-error"})
    shell.stop()
