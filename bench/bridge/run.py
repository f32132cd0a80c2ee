#!/usr/bin/env python3
"""Per-call round trip and throughput of the command bridge against its bare floors.

Inside the end-to-end harness's world, a page times many sequential calls with
performance.now() (its clock is coarse, so only totals over many calls are divided):
  shell, scheme path:   __SHELL__.core.invoke("velun_app_ready")
  shell, message path:  the same on a page whose policy blocks the ipc scheme, so the
                        page API falls back to the script message handler
  bare scheme:          fetch to a custom scheme that answers "null" (bare-bridge)
  bare message:         script-message-with-reply that replies null (bare-bridge)
and the MB/s of a 2 MiB string argument through each.

  python3 bench/bridge/run.py --shell BUILD/src/main/velun-calendar --bare BUILD/bench/bridge/bare-bridge
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import e2e  # noqa: E402
import harness  # noqa: E402

PAGE = r"""<!doctype html><html><head><meta charset="utf-8">%(head)s</head><body><script>
const CALLS = %(calls)d, BIG = %(big)d;
const HEADERS = {'Content-Type': 'application/json', 'Shell-Invoke-Key': '0', 'Shell-Call-Id': '1'};
const paths = {
  shell: a => window.__SHELL__.core.invoke('velun_app_ready', a),
  bare_scheme: a => fetch('bare://localhost/noop', {method: 'POST', body: JSON.stringify(a), headers: HEADERS}).then(r => r.json()),
  bare_message: a => window.webkit.messageHandlers.bare.postMessage(JSON.stringify(a)),
};
async function time(fn, n, arg) {
  for (let i = 0; i < 50; i++) await fn({});          // warm up (and any preflight)
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await fn(arg);
  return performance.now() - t0;
}
(async () => {
  const out = {};
  try {
    const big = {pad: 'x'.repeat(2 * 1024 * 1024)};
    for (const name of %(paths)s) {
      const ms = await time(paths[name], CALLS, {});
      const bigMs = await time(paths[name], BIG, big);
      out[name] = {per_call_ms: ms / CALLS, mb_per_s: (BIG * 2) / (bigMs / 1000)};
    }
  } catch (e) { out.error = String(e); }
  fetch('/__report', {method: 'POST', body: JSON.stringify({kind: 'bridge', out}), headers: {'Content-Type': 'text/plain'}});
})();
</script></body></html>"""


def measure(ctx, binary, args, paths, head, calls, big):
    ctx.platform.reset()
    ctx.platform.page("/app/calendar", PAGE % {"head": head, "calls": calls, "big": big, "paths": paths})
    p = ctx.start_shell(args, binary=binary)
    try:
        return ctx.platform.wait_report(lambda r: r.get("kind") == "bridge", timeout=600)["out"]
    finally:
        p.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--calls", type=int, default=10000)
    ap.add_argument("--big", type=int, default=20, help="calls with the 2 MiB argument")
    a = ap.parse_args()
    a.shell, a.bare = os.path.abspath(a.shell), os.path.abspath(a.bare)
    harness.enter_namespace()
    url = "https://www.velun.ir/app/calendar"
    block = "<meta http-equiv='Content-Security-Policy' content=\"connect-src 'self'\">"
    with harness.World() as world:
        ctx = e2e.Context(world)
        try:
            scheme = measure(ctx, a.shell, [], '["shell"]', "", a.calls, a.big)["shell"]
            message = measure(ctx, a.shell, [], '["shell"]', block, a.calls, a.big)["shell"]
            bare = measure(ctx, a.bare, [url], '["bare_scheme", "bare_message"]', "", a.calls, a.big)
        finally:
            ctx.close()
    rows = [("shell scheme", scheme, bare["bare_scheme"]), ("shell message", message, bare["bare_message"])]
    print(f"{a.calls} sequential calls per path, {a.big} calls with a 2 MiB string")
    print(f"{'path':<15}{'per call':>12}{'floor':>12}{'ratio':>8}{'MB/s':>10}{'floor MB/s':>12}{'ratio':>8}")
    for name, m, f in rows:
        print(f"{name:<15}{m['per_call_ms']:>9.3f} ms{f['per_call_ms']:>9.3f} ms"
              f"{m['per_call_ms'] / f['per_call_ms']:>7.2f}x{m['mb_per_s']:>10.1f}{f['mb_per_s']:>12.1f}"
              f"{f['mb_per_s'] / m['mb_per_s']:>7.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
