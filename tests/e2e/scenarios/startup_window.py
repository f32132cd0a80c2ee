"""Window `main` opens maximized on the panel with the boot globals, titled by the locale."""

from e2e import wait_until

PANEL = "https://www.velun.ir/app/calendar?standalone=1&sv=1.0.0.18"
PERSIAN = "تقویمِ ولن"

CASES = [
    # environment, expected title, expected boot language
    ({"LANG": "C.UTF-8", "LC_ALL": None, "LANGUAGE": None}, "Calendar", ""),
    ({"LANG": "fa_IR.UTF-8", "LC_ALL": None, "LANGUAGE": None}, PERSIAN, "fa"),
    ({"LANG": "fa_IR.UTF-8", "LC_ALL": "en_US.UTF-8", "LANGUAGE": None}, "Calendar", "en"),
    ({"LANG": "en_US.UTF-8", "LC_ALL": None, "LANGUAGE": ":fa"}, PERSIAN, "en"),
]


def run(ctx):
    for env, title, boot in CASES:
        ctx.platform.reset()
        shell = ctx.start_shell(env=env)
        load = ctx.platform.wait_report(lambda r: r.get("kind") == "load", timeout=30)
        assert load["href"] == PANEL, load
        assert load["panel"] == PANEL, load
        assert load["boot"] == boot, (env, load)
        # Maximized on the 1920 x 1080 screen; openbox sets the state before the new size.
        ctx.wait_window(lambda w: w.title == title and w.maximized and w.w > 1280 and w.h > 800,
                        timeout=15)
        shell.stop()
        assert "[velun-signin] start: off" not in shell.stderr_text()

    # Sharing switched off logs so on the sign-in channel.
    ctx.platform.reset()
    shell = ctx.start_shell(env={"VELUN_SHARED_SIGNIN": " 0 "})
    ctx.platform.wait_report(lambda r: r.get("kind") == "load", timeout=30)
    wait_until(lambda: "[velun-signin] start: off\n" in shell.stderr_text(), 10, message="start: off")
    shell.stop()
