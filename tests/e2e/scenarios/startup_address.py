"""A first argument on the platform host replaces the start address; others do not."""

PANEL = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18"

CASES = [
    # arguments, address the window opens, __VL_PANEL_URL
    (["https://www.velun.ir/app/calendar?x=1"], "https://www.velun.ir/app/calendar?x=1",
     "https://www.velun.ir/app/calendar?x=1"),
    (["https://WWW.velun.ir/app/calendar?y=2"], "https://www.velun.ir/app/calendar?y=2",
     "https://WWW.velun.ir/app/calendar?y=2"),  # kept exactly as typed
    (["https://evil.example/app/calendar"], PANEL, PANEL),
    (["http://www.velun.ir/app/calendar"], PANEL, PANEL),
    (["--velun-signout=1"], PANEL, PANEL),
    (["not-a-url", "https://www.velun.ir/app/calendar?z=3"], PANEL, PANEL),
]


def run(ctx):
    for args, href, panel in CASES:
        ctx.platform.reset()
        shell = ctx.start_shell(args=args)
        load = ctx.platform.wait_report(lambda r: r.get("kind") == "load", timeout=30)
        assert load["href"] == href, (args, load)
        assert load["panel"] == panel, (args, load)
        assert not ctx.platform.requests(lambda r: r["host"] == "evil.example"), args
        shell.stop()
