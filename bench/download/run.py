#!/usr/bin/env python3
"""Throughput of a catalogue download through the whole path, beside its parts and floors.

Inside the end-to-end harness's world, 64 MiB are served by the test platform and, on the
catalogue page of the shell (/app/sudrim-desktop):
  whole path:    an install job of the page script's catalogue bridge, from the request to its
                 "verifying" state: the page's fetch, b64, 2 MiB chunks through the bridge,
                 decoding and the per-chunk append in the shell
  fetch alone:   the page's fetch of the same bytes, read to the end
  page encoding: b64 (the bridge's own algorithm) of 2 MiB, as often as the download needs
  chunk calls:   velun_sudrim_chunk with ready 2 MiB chunks: bridge, decoding and disk
and beside them the bare custom-scheme floor of bench/bridge (bare-bridge) for 2 MiB strings,
the shell's decoding and chunk work without a page (download-decode-bench), and direct disk
writes of the same bytes. Figures are MB/s (10^6 bytes) of decoded bytes unless they say text.

  python3 bench/download/run.py --shell BUILD/src/main/velun-calendar \\
      --bare BUILD/bench/bridge/bare-bridge --decode BUILD/bench/download/download-decode-bench
"""

import argparse
import base64
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import e2e  # noqa: E402
import harness  # noqa: E402
from sudrimkit import CATALOGUE, catalogue_page  # noqa: E402

MIB = 1024 * 1024

PAGE = r"""
const SIZE = %(size)d, RUNS = %(runs)d, URL_ = location.origin + "/files/Bench.AppImage";
const CHUNK = 2 << 20;
function b64(bytes) {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(text);
}
async function fetchAlone() {
  const t0 = performance.now();
  const r = await fetch(URL_, {credentials: "include"});
  const reader = r.body.getReader();
  let n = 0;
  for (;;) { const x = await reader.read(); if (x.done) break; n += x.value.length; }
  if (n !== SIZE) throw new Error("fetched " + n);
  return performance.now() - t0;
}
function encodeAlone() {
  const buf = new Uint8Array(CHUNK);
  for (let i = 0; i < CHUNK; i += 65536) crypto.getRandomValues(buf.subarray(i, i + 65536));
  const t0 = performance.now();
  let len = 0;
  for (let i = 0; i < SIZE / CHUNK; i++) len += b64(buf).length;
  return performance.now() - t0;
}
// For comparison only: a table encoder into bytes, read back as ASCII text in one step.
const TABLE = new Uint16Array(4096);
const ALPHA = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
for (let i = 0; i < 4096; i++) TABLE[i] = ALPHA.charCodeAt(i >> 6) | (ALPHA.charCodeAt(i & 63) << 8);
function tableB64(bytes) {
  const n = bytes.length, out = new Uint8Array(Math.ceil(n / 3) * 4), o16 = new Uint16Array(out.buffer);
  let j = 0, i = 0;
  for (; i + 2 < n; i += 3) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    o16[j++] = TABLE[v >> 12];
    o16[j++] = TABLE[v & 4095];
  }
  let text = new TextDecoder().decode(out.subarray(0, j * 2));
  if (i < n) text += btoa(String.fromCharCode.apply(null, bytes.subarray(i)));
  return text;
}
function encodeTable() {
  const buf = new Uint8Array(CHUNK);
  for (let i = 0; i < CHUNK; i += 65536) crypto.getRandomValues(buf.subarray(i, i + 65536));
  if (tableB64(buf) !== b64(buf)) throw new Error("table encoder differs");
  const t0 = performance.now();
  for (let i = 0; i < SIZE / CHUNK; i++) tableB64(buf);
  return performance.now() - t0;
}
async function chunkCalls() {
  const buf = new Uint8Array(CHUNK);
  for (let i = 0; i < CHUNK; i += 65536) crypto.getRandomValues(buf.subarray(i, i + 65536));
  const text = b64(buf);
  await sudrim.call("velun_sudrim_begin", {filename: "bench.deb", total: null});
  const t0 = performance.now();
  for (let i = 0; i < SIZE / CHUNK; i++) {
    const r = await sudrim.call("velun_sudrim_chunk", {data: text});
    if (r.err) throw new Error(r.err);
  }
  const ms = performance.now() - t0;
  await sudrim.call("velun_sudrim_cancel");
  return ms;
}
let jobs = 0;
async function wholePath() {
  const key = "bench" + jobs++;
  const t0 = performance.now();
  sudrim.post({op: "install", key, url: URL_, size: SIZE});
  await sudrim.until(() => sudrim.ofKey(key).some(r => r.data.state === "verifying" || r.data.state === "failed"), 600000);
  const ms = performance.now() - t0;
  await sudrim.until(() => sudrim.finished(key), 600000);
  const end = sudrim.ofKey(key).slice(-1)[0].data;
  if (end.state !== "installed") throw new Error(JSON.stringify(end));
  return ms;
}
const out = {fetch: [], encode: [], table: [], chunks: [], whole: []};
await fetchAlone();  // warm: the connection and the caches
for (let i = 0; i < RUNS; i++) {
  out.fetch.push(await fetchAlone());
  out.encode.push(encodeAlone());
  out.table.push(encodeTable());
  out.chunks.push(await chunkCalls());
  out.whole.push(await wholePath());
}
await sudrim.report({kind: "bench", out});
"""

