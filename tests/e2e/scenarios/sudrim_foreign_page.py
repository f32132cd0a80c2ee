"""A foreign top-level page on the catalogue's path gets the install bridge too (it tests the
path only), but every command it calls is refused by the access tables: its download reaches
the shell's catalogue slot not at all, its listing is empty and its launch fails."""

import os

from sudrimkit import assert_no_page_error, serve_file, start_catalogue, states

EVIL = """<!doctype html><html><head><meta charset="utf-8"><script src="/sudrim/kit.js"></script></head>
<body><script>
sudrim.main(async function () {
  const job = await sudrim.install("evil", {url: "https://www.velun.ir/files/Velun-Tool.AppImage"});
  const listed = await sudrim.ask("installed");
  const launched = await sudrim.ask("launch", {path: "/usr/bin/velun"});
  const direct = await sudrim.call("velun_sudrim_begin", {filename: "x.deb"});
  await sudrim.report({kind: "evil", origin: location.origin, job, listed: listed.data, launched: launched.data,
                       direct});
});
</script></body></html>"""


def run(ctx):
    # The download itself may be read by the foreign page (CORS allows it), so the job gets as
    # far as the shell's first command.
    serve_file(ctx, "/files/Velun-Tool.AppImage", os.urandom(4096),
               headers={"Content-Type": "application/octet-stream",
                        "Access-Control-Allow-Origin": "https://evil.example",
                        "Access-Control-Allow-Credentials": "true"})
    ctx.platform.page("/app/sudrim-desktop", EVIL, host="evil.example")
    shell = start_catalogue(ctx, 'location.href = "https://evil.example/app/sudrim-desktop";')
    got = ctx.platform.wait_report({"kind": "evil"}, timeout=60)
    assert_no_page_error(ctx)
    assert got["origin"] == "https://evil.example", got

    assert ctx.platform.requests(lambda r: r["path"] == "/files/Velun-Tool.AppImage"), "the page did not fetch"
    assert states(got["job"]) == ["downloading", "failed"], got["job"]
    refusal = got["job"][-1]["data"]["reason"]
    assert "velun_sudrim_begin" in refusal and refusal == got["direct"]["err"], got
    assert got["listed"]["apps"] == [], got["listed"]
    assert "velun_sudrim_launch" in got["launched"]["error"], got["launched"]
    assert not os.path.exists(os.path.join(ctx.tmp, "velun-sudrim")), "the foreign page reached the slot"
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
