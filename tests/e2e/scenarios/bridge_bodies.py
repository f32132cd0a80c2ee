"""Request bodies against a hostile caller. Requests without the key stay unanswered, but the
shell holds no body of theirs, leaves at most 8 of one web view pending (older ones fail as
loads) and lets go of a document's when it goes away: a cross-origin frame posting 60 bodies of
8 MiB leaves the shell's memory where it was once the frame is gone. The access check runs
before any body is read, and a body above the limit (16 MiB) is refused with a clear text, on
both paths; a foreign top-level page posting 128 MiB to a command it may not call is refused
without the shell ever reading it."""

from memkit import allocator_env, status_kib
from pagekit import probe_page

MIB = 1 << 20
LIMIT = "the body of command velun_app_ready is larger than the limit of 16 MiB"

PARENT = r"""
const MIB = 1 << 20;
const pad = n => ({pad: 'x'.repeat(n * MIB - 20)});
const out = {};
out.below = await call('velun_app_ready', pad(15));
out.above = await call('velun_app_ready', pad(17));
out.above_bytes = await call('velun_app_ready', new Uint8Array(17 * MIB));
report({kind: 'limits', out});
const f = document.createElement('iframe');
f.src = 'https://evil.example/e2e/flood';
document.body.appendChild(f);
await new Promise(r => window.addEventListener('message', e => { if (e.data === 'posted') r(); }));
while ((await fetch('/__e2e/go/remove')).status !== 200) await new Promise(r => setTimeout(r, 100));
f.remove();
report({kind: 'removed'});
while ((await fetch('/__e2e/go/foreign')).status !== 200) await new Promise(r => setTimeout(r, 100));
location.href = 'https://evil.example/e2e/foreign';
"""

FLOOD = r"""
const body = 'x'.repeat(8 << 20);
const posts = [];
for (let i = 0; i < 60; i++) posts.push(settles(fetch('ipc://localhost/x', {method: 'POST', body,
    headers: {'Content-Type': 'application/json', 'Shell-Invoke-Key': '0123456789abcdef0123456789abcdef'}}), 4000));
const states = await Promise.all(posts);
report({kind: 'flood', pending: states.filter(s => s === 'pending').length});
window.parent.postMessage('posted', '*');
"""

FOREIGN = r"""
const t0 = performance.now();
const r = await call('tts_speak', {text: 'x'.repeat(128 << 20)});
report({kind: 'foreign', r, ms: performance.now() - t0});
"""

FALLBACK = r"""
report({kind: 'fallback', above: await call('velun_app_ready', {pad: 'x'.repeat(17 << 20)}),
        below: await call('velun_app_ready', {pad: 'x'.repeat(15 << 20)})});
"""


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(PARENT))
    ctx.platform.page("/e2e/flood", probe_page(FLOOD))
    ctx.platform.page("/e2e/foreign", probe_page(FOREIGN))
    shell = ctx.start_shell(env=allocator_env(ctx))
    out = ctx.platform.wait_report(lambda r: r.get("kind") == "limits", timeout=60)["out"]
    assert out == {"below": {"ok": None}, "above": {"err": LIMIT}, "above_bytes": {"err": LIMIT}}, out
    base = status_kib(shell.pid, "VmRSS")

    flood = ctx.platform.wait_report(lambda r: r.get("kind") == "flood", timeout=120)
    assert flood["pending"] == 8, flood  # the bound; the older ones failed as loads
    held = status_kib(shell.pid, "VmRSS")
    ctx.platform.page("/__e2e/go/remove", "go", content_type="text/plain")
    ctx.platform.wait_report(lambda r: r.get("kind") == "removed", timeout=30)
    ctx.wait_until(lambda: status_kib(shell.pid, "VmRSS") - base < 48 * 1024, timeout=10,
                   message="the frame's requests to be let go")
    after = status_kib(shell.pid, "VmRSS")
    ctx.log(f"shell RSS: {base // 1024} MiB before the flood, {held // 1024} MiB with 8 held, "
            f"{after // 1024} MiB once the frame is gone")
    assert held - base < 200 * 1024, (base, held)

    hwm = status_kib(shell.pid, "VmHWM")
    ctx.platform.page("/__e2e/go/foreign", "go", content_type="text/plain")
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "foreign", timeout=120)
    assert r["r"] == {"err": "command tts_speak not allowed for window `main` on https://evil.example"}, r
    peak = status_kib(shell.pid, "VmHWM")
    ctx.log(f"foreign 128 MiB call refused in {r['ms']:.0f} ms; shell peak {hwm // 1024} -> {peak // 1024} MiB")
    # WebKit hands the shell the body it received (128 MiB); the shell adds no copy of its own.
    assert peak - hwm < 200 * 1024, (hwm, peak)
    shell.stop()

    # The message fallback has the same limit.
    ctx.platform.reset()
    csp = "<meta http-equiv='Content-Security-Policy' content=\"connect-src 'self'\">"
    ctx.platform.page("/app/calendar", probe_page(FALLBACK, head=csp))
    shell = ctx.start_shell()
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "fallback", timeout=60)
    assert r["above"] == {"err": LIMIT} and r["below"] == {"ok": None}, r
    shell.stop()
