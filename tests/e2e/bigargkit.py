"""Commands called with the largest argument the bridge takes, each of its worst shape, while a
cheap command keeps asking whether the shell still answers. Shared by the scenario
bridge_big_arguments and the benchmark bench/bigargs.

The page (window main, on the platform host) runs the rows of a plan one by one. For each it
builds the argument first, then sends the call and, until it is answered, `velun_app_ready` one
after another (each sent once the one before is answered). A ping that waits longer than
`bound_ms` ends the run with a report {kind: 'stalled'}; otherwise each row reports {kind: 'row'}
with the body's bytes, the call's time, the longest ping wait and a short form of the answer, and
the plan's end reports {kind: 'done'}."""

import json

from pagekit import probe_page

MIB = 1 << 20
LIMIT = 16 * MIB  # the bridge's body limit (MAX_BODY in framework/bridge.cpp)
BLANK = "https://www.velun.ir/e2e/blank"
TITLE_LABEL = "private-big-title"

# name: [command, JS expression of the argument object for a body of at most `bytes` bytes, setup
# (JS run before the row, not timed), teardown (JS run after it)]; with no command, the expression
# is {cmd, args} and `bytes` bounds the command's name as the request's path carries it. `fill(unit, room)` repeats unit
# as often as its UTF-8 bytes fit in room; `many(unit, room)` is an array of as many copies of unit
# as fit as JSON elements (units in turn when it is a list).
ROWS = {
    # The floor: the bridge and the JSON reader, for a key the command never reads.
    "bridge floor": ["velun_app_ready", "{pad: fill('x', bytes - 12)}", "", ""],
    # Each part was once put in front of all that was built so far.
    "path.resolve": ["path.resolve", "{paths: many('a', bytes - 12)}", "", ""],
    "path.resolve ..": ["path.resolve", "{paths: many(['a', '..'], bytes - 12)}", "", ""],
    "path.join": ["path.join", "{paths: many('a', bytes - 12)}", "", ""],
    "path.normalize": ["path.normalize", "{path: fill('a/', bytes - 11)}", "", ""],
    "path.normalize ..": ["path.normalize", "{path: '/' + fill('../', bytes - 12)}", "", ""],
    "path.dirname": ["path.dirname", "{path: 'a' + fill('/', bytes - 12)}", "", ""],
    "path.extname": ["path.extname", "{path: fill('.', bytes - 11)}", "", ""],
    # Every payload character three times longer once escaped for the page's script.
    "event.emit": ["event.emit", "{event: 'big', payload: fill('\\u0628', bytes - 30)}",
                   "if (!got.listening) got.listening = await window.__SHELL__.event.listen("
                   "'big', e => { got.event = e.payload.length; });",
                   "for (let i = 0; i < 100 && got.event === undefined; i++) await sleep(100);"],
    "event.emit_to label": ["event.emit_to", "{target: fill('x', bytes - 40), event: 'big', payload: 1}", "", ""],
    "window query label": ["window.title", "{label: fill('x', bytes - 12)}", "", ""],
    "JSON object keys": ["velun_app_ready", "keys(bytes)", "", ""],
    "JSON escapes": ["velun_app_ready", "{pad: fill('\\u0001', (bytes - 12) / 6)}", "", ""],
    "JSON small arrays": ["velun_app_ready", "{pad: many([[]], bytes - 12)}", "", ""],
    # The address check's URL parser; a non-ASCII label costs a call of the IDNA library each.
    "velun_open_window url": ["velun_open_window", "{url: 'https://' + fill('\\u2603.', bytes - 20)}", "", ""],
    "velun_open_app_window url": ["velun_open_app_window", "{url: 'https://' + fill('\\u2603.', bytes - 20)}", "",
                                  ""],
    "velun_open_app_window path": ["velun_open_app_window",
                                   "{url: 'https://www.velun.ir' + fill('/%2e%2e/a/b', bytes - 40)}", "", ""],
    # The name travels in the request's path, percent-encoded; the access check refuses it.
    "command name": [None, "{cmd: fill('\\u0628', bytes / 3), args: {}}", "", ""],
    "velun_update_begin filename": ["velun_update_begin", "{filename: fill('a', bytes - 30) + '.deb'}", "", ""],
    # A blank in every group keeps the decoder off its four-at-a-time path.
    "velun_update_chunk": ["velun_update_chunk", "{data: fill('QUJ D', bytes - 12)}",
                           "await call('velun_update_begin', {filename: 'big.deb'});", ""],
    "velun_sudrim_begin filename": ["velun_sudrim_begin", "{filename: fill('\\u0628/', bytes - 30) + 'a.deb'}", "",
                                    "await call('velun_sudrim_cancel');"],
    "velun_sudrim_chunk": ["velun_sudrim_chunk", "{data: fill('QUJ D', bytes - 12)}",
                           "await call('velun_sudrim_begin', {filename: 'big.deb'});",
                           "await call('velun_sudrim_cancel');"],
    "velun_sudrim_launch": ["velun_sudrim_launch", "{path: '\"/' + fill('velun/../', bytes - 20) + 'x\"'}", "", ""],
    "tts_speak": ["tts_speak", "{text: fill('\\u0628 ', bytes - 12), lang: fill('x', 1000)}", "", ""],
    # Last: the window it opens stays for the caller to look at. A new label each time, so each
    # call builds a window.
    "velun_open_window title": ["velun_open_window",
                                f"{{url: BLANK, label: '{TITLE_LABEL}' + got.windows, title: fill('\\u0628', bytes - 80)}}",
                                "got.windows = (got.windows || 0) + 1;", ""],
}

