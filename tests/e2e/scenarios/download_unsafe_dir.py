"""Download folders that another local user could control are refused before anything is
written: one owned by another user, a symbolic link, one that others can write to."""

import os

from pagekit import probe_page
from sudrimkit import assert_no_page_error, serve_file, start_catalogue, states

PAGE = """
const job = await sudrim.install("tool", {url: location.origin + "/files/Velun.AppImage"});
const update = await sudrim.call("velun_update_begin", {filename: "Setup.AppImage", total: 3});
await sudrim.report({kind: "done", job, update});
"""


def refused(ctx, name, why):
    return f"refusing the download directory {os.path.join(ctx.tmp, name)}: {why}"


def run(ctx):
    serve_file(ctx, "/files/Velun.AppImage", os.urandom(5000))
    other = os.path.join(ctx.tmp, "velun-sudrim")
    os.mkdir(other, 0o755)
    os.chown(other, 65534, 65534)  # another user made it first
    target = os.path.join(ctx.scratch, "elsewhere")
    os.mkdir(target, 0o755)
    os.symlink(target, os.path.join(ctx.tmp, "velun-update"))

    shell = start_catalogue(ctx, PAGE)
    done = ctx.platform.wait_report({"kind": "done"}, timeout=60)
    assert_no_page_error(ctx)
    assert states(done["job"]) == ["downloading", "failed"], done["job"]
    assert done["job"][-1]["data"]["reason"] == refused(ctx, "velun-sudrim", "it belongs to another user"), done["job"]
    assert done["update"] == {"err": refused(ctx, "velun-update", "it is a symbolic link")}, done["update"]
    assert os.listdir(other) == [] and os.listdir(target) == []
    shell.stop()

    # A folder of our own that others may write to is refused as well; one of ours is used.
    os.unlink(os.path.join(ctx.tmp, "velun-update"))
    os.mkdir(os.path.join(ctx.tmp, "velun-update"))
    os.chmod(os.path.join(ctx.tmp, "velun-update"), 0o777)
    ctx.platform.page("/app/calendar", probe_page("""
      const open = await call("velun_update_begin", {filename: "Setup.AppImage"});
      await report({kind: "writable", open});
    """), host="www.velun.ir")
    shell = ctx.start_shell()
    got = ctx.platform.wait_report({"kind": "writable"}, timeout=60)
    assert got["open"] == {"err": refused(ctx, "velun-update", "others can write to it")}, got
    assert os.listdir(os.path.join(ctx.tmp, "velun-update")) == []
    shell.stop()
