"""Steps and records shared by the speech scenarios (pages in pages/speech/)."""


def go(ctx, name):
    """Lets the page go on to its step `name` (it polls /__e2e/go/<name>)."""
    ctx.platform.page("/__e2e/go/" + name, "go", content_type="text/plain")


def spoken(ctx):
    """The arguments of every spd-say call so far, oldest first."""
    return [r["argv"][1:] for r in ctx.records("spd-say")]


def wait_spoken(ctx, n, what):
    try:
        ctx.wait_until(lambda: len(spoken(ctx)) >= n, timeout=15, message=what)
    except AssertionError:
        raise AssertionError(f"{what}: spd-say calls so far {spoken(ctx)}") from None
    return spoken(ctx)
