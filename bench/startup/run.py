#!/usr/bin/env python3
"""Start-up time and idle memory of the shell against the minimal web view.

Each launch runs in the end-to-end harness's world (own namespace, test
platform, Xvfb + openbox, D-Bus session with keyring), one program at a time,
alternating shell and minimal so that drift hits both alike.

  time:   launch -> the panel page's load event. The page reports
          performance.timeOrigin + performance.now() (wall clock, ms); the
          launch time is the wall clock taken just before spawning. The
          platform's arrival time of that report (monotonic clock) is shown
          beside it as a cross-check.
  memory: after IDLE seconds on the loaded page, the sums of Pss and Rss from
          /proc/PID/smaps_rollup over the program and all its descendants
          (WebKitWebProcess, WebKitNetworkProcess, ...). PSS splits shared
          pages among all their users, so other WebKit programs running on
          the machine at the same time lower it: compare ratios from one run
          on a quiet machine. RSS does not move with them.

  python3 bench/startup/run.py --shell BUILD/src/main/velun-calendar \\
      --minimal BUILD/bench/startup/minimal-webview
Until the shell exists, put the minimal program in both slots:
  python3 bench/startup/run.py --shell M --shell-args URL --minimal M
"""

import argparse
import os
import shlex
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

import e2e  # noqa: E402
import harness  # noqa: E402

DEFAULT_URL = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18"
# The shell sets these for itself when they are unset; the minimal program does not.
WEBKIT_ENV = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


def memory_kib(pids):
    """(Pss, Rss) sums in KiB over pids that still exist."""
    pss = rss = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith("Rss:"):
                        rss += int(line.split()[1])
        except OSError:
            pass
    return pss, rss


def launch(ctx, label, binary, args, idle, url_path, env=None):
    ctx.platform.reset()
    p = ctx.start_shell(args, env=env, binary=binary, name=f"{label}-{len(ctx.processes) + 1}")
    try:
        rep = ctx.platform.wait_report(lambda r: r.get("kind") == "load" and url_path in r.get("href", ""),
                                       timeout=90)
        load_ms = rep["t"] - p.t_launch * 1000.0
        arrival = ctx.platform.requests({"path": "/__report"})
        arrival_ms = (arrival[0]["t_start"] - p.t_launch_mono) * 1000.0 if arrival else float("nan")
        time.sleep(idle)
        tree = p.tree()
        names = []
        for pid in tree:
            try:
                with open(f"/proc/{pid}/comm") as f:
                    names.append(f.read().strip())
            except OSError:
                pass
        pss, rss = memory_kib(tree)
        return {"load_ms": load_ms, "arrival_ms": arrival_ms, "pss": pss, "rss": rss, "procs": names}
    finally:
        p.stop()


def med_max(xs):
    return statistics.median(xs), max(xs)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", required=True, help="the velun-calendar binary")
    ap.add_argument("--shell-args", default="", help="arguments for the shell (one shell-quoted string)")
    ap.add_argument("--minimal", required=True, help="the minimal-webview binary")
    ap.add_argument("--url", default=DEFAULT_URL, help="page for the minimal program")
    ap.add_argument("--runs", type=int, default=10)
    ap.add_argument("--warmup", type=int, default=1, help="uncounted launches of each first")
    ap.add_argument("--idle", type=float, default=10.0, help="seconds on the loaded page before memory")
    ap.add_argument("--same-webkit-env", action="store_true",
                    help="give the minimal program the two WebKit variables that the shell sets for itself")
    a = ap.parse_args()
    a.shell, a.minimal = os.path.abspath(a.shell), os.path.abspath(a.minimal)

    harness.enter_namespace()
    url_path = a.url.split("://", 1)[-1].split("/", 1)[-1].split("?", 1)[0]
    slots = [("shell", a.shell, shlex.split(a.shell_args)), ("minimal", a.minimal, [a.url])]
    results = {name: [] for name, _, _ in slots}
    with harness.World() as world:
        ctx = e2e.Context(world)
        try:
            for i in range(a.warmup + a.runs):
                for name, binary, args in slots:
                    env = WEBKIT_ENV if name == "minimal" and a.same_webkit_env else None
                    r = launch(ctx, name, binary, args, a.idle, url_path, env)
                    counted = i >= a.warmup
                    print(f"{'run' if counted else 'warm-up'} {i - a.warmup + 1 if counted else i + 1:>2} "
                          f"{name:<8} load {r['load_ms']:7.1f} ms (report arrived {r['arrival_ms']:7.1f} ms)  "
                          f"PSS {r['pss'] / 1024:6.1f} MiB  RSS {r['rss'] / 1024:6.1f} MiB  "
                          f"{len(r['procs'])} procs: {' '.join(r['procs'])}", flush=True)
                    if counted:
                        results[name].append(r)
        finally:
            ctx.close()

    print()
    print(f"{a.runs} launches each, {a.idle:g} s idle before memory; shell: {a.shell} {a.shell_args}")
    head = ["program", "load median", "load max", "PSS median", "PSS max", "RSS median", "RSS max"]
    print("".join(f"{h:>13}" if i else f"{h:<9}" for i, h in enumerate(head)))
    summary = {}
    for name, _, _ in slots:
        rs = results[name]
        t = med_max([r["load_ms"] for r in rs])
        p = med_max([r["pss"] / 1024 for r in rs])
        m = med_max([r["rss"] / 1024 for r in rs])
        summary[name] = (t[0], p[0], m[0])
        cells = [f"{t[0]:.1f} ms", f"{t[1]:.1f} ms", f"{p[0]:.1f} MiB", f"{p[1]:.1f} MiB",
                 f"{m[0]:.1f} MiB", f"{m[1]:.1f} MiB"]
        print(f"{name:<9}" + "".join(f"{c:>13}" for c in cells))
    s, m = summary["shell"], summary["minimal"]
    print(f"ratio shell/minimal: load time {s[0] / m[0]:.2f}x, PSS {s[1] / m[1]:.2f}x, RSS {s[2] / m[2]:.2f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
