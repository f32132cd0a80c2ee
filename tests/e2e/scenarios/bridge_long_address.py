"""The access check's answers are kept by what the check reads of the calling document's address
(scheme, host, port, its origin), never by the whole address: the own page sets its address to
4 MiB (history.replaceState, which keeps the origin) and calls 250 names that no table grants,
each refused with its usual text, and the shell holds within a few tens of MiB of what it held
before (read once its allocator gave back what is free, see memkit). Both paths of the bridge:
the scheme and, under a content policy that blocks it, the message fallback, whose forwarder
sends the document's address with every call."""

from memkit import allocator_env, held_kib, status_kib
from pagekit import probe_page

CALLS = 250

PAGE = r"""
// Warm up at the short address, so that what is measured is what the long one adds. Few
// names: with those of the long address they stay below the 256 answers a cache ever kept.
await call('warm');
const before = await call('tts_available');
report({kind: 'warm', ok: 'ok' in before});
while ((await fetch('/__e2e/go/long')).status !== 200) await new Promise(r => setTimeout(r, 100));
history.replaceState(null, '', location.pathname + '?' + 'q'.repeat(4 << 20) + '#' + 'f'.repeat(1024));
const t0 = performance.now();
const refused = [];
for (let i = 0; i < %d; i++) {
  const r = await call('nope_' + i);
  if (r.err !== 'command nope_' + i + ' not allowed for window `main` on https://www.velun.ir') refused.push(r);
}
// Still granted at the long address: the same judgement as at the short one.
const granted = await call('tts_available');
report({kind: 'long', wrong: refused.slice(0, 3), wrong_count: refused.length, granted,
        href_mib: location.href.length / (1 << 20), ms: performance.now() - t0});
""" % CALLS


def one_path(ctx, path, head):
    ctx.platform.reset()
    ctx.platform.page("/app/calendar", probe_page(PAGE, head=head))
    shell = ctx.start_shell(env=allocator_env(ctx))
    warm = ctx.platform.wait_report(lambda r: r.get("kind") == "warm", timeout=60)
    assert warm["ok"], warm
    base = held_kib(shell.pid)
    ctx.platform.page("/__e2e/go/long", "go", content_type="text/plain")
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "long", timeout=150)
    assert r["href_mib"] > 4, r
    assert r["wrong_count"] == 0, r
    assert r["granted"] == {"ok": True}, r
    peak = status_kib(shell.pid, "VmHWM")
    plain = status_kib(shell.pid, "VmRSS")
    after = held_kib(shell.pid)
    ctx.log(f"{path}: {CALLS} refused calls at a 4 MiB address in {r['ms']:.0f} ms; shell RSS "
            f"{base // 1024} -> {after // 1024} MiB held ({plain // 1024} MiB before the trim, "
            f"peak {peak // 1024} MiB)")
    assert after - base < 48 * 1024, f"{path}: the shell holds {(after - base) // 1024} MiB more"
    shell.stop()


def run(ctx):
    one_path(ctx, "scheme", "")
    one_path(ctx, "message fallback",
             "<meta http-equiv='Content-Security-Policy' content=\"connect-src 'self'\">")
