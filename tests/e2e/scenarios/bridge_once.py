"""A call runs at most once, whatever happens to its transport: when the page cuts a call's
fetch after the shell received it (window.stop(), or a download link that leaves the document
in place), the page API's resend through the message fallback is refused by the shell instead
of running the command a second time, and the page's promise rejects with a clear text."""

from pagekit import probe_page

# name, how the page cuts the fetch while the shell is busy with the call
CUTS = [
    ("stop", "window.stop()"),
    ("download-link", "location.href = '/e2e/once-attachment'"),
]

PAGE = r"""
const out = {};
for (const [name, cut] of %s) {
  const p = call('tts_speak', {text: 'once-' + name});
  await new Promise(r => setTimeout(r, 400));   // the shell holds the call (spd-say -C is slow)
  eval(cut);
  out[name] = await p;
  await new Promise(r => setTimeout(r, 2500));  // the first call ends
}
// The scheme path still serves the next call.
out.after = await call('tts_available');
report({kind: 'once', out});
"""


def run(ctx):
    ctx.standin_behaviour("spd-say", sleep_ms=1500)
    ctx.platform.route("/e2e/once-attachment", body="file", headers={
        "Content-Type": "application/octet-stream", "Content-Disposition": "attachment; filename=once.bin"})
    ctx.platform.page("/app/calendar", probe_page(PAGE % repr([list(c) for c in CUTS])))
    shell = ctx.start_shell()
    out = ctx.platform.wait_report(lambda r: r.get("kind") == "once", timeout=60)["out"]
    # window.stop() fails the fetch itself: the resend is refused with the shell's text. The
    # download link may instead cut the answer's body; either way the call fails and is not
    # sent again.
    refused = " of command tts_speak reached the shell before its transport failed; it is not run again"
    assert out["stop"]["err"].startswith("call ") and out["stop"]["err"].endswith(refused), out
    assert "err" in out["download-link"], out
    assert out["after"] == {"ok": True}, out
    ctx.wait_until(lambda: len(ctx.records("spd-say")) >= 2 * len(CUTS), timeout=10, message="speech")
    for name, _ in CUTS:
        spoken = [r for r in ctx.records("spd-say") if r["argv"][-1] == f"once-{name}"]
        assert len(spoken) == 1, (name, ctx.records("spd-say"))
    shell.stop()
