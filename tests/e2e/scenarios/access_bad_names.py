"""A page on a foreign origin that sends a command name of bytes that are no UTF-8 (it has this
run's invoke key, as every main-frame document has) gets the access check's refusal as text,
and the shell goes on."""

from pagekit import probe_page

# The page API hides the key, but the page owns the fetch that the API calls.
BODY = r"""
let key = null;
const plain = window.fetch;
window.fetch = function (url, options) {
  if (options && options.headers && options.headers['Shell-Invoke-Key']) key = options.headers['Shell-Invoke-Key'];
  return plain.apply(this, arguments);
};
const refused = await call('app.version');
window.fetch = plain;
const raw = await plain('ipc://localhost/tts%FFspeak%C3', {method: 'POST', body: '{}',
    headers: {'Content-Type': 'application/json', 'Shell-Invoke-Key': key, 'Shell-Call-Id': '1'}});
report({kind: 'bad-name', refused, status: raw.status, text: await raw.text(), after: await call('app.version')});
"""


def run(ctx):
    ctx.platform.page("/app/calendar", "<script>location.replace('https://evil.example/e2e/bad')</script>")
    ctx.platform.page("/e2e/bad", probe_page(BODY), host="evil.example")
    shell = ctx.start_shell()
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "bad-name", timeout=40)
    on_evil = "not allowed for window `main` on https://evil.example"
    assert r["refused"] == {"err": "command app.version " + on_evil}, r
    assert (r["status"], r["text"]) == (400, '"command tts\ufffdspeak\ufffd ' + on_evil + '"'), r
    assert r["after"] == r["refused"], r
    assert shell.alive()
    shell.stop()