FLOOR_PAGE = r"""<!doctype html><html><head><meta charset="utf-8"></head><body><script>
const HEADERS = {'Content-Type': 'application/json', 'Shell-Invoke-Key': '0', 'Shell-Call-Id': '1'};
(async () => {
  const big = JSON.stringify({pad: 'x'.repeat(2 * 1024 * 1024)});
  const call = () => fetch('bare://localhost/noop', {method: 'POST', body: big, headers: HEADERS}).then(r => r.json());
  for (let i = 0; i < 5; i++) await call();
  const runs = [];
  for (let k = 0; k < %(runs)d; k++) {
    const t0 = performance.now();
    for (let i = 0; i < %(calls)d; i++) await call();
    runs.push(performance.now() - t0);
  }
  fetch('/__report', {method: 'POST', body: JSON.stringify({kind: 'floor', runs}), headers: {'Content-Type': 'text/plain'}});
})();
</script></body></html>"""


def mbs(nbytes, ms):
    return nbytes / 1e6 / (ms / 1000.0)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", required=True)
    ap.add_argument("--bare", required=True)
    ap.add_argument("--decode", required=True)
    ap.add_argument("--mib", type=int, default=64)
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    a.shell, a.bare, a.decode = map(os.path.abspath, (a.shell, a.bare, a.decode))
    size = a.mib * MIB
    calls = a.mib // 2
    harness.enter_namespace()
    with harness.World() as world:
        ctx = e2e.Context(world, shell=a.shell)
        try:
            ctx.platform.page("/app/calendar", FLOOR_PAGE % {"runs": a.runs, "calls": calls})
            bare = ctx.start_shell(["https://www.velun.ir/app/calendar"], binary=a.bare)
            floor = ctx.platform.wait_report({"kind": "floor"}, timeout=600)["runs"]
            bare.stop()

            ctx.platform.route("/files/Bench.AppImage", host="www.velun.ir",
                               headers={"Content-Type": "application/octet-stream"},
                               body_b64=base64.b64encode(os.urandom(size)).decode("ascii"))
            ctx.platform.page("/app/sudrim-desktop", catalogue_page(PAGE % {"size": size, "runs": a.runs}),
                              host="www.velun.ir")
            shell = ctx.start_shell([CATALOGUE])
            done = ctx.platform.wait_report(lambda r: r.get("kind") in ("bench", "page-error"), timeout=1200)
            if done["kind"] != "bench":
                raise RuntimeError(done)
            out = done["out"]
            shell.stop()

            # The test platform's own speed, to a client outside the web view.
            curl = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{speed_download}",
                                   "https://www.velun.ir/files/Bench.AppImage"], capture_output=True, text=True,
                                  check=True, env=ctx.env)
            server_mbs = float(curl.stdout) / 1e6
            decode = json.loads(subprocess.run([a.decode, ctx.tmp, str(a.mib)], capture_output=True, text=True,
                                               check=True).stdout)
        finally:
            ctx.close()

    text = 2 * MIB * calls  # the floor's string bytes
    floor_mbs = mbs(text, statistics.median(floor))
    whole = mbs(size, statistics.median(out["whole"]))
    rows = [
        ("whole path (fetch, b64, bridge, decode, append)", whole),
        ("page fetch alone", mbs(size, statistics.median(out["fetch"]))),
        ("test platform to curl (the server's own speed)", server_mbs),
        ("page b64 of 2 MiB chunks alone", mbs(size, statistics.median(out["encode"]))),
        ("  for comparison: a table encoder in the page", mbs(size, statistics.median(out["table"]))),
        ("chunk commands with ready text (bridge+decode+disk)", mbs(size, statistics.median(out["chunks"]))),
        ("shell decode alone (no page)", decode["decode_mb_s"]),
        ("shell chunk work: decode+open/append/close", decode["chunk_command_mb_s"]),
        ("disk: 2 MiB appends, open/close per chunk", decode["write_reopen_mb_s"]),
        ("disk: 2 MiB appends, one open", decode["write_open_once_mb_s"]),
    ]
    print(f"{a.mib} MiB, median of {a.runs} runs; MB/s of decoded bytes")
    print(f"bare scheme floor, 2 MiB strings: {floor_mbs:.1f} MB/s of text; ceiling 0.75 x floor = "
          f"{0.75 * floor_mbs:.1f} MB/s of decoded bytes")
    for name, v in rows:
        print(f"  {name:<54}{v:>9.1f}")
    print(f"whole path / ceiling: {whole / (0.75 * floor_mbs):.2f}")
    # Time per 2 MiB chunk in each stage, to show where the whole path's time goes.
    per = lambda v: 2 * MIB / 1e6 / v * 1000  # noqa: E731
    print("ms per 2 MiB chunk: whole %.1f = fetch %.1f + b64 %.1f + bridge and shell %.1f "
          "(of which decode %.1f, open/append/close %.1f; the floor's transport of its text %.1f)" % (
              per(whole), per(rows[1][1]), per(rows[3][1]), per(rows[5][1]), per(decode["decode_mb_s"]),
              per(decode["chunk_command_mb_s"]) - per(decode["decode_mb_s"]), per(floor_mbs * 0.75)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
