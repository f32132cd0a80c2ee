"""A storm of hostile calls from the own page, one group of granted commands at a time: every
argument of every command in turn of each wrong shape (strings of 1 and 4 MiB, numbers where
texts go, sequences, objects, null), whole arguments that are no object, and a 15 MiB body of an
extra key. Nothing of it stays in the shell: after each group its memory is back within a few
tens of MiB of where it started. The window storm opens windows with 4 MiB titles and brings
them back again and again; each closes at once when the window manager asks, and shows the
title's first 4 KiB."""

import time

from memkit import allocator_env, status_kib
from pagekit import probe_page

MIB = 1 << 20
# Above the shell's memory at its start, after each group. An AddressSanitizer build keeps more
# of its own (shadow memory, the pages of its size classes), so its bound is wider; both are far
# below what one group sends (hundreds of calls of mebibytes each).
BOUND_KIB = 40 * 1024
ASAN_BOUND_KIB = 96 * 1024
BLANK = "https://www.velun.ir/e2e/blank"

STORM = r"""
const MIB = 1 << 20;
const S4 = 'x'.repeat(4 * MIB - 256), S1 = 'y'.repeat(MIB), BODY = 'z'.repeat(15 * MIB);
const SEQ = Array(2000).fill('ab');
const SHAPES = [S4, S1, 'short', 5, -1, 1.5, true, null, [S1], {k: S1}, [1, 2, 3], SEQ, ''];
const NOT_NULL = SHAPES.filter(s => s !== null);  // a download of unknown size could complete
const WHOLE = [S1, [S1], 7];
const BLANK = '%(blank)s';
// [command, valid arguments, the keys to vary, shapes per key where not all may be sent]. No call
// closes window main, starts a process or installs: the valid forms of those are left out.
const GROUPS = {
  window: [
    ['velun_window_ctl', {op: 'front', width: 800, height: 600}, ['op', 'width', 'height']],
    ['velun_open_window', {url: BLANK, label: 'private-storm', title: S4}, ['url', 'width', 'height', 'label', 'title']],
    ['velun_open_app_window', {url: 'bad'}, ['url']],
    ['velun_gate_open', {}, ['x']], ['velun_gate_show', {}, ['x']], ['velun_app_ready', {}, ['x']],
    ['window.title', {}, ['label']], ['window.inner_size', {}, ['label']], ['window.list', {}, ['x']],
    ['window.monitor_at_point', {x: 1, y: 1}, ['x', 'y']], ['window.current_monitor', {}, ['label']],
  ],
  signin: [
    ['velun_signin_state', {}, ['x']],
    ['velun_signin_mint', {access: S4}, ['access']],
    ['velun_signin_share', {ticket: S4}, ['ticket']],
  ],
  remote: [
    ['velun_rd_start', {}, ['x']], ['velun_rd_info', {}, ['x']], ['velun_rd_new_password', {}, ['x']],
    ['velun_rd_set_password', {password: S4}, ['password']],
  ],
  downloads: [
    ['velun_update_begin', {filename: 'u.AppImage', total: 2 ** 40}, ['filename', 'total'], {total: NOT_NULL}],
    ['velun_update_chunk', {data: S4}, ['data']],
    ['velun_sudrim_begin', {filename: 'p.deb', total: 2 ** 40}, ['filename', 'total'], {total: NOT_NULL}],
    ['velun_sudrim_chunk', {data: S4}, ['data']],
    ['velun_sudrim_cancel', {}, ['x']], ['velun_sudrim_installed', {}, ['x']],
    ['velun_sudrim_launch', {path: S4}, ['path']],
  ],
  events: [
    ['event.listen', {event: 'e', handler: 1}, ['event', 'handler']],
    ['event.unlisten', {event: 'e', eventId: 1}, ['event', 'eventId']],
    ['event.emit', {event: 'e', payload: S1}, ['event', 'payload']],
    ['event.emit_to', {target: 'main', event: 'e', payload: S1}, ['target', 'event', 'payload']],
    ['app.add_listener', {event: 'e', handler: 1}, ['event', 'handler']],
    ['app.remove_listener', {event: 'e', handler: 1}, ['event', 'handler']],
  ],
  speech: [
    ['tts_available', {}, ['x']], ['tts_stop', {}, ['x']],
    ['tts_speak', {text: S1, lang: 'fa', rate: 1}, ['text', 'lang', 'rate']],
  ],
  path: [
    ['path.resolve', {paths: [S1]}, ['paths']], ['path.join', {paths: [S1, S1]}, ['paths']],
    ['path.normalize', {path: S4}, ['path']], ['path.dirname', {path: S4}, ['path']],
    ['path.extname', {path: S4}, ['path']], ['path.basename', {path: S4, ext: S1}, ['path', 'ext']],
    ['path.is_absolute', {path: S4}, ['path']], ['path.dir', {kind: 'home'}, ['kind']],
  ],
  app: [
    ['app.version', {}, ['x']], ['app.name', {}, ['x']], ['app.tauri_version', {}, ['x']],
    ['app.identifier', {}, ['x']], ['resources.close', {rid: 1}, ['rid']],
  ],
};

function calls(group) {
  const out = [];
  for (const [cmd, base, keys, only] of GROUPS[group]) {
    for (const key of keys)
      for (const shape of (only && only[key]) || SHAPES) out.push([cmd, Object.assign({}, base, {[key]: shape})]);
    for (const whole of WHOLE) out.push([cmd, whole]);
    out.push([cmd, Object.assign({}, base, {pad: BODY})]);
  }
  return out;
}

async function storm(group) {
  const list = calls(group);
  let next = 0, answered = 0;
  async function worker() {
    while (next < list.length) {
      const [cmd, args] = list[next++];
      try { await window.__SHELL__.core.invoke(cmd, args); } catch (e) {}
      answered++;
    }
  }
  await Promise.all(Array.from({length: 8}, worker));
  return {calls: list.length, answered, windows: await window.__SHELL__.core.invoke('window.list')};
}

let last = 0;
report({kind: 'storm-ready'});
for (;;) {
  const r = await fetch('/e2e/storm');
  const plan = r.ok ? await r.json() : {id: 0};
  if (plan.id <= last) { await new Promise(res => setTimeout(res, 100)); continue; }
  last = plan.id;
  report(Object.assign({kind: 'storm-done', id: plan.id}, await storm(plan.group)));
}
""" % {"blank": BLANK}

