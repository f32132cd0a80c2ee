"""A Debian package from the catalogue goes to `pkexec apt-get install -y FILE` (the recording
stand-in), FILE being the download under a name no begin reaches; exit 0 is installed, any
other exit fails with the code, and the download is gone either way."""

import os

from sudrimkit import assert_handed_over, assert_no_page_error, serve_file, start_catalogue, states, sudrim_dir

NAME = "velun-tool_1.0_amd64.deb"

PAGE = """
const ok = await sudrim.install("deb1", {url: location.origin + "/files/%(name)s", kind: "deb"});
await sudrim.report({kind: "first", job: ok});
while (!(await fetch("/__e2e/go/second")).ok) await sudrim.sleep(50);
const refused = await sudrim.install("deb2", {url: location.origin + "/files/%(name)s"});
await sudrim.report({kind: "second", job: refused});
"""


def run(ctx):
    data = b"!<arch>\n" + os.urandom(200 * 1024)
    serve_file(ctx, "/files/" + NAME, data)
    shell = start_catalogue(ctx, PAGE % {"name": NAME})

    first = ctx.platform.wait_report({"kind": "first"}, timeout=60)["job"]
    assert states(first) == ["downloading", "verifying", "installing", "installed"], first
    assert first[-1]["data"]["path"] == "", first[-1]
    calls = ctx.records("pkexec")
    download = os.path.join(sudrim_dir(ctx), NAME)
    assert [c["argv"][1:4] for c in calls] == [["apt-get", "install", "-y"]], calls
    assert len(calls[0]["argv"]) == 5, calls
    assert_handed_over(calls[0]["argv"][4], sudrim_dir(ctx), NAME)
    assert not os.path.exists(download), "the package stays after the install"
    assert not os.listdir(sudrim_dir(ctx)), os.listdir(sudrim_dir(ctx))

    ctx.standin_behaviour("pkexec", exit=100)
    ctx.platform.page("/__e2e/go/second", "go", content_type="text/plain")
    second = ctx.platform.wait_report({"kind": "second"}, timeout=60)["job"]
    assert states(second) == ["downloading", "verifying", "installing", "failed"], second
    assert second[-1]["data"]["reason"] == "installer exit 100", second[-1]
    assert len(ctx.records("pkexec")) == 2
    assert not os.listdir(sudrim_dir(ctx)), "deleted whatever the exit"
    assert_no_page_error(ctx)
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