PAGE = r"""
const BLANK = %(blank)s, BOUND = %(bound)d, LIMIT = %(limit)d;
const got = {};
const enc = new TextEncoder();
const utf8 = s => enc.encode(s).length;
function fill(unit, room) { return unit.repeat(Math.max(0, Math.floor(room / utf8(unit)))); }
function many(units, room) {
  units = [].concat(units);
  const cycle = units.reduce((n, u) => n + utf8(JSON.stringify(u)) + 1, 0);
  const n = Math.max(1, Math.floor(room / cycle) * units.length);
  return Array.from({length: n}, (_, i) => units[i %% units.length]);
}
function keys(room) {
  const o = {};
  for (let i = 0, used = 2; ; i++) {
    const k = 'k' + i, n = k.length + 5;
    if (used + n > room) return o;
    o[k] = 0;
    used += n;
  }
}
function brief(r) {
  const v = 'ok' in r ? r.ok : r.err, side = 'ok' in r ? 'ok' : 'err';
  if (typeof v === 'string') return {[side]: v.length > 200 ? v.slice(0, 100) + '...' + v.slice(-60) : v, length: v.length};
  return {[side]: v === undefined ? null : v};
}
const sleep = ms => new Promise(r => setTimeout(r, ms));
async function row(name, cmd, build, setup, teardown, bytes) {
  await setup();
  delete got.event;
  // A row without a command builds the command's name too, which is then the argument's size.
  const size = room => {
    const built = build(room);
    if (cmd === null) return [built.cmd, built.args, encodeURIComponent(built.cmd).length];
    return [cmd, built, utf8(JSON.stringify(built))];
  };
  // The builders guess their overhead; a body above the size asked for is built again smaller.
  let [command, args, body] = size(bytes);
  for (let room = bytes; body > bytes && room > 0; ) {
    room -= body - bytes + 8;
    [command, args, body] = size(room);
  }
  if (body > LIMIT) throw new Error(name + ': body of ' + body + ' bytes is above the limit');
  let done = null, longest = 0, pings = 0, stalled = null;
  const t0 = performance.now();
  call(command, args).then(r => { done = {r, ms: performance.now() - t0}; });
  // Pings, one after another, for as long as the call runs; a watchdog looks at the one out.
  let out = null;
  const watch = setInterval(() => {
    if (out !== null && !stalled && performance.now() - out > BOUND) stalled = performance.now() - out;
  }, 100);
  while (!done && !stalled) {
    out = performance.now();
    const ping = call('velun_app_ready');
    while (!stalled && await Promise.race([ping.then(() => false), sleep(200).then(() => true)])) {}
    if (stalled) break;
    longest = Math.max(longest, performance.now() - out);
    pings++;
    out = null;
    await sleep(20);
  }
  clearInterval(watch);
  if (stalled) return report({kind: 'stalled', name, bytes: body, waited_ms: stalled});
  await teardown();
  await report({kind: 'row', name, bytes: body, ms: done.ms, longest_ping_ms: longest, pings, answer: brief(done.r),
                event: got.event});
}
const rows = %(rows)s;
for (const [name, bytes] of %(plan)s) {
  const [cmd, build, setup, teardown] = rows[name];
  await row(name, cmd, build, setup, teardown, bytes);
}
report({kind: 'done'});
"""


def page(plan, bound_ms, rows=ROWS):
    """The page for `plan`, a list of (row name, body bytes)."""
    js_rows = "{" + ",\n".join(
        f"{json.dumps(name)}: [{json.dumps(cmd)}, bytes => ({build}), async () => {{ {setup} }}, "
        f"async () => {{ {teardown} }}]"
        for name, (cmd, build, setup, teardown) in rows.items()) + "}"
    return probe_page(PAGE % {"blank": json.dumps(BLANK), "bound": bound_ms, "limit": LIMIT, "rows": js_rows,
                              "plan": json.dumps(plan)})


def serve(ctx, plan, bound_ms):
    ctx.platform.page("/app/calendar", page(plan, bound_ms), host="www.velun.ir")
    ctx.platform.page("/e2e/blank", "<!doctype html><title>blank</title>", host="www.velun.ir")
