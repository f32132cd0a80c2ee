"""A document that a platform page makes for itself inherits the page's origin but is at no
address the tables grant: window main moved to a blob: document of the platform page gets no
command, neither on the scheme path nor on the message fallback, while the page that made it is
answered on the same path."""

import json

from pagekit import PRELUDE, probe_page

PATHS = ["scheme", "message"]
# Every scheme but ipc: the page API falls back to the message path.
FALLBACK_POLICY = "connect-src https: http:"

PROBE = r"""
const out = {api: typeof window.__SHELL__, origin: self.origin, href: location.href.split(':')[0]};
out.available = await call('tts_available');
out.ready = await call('velun_app_ready');
"""

# The blob document reports to the platform by absolute address: a blob: address has no base.
MADE = (PRELUDE.replace("fetch('/__report'", "fetch('https://www.velun.ir/__report'")
        + "\n(async function(){ try {\n" + PROBE
        + "\nawait report({kind: 'made', path: %(path)s, out});\n"
        + "location.href = %(next)s;\n"
        + "} catch (e) { report({kind: 'page-error', error: String(e)}); } })();\n")

MAKER = PROBE + r"""
const path = new URLSearchParams(location.search).get('path');
await report({kind: 'maker', path, out});
const meta = path === 'message' ? '<meta http-equiv="Content-Security-Policy" content="%(policy)s">' : '';
const made = '<!doctype html><html><head><meta charset="utf-8">' + meta + '</head><body><script>'
    + %(made)s.replace('%%(path)s', JSON.stringify(path)).replace('%%(next)s', JSON.stringify(
        path === 'scheme' ? 'https://www.velun.ir/e2e/maker-message?path=message' : 'https://www.velun.ir/e2e/done'))
    + '<\/script></body></html>';
location.href = URL.createObjectURL(new Blob([made], {type: 'text/html'}));
""" % {"policy": FALLBACK_POLICY, "made": json.dumps(MADE)}


def run(ctx):
    ctx.platform.page("/app/calendar", "<script>location.replace('/e2e/maker-scheme?path=scheme')</script>")
    ctx.platform.page("/e2e/maker-scheme", probe_page(MAKER))
    ctx.platform.route("/e2e/maker-message", body=probe_page(MAKER),
                       headers={"Content-Type": "text/html; charset=utf-8", "Content-Security-Policy": FALLBACK_POLICY})
    ctx.platform.page("/e2e/done", probe_page("report({kind: 'done'});"))
    shell = ctx.start_shell()
    ctx.platform.wait_report(lambda r: r.get("kind") == "done", timeout=60)
    assert not ctx.platform.reports({"kind": "page-error"}), ctx.platform.reports({"kind": "page-error"})

    for path in PATHS:
        maker = ctx.platform.wait_report(lambda r, p=path: r.get("kind") == "maker" and r.get("path") == p, timeout=5)
        assert maker["out"]["available"] == {"ok": True}, (path, maker)
        assert maker["out"]["ready"] == {"ok": None}, (path, maker)
        made = ctx.platform.wait_report(lambda r, p=path: r.get("kind") == "made" and r.get("path") == p, timeout=5)
        refused = "command {} not allowed for window `main` on https://www.velun.ir"
        assert made["out"] == {
            "api": "object", "origin": "https://www.velun.ir", "href": "blob",
            "available": {"err": refused.format("tts_available")},
            "ready": {"err": refused.format("velun_app_ready")},
        }, (path, made)
    shell.stop()
