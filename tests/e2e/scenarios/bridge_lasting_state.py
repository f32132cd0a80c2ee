"""What outlives a page's calls is bounded, and the own page drives each past its bound: the
event set's and the app set's listeners (1024 handlers, 64 KiB of event names per document),
calls without the key (8 left pending per web view; the older ones fail as loads), the call ids
kept for resends (the last 4096: an older one is no longer known, the last one is), the access
check's answers (none kept of a name of many KiB), windows (16 open at once), speech (nothing
queued in the shell: one short-lived spd-say per call). Through it all the shell answers, and
afterwards it holds what it held before, within a few tens of MiB."""

from memkit import allocator_env, held_kib, status_kib
from pagekit import probe_page

LISTENER_REFUSAL = ("too many event listeners: a document may hold 1024, with 64 KiB of event "
                    "names in all")
WINDOW_REFUSAL = "at most 16 windows can be open at once"

PAGE = r"""
// The page API sends its key and call id in the headers of its fetch; a hostile page can read
// them by wrapping fetch, and then speak to the message path itself.
let KEY = null, lastCall = 0;
const realFetch = window.fetch;
window.fetch = function (url, init) {
  if (init && init.headers && init.headers['Shell-Invoke-Key']) {
    KEY = init.headers['Shell-Invoke-Key'];
    lastCall = Number(init.headers['Shell-Call-Id']);
  }
  return realFetch.apply(this, arguments);
};
let nextMsg = 1 << 30;
function viaMessage(cmd, key, extra) {
  const id = nextMsg++;
  return new Promise(resolve => {
    const on = e => { if (e.detail && e.detail.id === id) { window.removeEventListener('__shell_ipc_reply', on); resolve(JSON.parse(e.detail.reply)); } };
    window.addEventListener('__shell_ipc_reply', on);
    window.dispatchEvent(new CustomEvent('__shell_ipc_request', {detail: Object.assign({id, cmd, key, args: '{}'}, extra)}));
  });
}
const count = rs => { const c = {}; for (const r of rs) { const k = 'ok' in r ? 'ok' : r.err; c[k] = (c[k] || 0) + 1; } return c; };
const ready = () => call('tts_available');
const out = {};
await ready();
report({kind: 'start'});
while ((await fetch('/__e2e/go/table')).status !== 200) await new Promise(r => setTimeout(r, 100));

// Listeners: many handlers of one name, then names of 4 KiB, then names of 4 MiB.
for (const [cmd, idKey] of [['event.listen', 'handler'], ['app.add_listener', 'handler']]) {
  const rs = [];
  for (let i = 1; i <= 1100; i++) rs.push(await call(cmd, {event: 'e', [idKey]: i}));
  const unlisten = cmd === 'event.listen' ? 'event.unlisten' : 'app.remove_listener';
  const unKey = cmd === 'event.listen' ? 'eventId' : 'handler';
  for (let i = 1; i <= 1100; i++) await call(unlisten, {event: 'e', [unKey]: i});
  const named = [];
  for (let i = 1; i <= 40; i++) named.push(await call(cmd, {event: i + 'n'.repeat(4096), [idKey]: i}));
  const huge = [];
  for (let i = 1; i <= 20; i++) huge.push(await call(cmd, {event: i + 'n'.repeat(4 << 20), [idKey]: 100 + i}));
  out[cmd] = {one_name: count(rs), named: count(named), huge: count(huge), after: await ready()};
}

// Calls without the key, with bodies of 1 MiB: scheme and message path.
const body = 'x'.repeat(1 << 20);
const posts = [];
for (let i = 0; i < 40; i++) posts.push(settles(realFetch('ipc://localhost/tts_stop', {method: 'POST', body,
    headers: {'Content-Type': 'application/json', 'Shell-Invoke-Key': 'f'.repeat(32)}}), 4000));
for (let i = 0; i < 40; i++) viaMessage('tts_stop', 'f'.repeat(32), {args: body});
out.keyless = {pending: (await Promise.all(posts)).filter(s => s === 'pending').length, after: await ready()};

// Call ids: more calls than are kept, then a resend of the first and of the last.
await ready();
const first = lastCall;
for (let i = 0; i < 4200; i++) await call('velun_app_ready');
const last = lastCall;
out.ids = {calls: last - first,
           first: await viaMessage('velun_app_ready', KEY, {call: String(first), resend: true}),
           last: await viaMessage('velun_app_ready', KEY, {call: String(last), resend: true})};

// The access check's answers: 200 names of 256 KiB that no table grants.
const names = [];
for (let i = 0; i < 200; i++) names.push(await call('nope' + i + 'x'.repeat(256 << 10)));
out.names = {refused: names.filter((r, i) => r.err === 'command nope' + i + 'x'.repeat(256 << 10) +
             ' not allowed for window `main` on https://www.velun.ir').length, after: await ready()};

// Speech: many calls, nothing waits in the shell.
const spoken = [];
for (let i = 0; i < 300; i++) spoken.push(await call('tts_speak', {text: 'say ' + i}));
out.speech = count(spoken);
report({kind: 'table', out});

// Windows: more than the process opens at once.
const opened = [];
for (let i = 0; i < 18; i++) opened.push(await call('velun_open_window', {url: 'https://www.velun.ir/e2e/blank', label: 'velun-battle-' + i, title: 't' + i}));
report({kind: 'windows', opened: count(opened), after: await ready()});
"""


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(PAGE))
    ctx.platform.page("/e2e/blank", "<!doctype html><title>blank</title>")
    shell = ctx.start_shell(env=allocator_env(ctx))
    ctx.platform.wait_report(lambda r: r.get("kind") == "start", timeout=60)
    base = held_kib(shell.pid)
    threads = status_kib(shell.pid, "Threads")
    ctx.platform.page("/__e2e/go/table", "go", content_type="text/plain")
    out = ctx.platform.wait_report(lambda r: r.get("kind") == "table", timeout=150)["out"]
    ok = {"ok": True}

    for cmd in ("event.listen", "app.add_listener"):
        r = out[cmd]
        assert r["one_name"] == {"ok": 1024, LISTENER_REFUSAL: 76}, (cmd, r)
        assert r["named"] == {"ok": 15, LISTENER_REFUSAL: 25}, (cmd, r)  # 64 KiB of names
        assert r["huge"] == {LISTENER_REFUSAL: 20}, (cmd, r)
        assert r["after"] == ok, (cmd, r)
    assert out["keyless"] == {"pending": 8, "after": ok}, out["keyless"]
    ids = out["ids"]
    assert ids["calls"] >= 4200, ids
    assert ids["first"] == {"ok": True, "value": None}, ids  # no longer known: it runs
    assert ids["last"]["ok"] is False and ids["last"]["received"] is True, ids
    assert out["names"] == {"refused": 200, "after": ok}, out["names"]
    assert out["speech"] == {"ok": 300}, out["speech"]
    ctx.wait_until(lambda: status_kib(shell.pid, "Threads") <= threads + 2, timeout=10,
                   message="the speech children's reapers to end")

    held = held_kib(shell.pid)
    ctx.log(f"shell held {base // 1024} MiB before the table, {held // 1024} MiB after; "
            f"threads {threads} -> {status_kib(shell.pid, 'Threads')}")
    assert held - base < 48 * 1024, f"the shell holds {(held - base) // 1024} MiB more"

    w = ctx.platform.wait_report(lambda r: r.get("kind") == "windows", timeout=120)
    assert w["opened"] == {"ok": 15, WINDOW_REFUSAL: 3}, w
    assert w["after"] == ok, w
    ctx.wait_until(lambda: len([x for x in shell.windows() if x.title.startswith("t")]) == 15,
                   timeout=30, message="15 further windows")
    shell.stop()
