#!/usr/bin/env python3
"""The sign-out watch, measured. Prints figures; asserts nothing.

1. The cost of one watch pass (the signin-watch-pass program).
2. Inside the end-to-end harness's world (needs root): one shell runs signed in with sharing on
   and its window keeps the focus it had (no focus change, so only the 1.5 s watcher acts);
   another program signs out everywhere (`--velun-signout`) at a random phase of the watcher,
   N times. Per sign-out: from the end of that program (its stamp is written) to the shell's
   log line (clear asked) and to the shell's reload of its start address reaching the platform.

  python3 bench/signin/run.py --shell BUILD/src/main/velun-calendar --pass BUILD/bench/signin/signin-watch-pass
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import e2e  # noqa: E402
import harness  # noqa: E402
import signinkit as sk  # noqa: E402


def delays(ctx, shell_path, rounds):
    ctx.platform.page("/app/calendar", sk.DRIVEN_PAGE)
    sk.good_platform(ctx)
    sk.clear_store(ctx)
    shell = sk.start_shell(ctx, "bench-shell")
    sk.wait_log(ctx, shell, sk.LOG + "start: own sign-in (no-record)\n", timeout=30)
    page = sk.PageDriver(ctx, "main")
    env = {k: v for k, v in ctx.env.items() if k != "DISPLAY"}
    seen_log, to_log, to_reload, option_ms = 0, [], [], []
    try:
        for _ in range(rounds):
            time.sleep(random.uniform(0.2, 1.7))
            t_start = time.monotonic()
            r = subprocess.run([shell_path, "--velun-signout"], env=env, capture_output=True, text=True,
                               timeout=30)
            t_stamp = time.monotonic()
            if r.returncode != 0:
                raise RuntimeError(f"--velun-signout failed: {r.stderr}")
            option_ms.append((t_stamp - t_start) * 1000)
            seen_log += 1
            ctx.wait_until(lambda: sk.log_lines(shell).count(sk.ELSEWHERE) >= seen_log, 10, 0.002,
                           "the shell to act")
            to_log.append((time.monotonic() - t_stamp) * 1000)
            page = sk.next_load(ctx, page)
            gets = ctx.platform.requests(lambda q: q["path"] == "/app/calendar" and q["t_start"] > t_stamp)
            to_reload.append((gets[0]["t_start"] - t_stamp) * 1000)
    finally:
        shell.stop()
    return to_log, to_reload, option_ms


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", required=True)
    ap.add_argument("--pass", dest="pass_bin", required=True)
    ap.add_argument("--rounds", type=int, default=12)
    a = ap.parse_args()
    a.shell, a.pass_bin = os.path.abspath(a.shell), os.path.abspath(a.pass_bin)
    if not os.environ.get(harness.INSIDE_MARK):
        subprocess.run([a.pass_bin], check=True)
        print(flush=True)
    harness.enter_namespace()
    with harness.World() as world:
        ctx = e2e.Context(world, shell=a.shell)
        try:
            to_log, to_reload, option_ms = delays(ctx, a.shell, a.rounds)
        finally:
            ctx.close()
    print(f"sign-out in another program -> this shell, {a.rounds} sign-outs at random watcher phases, no focus")
    print(f"{'from the stamp written to':<34}{'median':>10}{'worst':>10}{'best':>10}")
    for name, xs in [("the clear (log line)", to_log), ("the reload reaching the platform", to_reload)]:
        print(f"{name:<34}{statistics.median(xs):>7.0f} ms{max(xs):>7.0f} ms{min(xs):>7.0f} ms")
    print(f"(the --velun-signout run itself: median {statistics.median(option_ms):.0f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
