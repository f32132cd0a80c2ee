"""A frame inside a granted page gets nothing from the bridge by itself: frames have no page
API and no invoke key, so their direct tries at the command channel (the ipc scheme, with and
without guessed headers, and the script message handler, which WebKit does expose in frames)
are dropped without an answer, and no command runs. A frame on a granted origin is no
different: the key, not the origin, is what it lacks."""

from pagekit import probe_page

FRAMES = [
    ("cross-site", "https://evil.example"),
    ("granted-host", "https://cdn.velun.ir"),
    ("sandboxed", "https://cdn.velun.ir"),
]
GUESS = "0123456789abcdef0123456789abcdef"

PARENT = r"""
const out = {speak: await call('tts_speak', {text: 'parent'})};
for (const [name, origin] of %s) {
  const f = document.createElement('iframe');
  if (name === 'sandboxed') f.setAttribute('sandbox', 'allow-scripts');
  f.src = origin + '/e2e/frame?name=' + name;
  document.body.appendChild(f);
}
report({kind: 'parent', out});
""" % repr([list(f) for f in FRAMES])

FRAME = r"""
const name = new URLSearchParams(location.search).get('name');
const out = {api: typeof window.__SHELL__, internals: typeof window.__SHELL_INTERNALS__};
try { out.parent_api = typeof window.parent.__SHELL__; } catch (e) { out.parent_api = 'blocked'; }
const speak = how => JSON.stringify({text: 'frame ' + name + ' ' + how});
const post = (how, headers) => settles(fetch('ipc://localhost/tts_speak',
    {method: 'POST', body: speak(how), headers: Object.assign({'Content-Type': 'application/json'}, headers)}), 3000);
out.fetch_no_key = await post('no-key', {});
out.fetch_guessed_key = await post('guessed-key', {'Shell-Invoke-Key': '%(guess)s', 'Shell-Call-Id': '1'});
out.fetch_empty_key = await post('empty-key', {'Shell-Invoke-Key': '', 'Shell-Call-Id': '2'});
const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__shell_ipc;
out.handler = !!h;
if (h) {
  // In the form the page API sends: an object of strings, the arguments as JSON text.
  const msg = (how, key) => settles(h.postMessage(
      Object.assign({cmd: 'tts_speak', args: speak(how)}, key === undefined ? {} : {key})), 3000);
  out.message_no_key = await msg('message-no-key');
  out.message_guessed_key = await msg('message-guessed-key', '%(guess)s');
  out.message_key_of_wrong_type = await msg('message-number-key', 1);
}
report({kind: 'frame', name, origin: self.origin, out});
""" % {"guess": GUESS}


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(PARENT))
    ctx.platform.page("/e2e/frame", probe_page(FRAME))
    shell = ctx.start_shell()
    parent = ctx.platform.wait_report(lambda r: r.get("kind") == "parent", timeout=40)
    assert parent["out"] == {"speak": {"ok": None}}, parent

    frames = {}
    for name, origin in FRAMES:
        r = ctx.platform.wait_report(lambda r, n=name: r.get("kind") == "frame" and r.get("name") == n, timeout=30)
        frames[name] = r
        assert r["origin"] == ("null" if name == "sandboxed" else origin), r
        # WebKit gives every frame the message handler; the bridge is what must drop it.
        assert r["out"] == {
            "api": "undefined", "internals": "undefined", "parent_api": "blocked",
            "fetch_no_key": "pending", "fetch_guessed_key": "pending", "fetch_empty_key": "pending",
            "handler": True, "message_no_key": "pending", "message_guessed_key": "pending",
            "message_key_of_wrong_type": "pending",
        }, r

    # The parent's own call ran; nothing that a frame sent did.
    spoken = [r["argv"][-1] for r in ctx.records("spd-say") if "--" in r["argv"]]
    assert spoken == ["parent"], spoken
    shell.stop()
