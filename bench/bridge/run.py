#!/usr/bin/env python3
"""Per-call round trip and throughput of the command bridge against its bare floors.

Inside the end-to-end harness's world, a page times many sequential calls with
performance.now() (its clock is coarse, so only totals over many calls are divided):
  shell, scheme path:   __SHELL__.core.invoke("velun_app_ready")
  shell, message path:  the same on a page whose policy blocks the ipc scheme, so the
                        page API falls back to the script message handler
  bare scheme:          fetch to a custom scheme that answers "null" (bare-bridge)
  bare message:         script-message-with-reply that replies null (bare-bridge)
and the MB/s of a 2 MiB string argument through each, the argument being an extra key that
velun_app_ready never reads. Two commands that do read theirs, beside the bare scheme:
  path.basename:        a 2 MiB path whose last part is short, so the answer is small
  catalogue chunk:      velun_sudrim_chunk on the catalogue page with 2 MiB of ready base64
                        text (decoded and appended to the download file in the shell)

  python3 bench/bridge/run.py --shell BUILD/src/main/velun-calendar --bare BUILD/bench/bridge/bare-bridge
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import e2e  # noqa: E402
import harness  # noqa: E402
from sudrimkit import CATALOGUE, catalogue_page  # noqa: E402

PAGE = r"""<!doctype html><html><head><meta charset="utf-8">%(head)s</head><body><script>
const CALLS = %(calls)d, BIG = %(big)d;
const HEADERS = {'Content-Type': 'application/json', 'Shell-Invoke-Key': '0', 'Shell-Call-Id': '1'};
const PAD = 'x'.repeat(2 * 1024 * 1024);
// Each path: its call, a small argument for the per-call figure and a 2 MiB one.
const paths = {
  shell: {call: a => window.__SHELL__.core.invoke('velun_app_ready', a), small: {}, big: {pad: PAD}},
  basename: {call: a => window.__SHELL__.core.invoke('path.basename', a), small: {path: '/a/b.txt'},
             big: {path: PAD.slice(9) + '/name.txt'}, expect: 'name.txt'},
  bare_scheme: {call: a => fetch('bare://localhost/noop', {method: 'POST', body: JSON.stringify(a), headers: HEADERS}).then(r => r.json()),
                small: {}, big: {pad: PAD}},
  bare_message: {call: a => window.webkit.messageHandlers.bare.postMessage(JSON.stringify(a)), small: {}, big: {pad: PAD}},
};
async function time(fn, n, arg, warm) {
  for (let i = 0; i < 50; i++) await fn(warm);          // warm up (and any preflight)
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await fn(arg);
  return performance.now() - t0;
}
(async () => {
  const out = {};
  try {
    for (const name of %(paths)s) {
      const p = paths[name];
      if (p.expect !== undefined && await p.call(p.big) !== p.expect) throw new Error(name + ': wrong answer');
      const ms = await time(p.call, CALLS, p.small, p.small);
      const bigMs = await time(p.call, BIG, p.big, p.small);
      out[name] = {per_call_ms: ms / CALLS, mb_per_s: (BIG * 2) / (bigMs / 1000)};
    }
  } catch (e) { out.error = String(e); }
  fetch('/__report', {method: 'POST', body: JSON.stringify({kind: 'bridge', out}), headers: {'Content-Type': 'text/plain'}});
})();
</script></body></html>"""

# Runs inside the catalogue page's main: 2 MiB of base64 text (1.5 MiB decoded) per call.
CHUNK_PAGE = r"""
const CALLS = %(calls)d, BIG = %(big)d;
const raw = new Uint8Array(3 << 19);
for (let i = 0; i < raw.length; i += 65536) crypto.getRandomValues(raw.subarray(i, i + 65536));
let bin = "";
for (let i = 0; i < raw.length; i += 0x8000) bin += String.fromCharCode.apply(null, raw.subarray(i, i + 0x8000));
const text = btoa(bin), small = "AAAA";
async function chunk(data) {
  const r = await sudrim.call("velun_sudrim_chunk", {data});
  if (r.err) throw new Error(r.err);
}
async function time(n, data) {
  for (let i = 0; i < 50; i++) await chunk(small);
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await chunk(data);
  return performance.now() - t0;
}
await sudrim.call("velun_sudrim_begin", {filename: "bench.deb", total: null});
const ms = await time(CALLS, small);
const bigMs = await time(BIG, text);
await sudrim.call("velun_sudrim_cancel");
await sudrim.report({kind: "bridge", out: {per_call_ms: ms / CALLS, mb_per_s: (BIG * text.length / (1 << 20)) / (bigMs / 1000)}});
"""


def measure(ctx, binary, args, paths, head, calls, big):
    ctx.platform.reset()
    ctx.platform.page("/app/calendar", PAGE % {"head": head, "calls": calls, "big": big, "paths": paths})
    p = ctx.start_shell(args, binary=binary)
    try:
        return ctx.platform.wait_report(lambda r: r.get("kind") == "bridge", timeout=600)["out"]
    finally:
        p.stop()


def measure_chunk(ctx, binary, calls, big):
    ctx.platform.reset()
    ctx.platform.page("/app/sudrim-desktop", catalogue_page(CHUNK_PAGE % {"calls": calls, "big": big}),
                      host="www.velun.ir")
    p = ctx.start_shell([CATALOGUE], binary=binary)
    try:
        done = ctx.platform.wait_report(lambda r: r.get("kind") in ("bridge", "page-error"), timeout=600)
        if done["kind"] != "bridge":
            raise RuntimeError(done)
        return done["out"]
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
            shell = measure(ctx, a.shell, [], '["shell", "basename"]', "", a.calls, a.big)
            message = measure(ctx, a.shell, [], '["shell"]', block, a.calls, a.big)["shell"]
            bare = measure(ctx, a.bare, [url], '["bare_scheme", "bare_message"]', "", a.calls, a.big)
            chunk = measure_chunk(ctx, a.shell, a.calls, a.big)
        finally:
            ctx.close()
    for name, out in (("shell", shell), ("message", {"shell": message}), ("bare", bare)):
        if "error" in out:
            raise RuntimeError(f"{name} page: {out['error']}")
    rows = [("shell scheme", shell["shell"], bare["bare_scheme"]),
            ("shell message", message, bare["bare_message"]),
            ("path.basename", shell["basename"], bare["bare_scheme"]),
            ("catalogue chunk", chunk, bare["bare_scheme"])]
    print(f"{a.calls} sequential calls per path, {a.big} calls with a 2 MiB string; "
          "MB/s are MiB of argument text per second")
    print("floors: the bare scheme, and the bare message handler for the message path; "
          "ratio = shell / floor")
    print(f"{'path':<17}{'per call':>12}{'floor':>12}{'ratio':>8}{'MB/s':>10}{'floor MB/s':>12}{'ratio':>8}")
    for name, m, f in rows:
        print(f"{name:<17}{m['per_call_ms']:>9.3f} ms{f['per_call_ms']:>9.3f} ms"
              f"{m['per_call_ms'] / f['per_call_ms']:>7.2f}x{m['mb_per_s']:>10.1f}{f['mb_per_s']:>12.1f}"
              f"{m['mb_per_s'] / f['mb_per_s']:>8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
