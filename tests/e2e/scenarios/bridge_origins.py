"""Both bridge paths judge a call by the calling document's own origin: one table of callers
(platform pages, a platform page sandboxed into an opaque origin, another host of the platform
domain, plain http, a foreign host), each run once on the scheme path and once on the message
fallback (its policy blocks the ipc scheme). Command names and strings cross both paths byte for
byte (a NUL does not cut a name short), and event payloads arrive as parsed JSON, so a
"__proto__" key stays an own key of the payload."""

import json

from pagekit import probe_page

# name, address, granted
CALLERS = [
    ("platform", "https://www.velun.ir", True),
    ("sandboxed", "https://www.velun.ir", False),
    ("domain-host", "https://sub.velun.ir", True),
    ("plain-http", "http://www.velun.ir", False),
    ("foreign", "https://evil.example", False),
]
PATHS = ["scheme", "message"]

CALLER = r"""
const q = new URLSearchParams(location.search);
const out = {origin: self.origin};
out.available = await call('tts_available');
out.nul_name = await call('tts_stop\u0000zzz');
const got = [];
try {
  await window.__SHELL__.event.listen('probe', e => got.push(e.payload));
  await window.__SHELL__.event.emit('probe', JSON.parse('{"__proto__": {"x": 1}}'));
  await window.__SHELL__.event.emit('probe', 'a\u0000b\u2028c');
  for (let i = 0; i < 60 && got.length < 2; i++) await new Promise(r => setTimeout(r, 50));
} catch (e) { out.listen = String(e); }
if (got.length >= 2) {
  out.proto_own_keys = Object.keys(got[0]);
  out.proto_inherited_x = got[0].x === undefined ? null : got[0].x;
  out.nul_payload = got[1] === 'a\u0000b\u2028c';
}
await report({kind: 'caller', name: q.get('name'), path: q.get('path'), out});
const chain = JSON.parse(q.get('chain') || '[]');
if (chain.length) location.href = chain[0] + '&chain=' + encodeURIComponent(JSON.stringify(chain.slice(1)));
else report({kind: 'done'});
"""

START = r"""
const first = %s;
location.href = first[0] + '&chain=' + encodeURIComponent(JSON.stringify(first.slice(1)));
"""


def headers_for(name, path):
    policy = []
    if name == "sandboxed":
        policy.append("sandbox allow-scripts")
    if path == "message":
        policy.append("connect-src https: http:")  # every scheme but ipc: the page API falls back
    return {"Content-Type": "text/html; charset=utf-8", **({"Content-Security-Policy": "; ".join(policy)} if policy else {})}


def run(ctx):
    chain = []
    for path in PATHS:
        for name, origin, _ in CALLERS:
            route = f"/e2e/caller-{name}-{path}"
            ctx.platform.route(route, body=probe_page(CALLER), headers=headers_for(name, path))
            chain.append(f"{origin}{route}?name={name}&path={path}")
    ctx.platform.page("/app/calendar", probe_page(START % json.dumps(chain)))
    shell = ctx.start_shell()
    ctx.platform.wait_report(lambda r: r.get("kind") == "done", timeout=90)

    for path in PATHS:
        for name, origin, granted in CALLERS:
            r = ctx.platform.wait_report(lambda r, n=name, p=path: r.get("kind") == "caller" and r.get("name") == n
                                         and r.get("path") == p, timeout=5)
            out = r["out"]
            seen = "null" if name == "sandboxed" else origin
            assert out["origin"] == seen, (name, path, out)
            def refused(cmd, seen=seen):
                return f"command {cmd} not allowed for window `main` on {seen}"
            # The tables grant no such name: the refusal names it whole, NUL and tail included.
            if granted:
                expected = {
                    "origin": seen, "available": {"ok": True}, "nul_name": {"err": refused("tts_stop\u0000zzz")},
                    "proto_own_keys": ["__proto__"], "proto_inherited_x": None, "nul_payload": True,
                }
            else:
                expected = {
                    "origin": seen, "available": {"err": refused("tts_available")},
                    "nul_name": {"err": refused("tts_stop\u0000zzz")}, "listen": refused("event.listen"),
                }
            assert out == expected, (name, path, out, expected)
    # A name cut at its NUL would have been tts_stop, which stops speech with `spd-say -C`.
    assert not [r for r in ctx.records("spd-say") if "-C" in r["argv"]], ctx.records("spd-say")
    shell.stop()
