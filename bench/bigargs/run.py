#!/usr/bin/env python3
"""Time per MiB of argument of each command of the large-argument table, through the whole path.

Inside the end-to-end harness's world, the own page (window main) calls each command of
tests/e2e/bigargkit.py with a body of its worst shape, 4 MiB and 16 MiB large (16 MiB is the
bridge's limit), and times the call from the page: the body's way to the shell, the JSON reader,
the command reading its argument and its answer back to the page. Beside each figure:
  held:   the longest a velun_app_ready sent during the call waited for its answer, which is
          about how long the event loop was kept from other calls (the commands that run on a
          worker hold it only for reading their arguments)
  ratio:  ms/MiB at 16 MiB over ms/MiB at 4 MiB; about 1 for work linear in the argument
The first row, a key no command reads, is the floor of every other: the bridge and the reader.

  python3 bench/bigargs/run.py --shell BUILD/src/main/velun-calendar [--runs 3] [--rows NAME,...]
"""

import argparse
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import bigargkit  # noqa: E402
import e2e  # noqa: E402
import harness  # noqa: E402

MIB = bigargkit.MIB
SIZES = (4 * MIB, bigargkit.LIMIT)
BOUND_MS = 600_000  # a bench measures, it does not judge


def measure(ctx, shell, names, runs):
    plan = [(name, size) for name in names for size in SIZES for _ in range(runs)]
    ctx.platform.reset()
    bigargkit.serve(ctx, plan, BOUND_MS)
    p = ctx.start_shell(binary=shell)
    try:
        done = ctx.platform.wait_report(lambda r: r.get("kind") in ("done", "page-error", "stalled"),
                                        timeout=60 + 60 * len(plan))
        if done["kind"] != "done":
            raise RuntimeError(done)
        return ctx.platform.reports({"kind": "row"})
    finally:
        p.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", required=True)
    ap.add_argument("--runs", type=int, default=3, help="calls per command and size; the median is shown")
    ap.add_argument("--rows", help="comma-separated row names (default: all)")
    a = ap.parse_args()
    names = a.rows.split(",") if a.rows else list(bigargkit.ROWS)
    unknown = [n for n in names if n not in bigargkit.ROWS]
    if unknown:
        raise SystemExit(f"unknown rows: {unknown}")
    harness.enter_namespace()
    with harness.World() as world:
        ctx = e2e.Context(world)
        try:
            rows = measure(ctx, os.path.abspath(a.shell), names, a.runs)
        finally:
            ctx.close()

    def median(name, size, key):
        got = [r[key] for r in rows if r["name"] == name and abs(r["bytes"] - size) < 4096]
        return statistics.median(got), statistics.median(r["bytes"] for r in rows if r["name"] == name
                                                         and abs(r["bytes"] - size) < 4096)

    print(f"median of {a.runs} calls per size; ms/MiB = call time per MiB of request body, page to page")
    print(f"{'command (argument shape)':<30}{'4 MiB':>10}{'16 MiB':>10}{'ms/MiB':>9}{'ratio':>7}{'held 16 MiB':>13}")
    for name in names:
        small_ms, small_bytes = median(name, SIZES[0], "ms")
        big_ms, big_bytes = median(name, SIZES[1], "ms")
        held, _ = median(name, SIZES[1], "longest_ping_ms")
        per_small, per_big = small_ms / (small_bytes / MIB), big_ms / (big_bytes / MIB)
        print(f"{name:<30}{small_ms:>7.0f} ms{big_ms:>7.0f} ms{per_big:>9.1f}{per_big / per_small:>7.2f}"
              f"{held:>10.0f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
