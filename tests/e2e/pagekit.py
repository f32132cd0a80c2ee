"""Test pages that drive the shell's bridge from inside the real web view.

probe_page(body_js) gives an HTML page whose script can `await call(name, args)` (giving
{"ok": value} or {"err": text}) and `report(obj)` (a POST to the platform's /__report).
"""

PRELUDE = r"""
function report(o) {
  return fetch('/__report', {method: 'POST', body: JSON.stringify(o), headers: {'Content-Type': 'text/plain'}});
}
async function call(name, args) {
  try { return {ok: await window.__SHELL__.core.invoke(name, args === undefined ? {} : args)}; }
  catch (e) { return {err: e}; }
}
// A promise that says whether p settled within ms.
function settles(p, ms) {
  return Promise.race([p.then(() => 'settled', () => 'settled'),
                       new Promise(r => setTimeout(() => r('pending'), ms))]);
}
"""


def probe_page(body_js, head=""):
    return ("<!doctype html><html><head><meta charset='utf-8'>" + head + "</head><body><script>"
            + PRELUDE + "\n(async function(){ try {\n" + body_js
            + "\n} catch (e) { report({kind: 'page-error', error: String(e)}); } })();\n</script></body></html>")
