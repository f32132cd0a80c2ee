"""openbox manages the display as a desktop would: it maximizes, makes
fullscreen and closes on request, draws frames only for decorated windows,
and the context reads all of that back."""

URL = "https://www.velun.ir/app/calendar"


def run(ctx):
    p = ctx.start_shell([URL])
    ctx.platform.wait_report({"kind": "load"}, timeout=60)
    win = ctx.wait_window(lambda w: w.pid == p.pid and w.mapped)
    assert (win.w, win.h, win.decorated, win.maximized, win.fullscreen, win.hidden) == \
        (1024, 768, True, False, False, False), win
    assert win.wm_class[1] and win.focused, win
    normal = win.geometry

    ctx.maximize(win)
    # openbox sets the maximized state before it moves the window: wait for both.
    m = ctx.wait_window(lambda w: w.id == win.id and w.maximized and w.x == 0 and w.w == 1920)
    assert m.h > 1000, m
    ctx.maximize(win, on=False)
    ctx.wait_window(lambda w: w.id == win.id and not w.maximized_vert and w.geometry == normal)

    ctx.fullscreen(win)
    f = ctx.wait_window(lambda w: w.id == win.id and w.fullscreen and w.geometry == (0, 0, 1920, 1080)
                        and w.frame_extents == (0, 0, 0, 0))
    assert not f.decorated and not f.maximized, f
    ctx.fullscreen(win, on=False)
    ctx.wait_window(lambda w: w.id == win.id and not w.fullscreen and w.geometry == normal)

    # Frames: what a program asks for with _MOTIF_WM_HINTS, as GTK does.
    bare = ctx.x.create_probe(50, 50, 320, 200, "probe bare", motif_decorations=0)
    framed = ctx.x.create_probe(50, 400, 320, 200, "probe framed")
    b = ctx.wait_window(lambda w: w.id == bare and w.frame_extents is not None)
    fr = ctx.wait_window(lambda w: w.id == framed and w.frame_extents is not None)
    assert (b.decorated, b.motif_decorations, b.frame_extents) == (False, 0, (0, 0, 0, 0)), b
    assert fr.decorated and fr.frame_extents[2] > 0, fr
    assert not ctx.wait_window({"id": win.id}).focused
    ctx.activate(win)
    ctx.wait_window(lambda w: w.id == win.id and w.focused)
    ctx.x.destroy(bare)
    ctx.x.destroy(framed)
    ctx.wait_until(lambda: not [w for w in ctx.windows() if w.id in (bare, framed)], 5)

    # Closing through the WM, as the title bar's button does, ends the program.
    helpers = p.tree()
    assert len(helpers) >= 3, f"expected WebKit helper processes: {helpers}"
    ctx.close_window(win)
    assert p.wait(15) == 0
    ctx.wait_until(lambda: not ctx.windows(), 5, message="the window to go")
