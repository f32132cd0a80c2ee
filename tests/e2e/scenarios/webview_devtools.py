"""The developer-tools toggle under calls that overlap: whatever the calls' timing, the web view
has at most one inspector, every call is answered, and a closed inspector gives its processes
back (an inspector has a web process and a network process of its own), so the shell never has
more web processes than it started with plus one."""

import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, "pages", "driver"))
from driver import DRIVEN_PAGE, Driver  # noqa: E402

# `total` toggles with at most `width` in flight; each call is given 20 s, so a call left
# unanswered shows as "pending" instead of wedging the run.
BURST = r"""(async () => {
  const total = %d, width = %d;
  let next = 0;
  const answers = [];
  async function lane() {
    while (next < total) {
      next++;
      const p = window.__SHELL__.core.invoke('webview.toggle_devtools', {});
      answers.push(await Promise.race([p.then(v => ({ok: v}), e => ({err: String(e)})),
                                       new Promise(r => setTimeout(() => r('pending'), 20000))]));
    }
  }
  await Promise.all(Array.from({length: width}, lane));
  return answers;
})()"""

WEBKIT = ("WebKitWebProcess", "WebKitNetworkProcess")


def webkit_processes(shell):
    """{program name: count} of WebKit's helper processes under the shell."""
    out = dict.fromkeys(WEBKIT, 0)
    for pid in shell.tree()[1:]:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv0 = f.read().split(b"\0")[0].decode(errors="replace")
        except OSError:
            continue
        if os.path.basename(argv0) in WEBKIT:
            out[os.path.basename(argv0)] += 1
    return out


def settle(ctx, shell, before, extra, what):
    """Waits until the shell has at most `extra` more of each of WebKit's processes than
    `before`; fails with the counts."""
    def within():
        now = webkit_processes(shell)
        return all(now[k] <= before[k] + extra for k in WEBKIT)
    try:
        ctx.wait_until(within, timeout=20, interval=0.2, message=what)
    except AssertionError:
        raise AssertionError(f"{what}: {webkit_processes(shell)}, at most {extra} more than {before}") from None


def run(ctx):
    ctx.platform.page("/app/calendar", DRIVEN_PAGE)
    shell = ctx.start_shell()
    main = Driver(ctx, "main")
    full = main.js("innerHeight")["ok"]
    # The page's own process and the network process are up once the page runs.
    time.sleep(1)
    before = webkit_processes(shell)
    assert before == {"WebKitWebProcess": 1, "WebKitNetworkProcess": 1}, before

    # One toggle at a time: the inspector opens with one process of its own and gives it back.
    assert main.call("webview.toggle_devtools") == {"ok": None}
    ctx.wait_until(lambda: main.js("innerHeight")["ok"] < full, timeout=15, message="the inspector to open")
    ctx.wait_until(lambda: webkit_processes(shell)["WebKitWebProcess"] == 2, timeout=15,
                   message="the inspector's web process")
    assert main.call("webview.toggle_devtools") == {"ok": None}
    ctx.wait_until(lambda: main.js("innerHeight")["ok"] == full, timeout=15, message="the inspector to close")
    settle(ctx, shell, before, 0, "a closed inspector's process")

    # Overlapping calls: two, eight and all of them in flight; every call is answered, the
    # processes never pile up, and an even number of toggles ends with the inspector closed.
    peak = dict.fromkeys(WEBKIT, 0)
    sampling = threading.Event()

    def sample():
        while not sampling.wait(0.05):
            for k, v in webkit_processes(shell).items():
                peak[k] = max(peak[k], v)
    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    try:
        for total, width in [(50, 2), (50, 8), (50, 50), (400, 8), (51, 51)]:
            answers = main.js(BURST % (total, width))["ok"]
            assert answers == [{"ok": None}] * total, (total, width, [a for a in answers if a != {"ok": None}][:5])
            assert shell.alive(), (total, width)
            settle(ctx, shell, before, total % 2, f"{total} toggles, {width} in flight")
            if total % 2 == 0:
                ctx.wait_until(lambda: main.js("innerHeight")["ok"] == full, timeout=15,
                               message=f"the inspector to be closed after {total} toggles")
    finally:
        sampling.set()
        sampler.join()
    # Never a second inspector: a closing one's processes may still be on their way out while
    # the next one starts, so the bound allows one more of each.
    ctx.log(f"WebKit processes at most {peak} (started with {before})")
    assert all(peak[k] <= before[k] + 2 for k in WEBKIT), (peak, before)
    # The last burst was odd: one inspector is open, and one more toggle closes it.
    ctx.wait_until(lambda: main.js("innerHeight")["ok"] < full, timeout=15, message="the inspector to stay open")
    assert main.call("webview.toggle_devtools") == {"ok": None}
    ctx.wait_until(lambda: main.js("innerHeight")["ok"] == full, timeout=15, message="the inspector to close")
    settle(ctx, shell, before, 0, "the last inspector's process")

    # The shell still answers and shows its window.
    assert main.call("app.name") == {"ok": "Velun-calendar"}
    assert ctx.wait_window({"title": "Calendar"})
    assert shell.alive()
    shell.stop()
