"""The bridge's own answers: unknown commands, argument texts, and requests with a bad key."""

from pagekit import probe_page

BODY = r"""
const out = {};
out.devtools = await call('quvo_devtools', {});
out.private_window = await call('quvo_private_window', {});
out.missing = await call('tts_speak', {});
out.null_text = await call('tts_speak', {text: null});
out.rate_string = await call('tts_speak', {text: 'x', rate: 'fast'});
out.ready = await call('velun_app_ready');
out.gate = await call('velun_gate_show');
out.bytes = await call('velun_open_app_window', new Uint8Array([1, 2, 3]));
out.available = await call('tts_available');
// A request that does not carry this run's key is dropped: it never settles.
const headers = {'Content-Type': 'application/json'};
out.no_key = await settles(fetch('ipc://localhost/tts_available', {method: 'POST', body: '{}', headers}), 3000);
out.bad_key = await settles(fetch('ipc://localhost/tts_available',
    {method: 'POST', body: '{}', headers: Object.assign({'Shell-Invoke-Key': '0123456789abcdef0123456789abcdef'}, headers)}), 3000);
// The message handler lives in the bridge's own script world: the page cannot see it, and a
// request forwarded without this run's key is dropped like any other.
out.handler_visible = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__shell_ipc);
const replied = new Promise(resolve => window.addEventListener('__shell_ipc_reply', e => {
  if (e.detail && e.detail.id === 'forged') resolve();
}));
window.dispatchEvent(new CustomEvent('__shell_ipc_request',
    {detail: {id: 'forged', cmd: 'tts_available', key: 'nope', args: '{}'}}));
out.message_bad_key = await settles(replied, 3000);
// A lone surrogate makes the argument text JSON that the reader refuses: a clear rejection.
out.lone_surrogate = await call('tts_speak', {text: 'a\ud83d'});
report({kind: 'answers', out});
"""

# The same commands through the message fallback: the page's policy blocks the ipc scheme.
FALLBACK = r"""
const out = {};
out.devtools = await call('quvo_devtools', {});
out.missing = await call('tts_speak', {});
out.ready = await call('velun_app_ready');
out.lone_surrogate = await call('tts_speak', {text: 'a\ud83d'});
report({kind: 'fallback', out});
"""

NOT_FOUND = "Command {} not found"
MISSING = "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(BODY))
    shell = ctx.start_shell()
    out = ctx.platform.wait_report(lambda r: r.get("kind") == "answers", timeout=40)["out"]
    expected = {
        "devtools": {"err": NOT_FOUND.format("quvo_devtools")},
        "private_window": {"err": NOT_FOUND.format("quvo_private_window")},
        "missing": {"err": MISSING},
        "null_text": {"err": "invalid args `text` for command `tts_speak`: invalid type: null, expected a string"},
        "rate_string": {"err": "invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", expected f32"},
        "ready": {"ok": None},
        "gate": {"ok": None},
        "bytes": {"err": "invalid args `url` for command `velun_open_app_window`: command velun_open_app_window "
                         "expected a value for key url but the IPC call used a bytes payload"},
        "available": {"ok": True},
        "no_key": "pending",
        "bad_key": "pending",
        "handler_visible": False,
        "message_bad_key": "pending",
        "lone_surrogate": {"err": "the arguments of command tts_speak are not valid JSON"},
    }
    for k, v in expected.items():
        assert out.get(k) == v, (k, out.get(k), v)
    # Nothing reached spd-say: the argument failures stopped the command before it ran.
    assert not [r for r in ctx.records("spd-say") if "-C" not in r["argv"]], ctx.records("spd-say")
    shell.stop()

    ctx.platform.reset()
    csp = "<meta http-equiv='Content-Security-Policy' content=\"connect-src 'self'\">"
    ctx.platform.page("/app/calendar", probe_page(FALLBACK, head=csp))
    shell = ctx.start_shell()
    out = ctx.platform.wait_report(lambda r: r.get("kind") == "fallback", timeout=40)["out"]
    assert out == {"devtools": {"err": NOT_FOUND.format("quvo_devtools")}, "missing": {"err": MISSING},
                   "ready": {"ok": None},
                   "lone_surrogate": {"err": "the arguments of command tts_speak are not valid JSON"}}, out
    shell.stop()
