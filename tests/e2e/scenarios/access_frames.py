"""A frame inside a granted page gets nothing from the bridge by itself: frames have no page
API and no invoke key, so their direct tries at the ipc scheme (with and without guessed
headers) are dropped without an answer, and no command runs; the script message handler lives
in the bridge's own script world of the main frame, so no frame sees it. A frame on a granted
origin is no different: the key, not the origin, is what it lacks. Even a frame that is handed
the key by its parent is refused: its own origin is not that of its window's page, which is the
only document that holds the key, so a frame on a granted host gets no more than one elsewhere."""

from pagekit import probe_page

FRAMES = [
    ("cross-site", "https://evil.example"),
    ("granted-host", "https://cdn.velun.ir"),
    ("sandboxed", "https://cdn.velun.ir"),
]
GUESS = "0123456789abcdef0123456789abcdef"

PARENT = r"""
// The page owns the fetch that its API calls, so it can learn the key; it hands it on below.
let key = null;
const plain = window.fetch;
window.fetch = function (url, options) {
  if (options && options.headers && options.headers['Shell-Invoke-Key']) key = options.headers['Shell-Invoke-Key'];
  return plain.apply(this, arguments);
};
const out = {speak: await call('tts_speak', {text: 'parent'})};
window.addEventListener('message', e => { if (e.data === 'key?') e.source.postMessage({key}, '*'); });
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
out.handler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__shell_ipc);
// With the real key, handed over by the parent.
const key = await new Promise(resolve => {
  window.addEventListener('message', e => { if (e.data && e.data.key) resolve(e.data.key); });
  window.parent.postMessage('key?', '*');
  setTimeout(() => resolve(null), 3000);
});
out.got_key = !!key;
if (key) {
  const r = await fetch('ipc://localhost/tts_speak', {method: 'POST', body: speak('leaked-key'),
      headers: {'Content-Type': 'application/json', 'Shell-Invoke-Key': key, 'Shell-Call-Id': '3'}});
  out.fetch_leaked_key = r.ok ? 'granted' : 'refused';
  // No forwarder runs in a frame, so a request event in the frame goes nowhere.
  const replied = new Promise(resolve => window.addEventListener('__shell_ipc_reply', () => resolve()));
  window.dispatchEvent(new CustomEvent('__shell_ipc_request',
      {detail: {id: 1, cmd: 'tts_speak', key, args: speak('leaked-event')}}));
  out.event_leaked_key = await settles(replied, 3000);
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
        # A frame on a host the tables grant is refused with a key it was given, like the others.
        leaked = "refused"
        assert r["out"] == {
            "api": "undefined", "internals": "undefined", "parent_api": "blocked",
            "fetch_no_key": "pending", "fetch_guessed_key": "pending", "fetch_empty_key": "pending",
            "handler": False, "got_key": True, "fetch_leaked_key": leaked, "event_leaked_key": "pending",
        }, r

    # The parent's own call ran, and none of the frames'.
    spoken = sorted(r["argv"][-1] for r in ctx.records("spd-say") if "--" in r["argv"])
    assert spoken == ["parent"], spoken
    shell.stop()
