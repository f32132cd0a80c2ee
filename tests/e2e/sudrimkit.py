"""Catalogue test pages and checks shared by the download, catalogue and update scenarios."""

import base64
import os

CATALOGUE = "https://www.velun.ir/app/sudrim-desktop"


def catalogue_page(body_js):
    """A page for /app/sudrim-desktop whose script runs body_js inside `sudrim.main`."""
    return ("<!doctype html><html><head><meta charset='utf-8'><title>catalogue</title>"
            # Before anything else of the page: the bridge's unasked hello may come early.
            "<script>window.__early = []; addEventListener('message', function (e) {"
            " if (e.data && e.data.velunSudrimReply === 1) __early.push(e.data); });</script>"
            "<script src='/sudrim/kit.js'></script></head><body><script>\n"
            "sudrim.main(async function () {\n" + body_js + "\n});\n</script></body></html>")


def start_catalogue(ctx, body_js, env=None):
    """Installs the page and starts the shell on it."""
    ctx.platform.page("/app/sudrim-desktop", catalogue_page(body_js), host="www.velun.ir")
    return ctx.start_shell(args=[CATALOGUE], env=env)


def serve_file(ctx, path, data, host="www.velun.ir", trickle_ms=0, status=200, headers=None):
    ctx.platform.route(path, host=host, status=status, headers=headers or {"Content-Type": "application/octet-stream"},
                       body_b64=base64.b64encode(data).decode("ascii"), trickle_ms=trickle_ms)


def program_bytes(size, script):
    """A shell script padded with bytes to `size`: it runs, and it is large like an installer.
    The shell reads no further than the exit."""
    head = ("#!/bin/sh\n" + script + "\nexit 0\n").encode()
    return head + os.urandom(size - len(head))


def states(replies):
    return [r["data"]["state"] for r in replies if r["data"]["op"] == "state"]


def progress(replies):
    return [r["data"] for r in replies if r["data"]["op"] == "progress"]


def sudrim_dir(ctx):
    return os.path.join(ctx.tmp, "velun-sudrim")


def assert_no_page_error(ctx):
    errs = ctx.platform.reports({"kind": "page-error"})
    assert not errs, errs


def assert_handed_over(got, folder, name):
    """`got` is the name under which a download called `name` went to an installer: in the
    download's own folder, beginning with a dot (no cleaned installer name does), `name` at its
    end."""
    assert os.path.dirname(got) == folder, (got, folder)
    base = os.path.basename(got)
    assert base.startswith(".") and base.endswith("-" + name), (got, name)