GROUPS = ["window", "signin", "remote", "downloads", "events", "speech", "path", "app"]


def close_storm_windows(ctx, shell, labels):
    """Asks the window manager to close every window the storm opened; they go at once."""
    assert len(labels) > 1, labels
    t0 = time.monotonic()
    opened = ctx.wait_until(lambda: (lambda ws: len(ws) == len(labels) and ws)(
        [w for w in ctx.windows() if w.pid == shell.pid]), timeout=10,
        message=f"the window manager to show the {len(labels)} windows {labels}")
    opened = [w for w in opened if w.title != "Calendar"]
    big = [w for w in opened if w.title.startswith("x")]
    for w in opened:
        ctx.close_window(w)
    ids = {w.id for w in opened}
    ctx.wait_until(lambda: not ids & {w.id for w in ctx.windows()}, timeout=10,
                   message=f"the {len(opened)} windows of the storm to close")
    assert big and all(w.title == "x" * 4096 for w in big), [len(w.title) for w in opened]
    ctx.log(f"{len(opened)} storm windows ({len(big)} with a 4 MiB title) closed in "
            f"{time.monotonic() - t0:.1f} s")


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(STORM))
    ctx.platform.page("/e2e/blank", "<!doctype html><title>blank</title>")
    ctx.platform.route("/e2e/storm", json_body={"id": 0})
    shell = ctx.start_shell(env=allocator_env(ctx))
    ctx.platform.wait_report(lambda r: r.get("kind") == "storm-ready", timeout=60)
    time.sleep(2)  # the page's first load settles
    start = status_kib(shell.pid)
    bound = ASAN_BOUND_KIB if ctx.env.get("ASAN_OPTIONS") else BOUND_KIB

    figures = []
    for n, group in enumerate(GROUPS, 1):
        ctx.platform.route("/e2e/storm", json_body={"id": n, "group": group})
        done = ctx.platform.wait_report(lambda r, n=n: r.get("kind") == "storm-done" and r.get("id") == n,
                                        timeout=90)
        assert done["answered"] == done["calls"], done
        if group == "window":
            close_storm_windows(ctx, shell, done["windows"])
        try:
            ctx.wait_until(lambda: status_kib(shell.pid) - start < bound, timeout=8, interval=0.5)
        except AssertionError:
            pass  # the figure below tells
        figures.append((group, done["calls"], (status_kib(shell.pid) - start) // 1024))
    table = ", ".join(f"{g} ({c} calls) {'+' if d >= 0 else ''}{d} MiB" for g, c, d in figures)
    ctx.log(f"shell at its start {start // 1024} MiB; after each group: {table}")
    over = [f for f in figures if f[2] * 1024 >= bound]
    assert not over, f"memory kept after the storm: {table}"
    assert shell.alive()
    shell.stop()
