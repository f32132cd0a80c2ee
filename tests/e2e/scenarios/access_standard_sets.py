"""The framework's standard command sets that the tables grant, called from window main on the
platform host: real answers, checked against the window manager's view of the windows and
against the world's folders; the sets this shell lacks answer one clear text; granted tray
commands find no handler; standard commands outside the default sets are refused."""

import json
import os

from pagekit import probe_page

# (arguments, answer) of the path set's pure operations.
PATH_CASES = [
    ("path.normalize", {"path": "/a//b/./c/../d/"}, "/a/b/d/"),
    ("path.normalize", {"path": "a/../../b"}, "../b"),
    ("path.normalize", {"path": "/../x"}, "/x"),
    ("path.normalize", {"path": ""}, "."),
    ("path.normalize", {"path": "./"}, "./"),
    ("path.join", {"paths": ["/a", "b/", "../c", "", "d.txt"]}, "/a/c/d.txt"),
    ("path.join", {"paths": []}, "."),
    ("path.join", {"paths": ["a", "/b"]}, "a/b"),
    ("path.resolve", {"paths": ["/x/y", "../z", "w/"]}, "/x/z/w"),
    ("path.resolve", {"paths": ["a", "/b", "c"]}, "/b/c"),
    ("path.dirname", {"path": "/a/b/"}, "/a"),
    ("path.dirname", {"path": "a"}, "."),
    ("path.dirname", {"path": "/a"}, "/"),
    ("path.dirname", {"path": "/"}, "/"),
    ("path.basename", {"path": "/a/b.txt/"}, "b.txt"),
    ("path.basename", {"path": "/a/b.txt", "ext": ".txt"}, "b"),
    ("path.basename", {"path": "/a/.txt", "ext": ".txt"}, ".txt"),
    ("path.basename", {"path": "/"}, ""),
    ("path.extname", {"path": "a.tar.gz"}, ".gz"),
    ("path.extname", {"path": "/x/.profile"}, ""),
    ("path.extname", {"path": "a."}, "."),
    ("path.extname", {"path": "a/b"}, ""),
    ("path.is_absolute", {"path": "/a"}, True),
    ("path.is_absolute", {"path": "a/b"}, False),
    ("path.is_absolute", {"path": ""}, False),
]

PATH_ERRORS = [
    ("path.join", {"paths": "a"},
     "invalid args `paths` for command `path.join`: invalid type: string \"a\", expected a sequence"),
    ("path.join", {"paths": ["a", 1]},
     "invalid args `paths` for command `path.join`: invalid type: integer `1`, expected a string"),
    ("path.resolve", {}, "invalid args `paths` for command `path.resolve`: command path.resolve missing required key paths"),
    ("path.dirname", {"path": None},
     "invalid args `path` for command `path.dirname`: invalid type: null, expected a string"),
    ("path.dir", {"kind": "Home"}, "unknown directory kind `Home`"),
]

FURTHER = {"label": "private-q", "title": "further \"window\"", "width": 700, "height": 500}

BODY = r"""
const CASES = %(cases)s, ERRORS = %(errors)s, FURTHER = %(further)s;
const out = {cases: [], errors: []};
for (const [cmd, args] of CASES) out.cases.push(await call(cmd, args));
for (const [cmd, args] of ERRORS) out.errors.push(await call(cmd, args));
for (const kind of ['home', 'temp', 'runtime', 'app_data', 'app_config', 'app_cache', 'app_log'])
  out['dir_' + kind] = await call('path.dir', {kind});
for (const c of ['version', 'name', 'identifier', 'package_kind', 'framework_version', 'supports_multiple_windows'])
  out['app_' + c] = await call('app.' + c);
out.add_listener = await call('app.add_listener', {event: 'e2e', handler: 7});
out.add_listener_no_handler = await call('app.add_listener', {event: 'e2e'});
out.remove_listener = await call('app.remove_listener', {event: 'e2e', handler: 7});
out.close_unknown = await call('resources.close', {rid: 1});

// The event set, through the page API.
const got = [];
const unlisten = await window.__SHELL__.event.listen('e2e-ping', e => got.push(e.payload));
await window.__SHELL__.event.emit('e2e-ping', {n: 1});
await window.__SHELL__.event.emitTo('main', 'e2e-ping', {n: 2});
await window.__SHELL__.event.emitTo('velun-game', 'e2e-ping', {n: 3});
for (let i = 0; i < 50 && got.length < 2; i++) await new Promise(r => setTimeout(r, 100));
await unlisten();
await window.__SHELL__.event.emit('e2e-ping', {n: 4});
await new Promise(r => setTimeout(r, 500));
out.events = got;

out.opened = await call('velun_open_window', {url: 'https://www.velun.ir/e2e/blank', label: FURTHER.label,
                                             title: FURTHER.title, width: FURTHER.width, height: FURTHER.height});
for (let i = 0; i < 100; i++) {
  const s = await call('window.inner_size', {label: FURTHER.label});
  if (s.ok && s.ok.width === FURTHER.width && s.ok.height === FURTHER.height) break;
  await new Promise(r => setTimeout(r, 100));
}
for (const q of ['list', 'scale_factor', 'inner_position', 'outer_position', 'inner_size', 'outer_size',
                 'is_fullscreen', 'is_minimized', 'is_maximized', 'is_focused', 'is_decorated', 'is_resizable',
                 'is_maximizable', 'is_minimizable', 'is_closable', 'is_visible', 'is_enabled', 'is_always_on_top',
                 'is_on_all_workspaces', 'skips_taskbar', 'title', 'theme', 'current_monitor']) {
  out['main_' + q] = await call('window.' + q);
  out['further_' + q] = await call('window.' + q, {label: FURTHER.label});
}
out.unknown_label = await call('window.title', {label: 'nope'});
out.label_of_wrong_type = await call('window.title', {label: 7});
out.primary_monitor = await call('window.primary_monitor');
out.monitors = await call('window.monitors');
out.monitor_inside = await call('window.monitor_at_point', {x: 10, y: 10});
out.monitor_outside = await call('window.monitor_at_point', {x: 5000, y: 10});
out.monitor_no_y = await call('window.monitor_at_point', {x: 10});
out.cursor = await call('window.cursor_position');
out.webviews = await call('webview.list');
out.webview_position = await call('webview.position');
out.webview_size = await call('webview.size');
out.further_webview_size = await call('webview.size', {label: FURTHER.label});

for (const cmd of ['image.create', 'image.size', 'menu.create', 'menu.popup', 'tray.create', 'tray.set_icon',
                   'window.set_size', 'window.close', 'window.create', 'window.maximize', 'webview.create',
                   'app.hide', 'quvo_private_window', 'quvo_set_options', 'quvo_devtools'])
  out['other_' + cmd] = await call(cmd, {});
report({kind: 'sets', out});
""" % {"cases": json.dumps([[c, a] for c, a, _ in PATH_CASES]),
       "errors": json.dumps([[c, a] for c, a, _ in PATH_ERRORS]), "further": json.dumps(FURTHER)}

SCREEN = {"width": 1920, "height": 1080}

DIRS = r"""
report({kind: 'dirs', out: {config: await call('path.dir', {kind: 'config'}),
                            app_config: await call('path.dir', {kind: 'app_config'}),
                            version: await call('app.version')}});
"""


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(BODY))
    ctx.platform.page("/e2e/blank", "<!doctype html><title>blank</title>")
    shell = ctx.start_shell()
    out = ctx.platform.wait_report(lambda r: r.get("kind") == "sets", timeout=60)["out"]

    assert out["cases"] == [{"ok": v} for _, _, v in PATH_CASES], list(zip(PATH_CASES, out["cases"]))
    assert out["errors"] == [{"err": e} for _, _, e in PATH_ERRORS], out["errors"]
    app_dir = ctx.home + "/.local/share/ir.velun.desktop.calendar"
    assert out["dir_home"] == {"ok": ctx.home} and out["dir_temp"] == {"ok": ctx.tmp}, out
    assert out["dir_runtime"] == {"ok": ctx.runtime_dir}, out
    assert out["dir_app_data"] == {"ok": app_dir}, out
    assert out["dir_app_config"] == {"ok": ctx.home + "/.config/ir.velun.desktop.calendar"}, out
    assert out["dir_app_cache"] == {"ok": ctx.home + "/.cache/ir.velun.desktop.calendar"}, out
    assert out["dir_app_log"] == {"ok": ctx.home + "/.local/state/ir.velun.desktop.calendar/logs"}, out

    assert {k: v for k, v in out.items() if k.startswith("app_")} == {
        "app_version": {"ok": "1.0.0"}, "app_name": {"ok": "Velun-calendar"},
        "app_identifier": {"ok": "ir.velun.desktop.calendar"}, "app_package_kind": {"ok": None},
        "app_framework_version": {"ok": "1.0.0"}, "app_supports_multiple_windows": {"ok": True}}, out
    assert out["add_listener"] == {"ok": 7} and out["remove_listener"] == {"ok": None}, out
    assert out["add_listener_no_handler"] == {
        "err": "invalid args `handler` for command `app.add_listener`: command app.add_listener missing required key handler"}
    assert out["close_unknown"] == {"err": "no resource with the id 1"}, out
    assert out["events"] == [{"n": 1}, {"n": 2}], out["events"]

    # The window manager's view of both windows.
    assert out["opened"] == {"ok": None}, out
    wins = {w.title: w for w in ctx.windows()}
    main, further = wins["Calendar"], wins[FURTHER["title"]]
    for prefix, w in (("main_", main), ("further_", further)):
        left, right, top, bottom = w.frame_extents
        assert out[prefix + "inner_position"] == {"ok": {"x": w.x, "y": w.y}}, (prefix, out, w)
        assert out[prefix + "inner_size"] == {"ok": {"width": w.w, "height": w.h}}, (prefix, out, w)
        assert out[prefix + "outer_position"] == {"ok": {"x": w.x - left, "y": w.y - top}}, (prefix, out, w)
        assert out[prefix + "outer_size"] == {"ok": {"width": w.w + left + right, "height": w.h + top + bottom}}, (prefix, w)
        assert out[prefix + "is_maximized"] == {"ok": w.maximized}, (prefix, out)
        assert out[prefix + "is_decorated"] == {"ok": w.decorated}, (prefix, out)
        for q in ("is_fullscreen", "is_minimized", "is_always_on_top", "is_on_all_workspaces", "skips_taskbar"):
            assert out[prefix + q] == {"ok": False}, (prefix, q, out)
        for q in ("is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled"):
            assert out[prefix + q] == {"ok": True}, (prefix, q, out)
        assert out[prefix + "list"] == {"ok": ["main", FURTHER["label"]]}, out
        assert out[prefix + "scale_factor"] == {"ok": 1}, out
        assert out[prefix + "theme"] == {"ok": "light"}, out
    assert main.maximized and not further.maximized
    assert (further.w, further.h) == (FURTHER["width"], FURTHER["height"]), further
    assert out["main_title"] == {"ok": "Calendar"} and out["further_title"] == {"ok": FURTHER["title"]}, out
    # The further window took the focus when it opened.
    assert out["further_is_focused"] == {"ok": True} and out["main_is_focused"] == {"ok": False}, out
    assert out["unknown_label"] == {"err": "no window with the label `nope`"}, out
    assert out["label_of_wrong_type"] == {
        "err": "invalid args `label` for command `window.title`: invalid type: integer `7`, expected a string"}, out

    screen = {"name": "screen", "position": {"x": 0, "y": 0}, "size": SCREEN,
              "work_area": {"position": {"x": 0, "y": 0}, "size": SCREEN}, "scale_factor": 1}
    assert out["monitors"] == {"ok": [screen]}, out["monitors"]
    for k in ("primary_monitor", "monitor_inside", "main_current_monitor", "further_current_monitor"):
        assert out[k] == {"ok": screen}, (k, out[k])
    assert out["monitor_outside"] == {"ok": None}, out
    assert out["monitor_no_y"] == {
        "err": "invalid args `y` for command `window.monitor_at_point`: command window.monitor_at_point missing required key y"}
    cursor = out["cursor"]["ok"]
    assert 0 <= cursor["x"] < SCREEN["width"] and 0 <= cursor["y"] < SCREEN["height"], out["cursor"]

    assert out["webviews"] == {"ok": ["main", FURTHER["label"]]}, out
    assert out["webview_position"] == {"ok": {"x": 0, "y": 0}}, out
    assert out["webview_size"] == {"ok": {"width": main.w, "height": main.h}}, out
    assert out["further_webview_size"] == {"ok": {"width": further.w, "height": further.h}}, out

    def refused(cmd):
        return {"err": f"command {cmd} not allowed for window `main` on https://www.velun.ir"}
    expected = {
        "image.create": {"err": "image commands are not available in this shell"},
        "image.size": {"err": "image commands are not available in this shell"},
        "menu.create": {"err": "menu commands are not available in this shell"},
        "menu.popup": {"err": "menu commands are not available in this shell"},
        "tray.create": {"err": "Command tray.create not found"},
        "tray.set_icon": {"err": "Command tray.set_icon not found"},
        "quvo_private_window": {"err": "Command quvo_private_window not found"},
        "quvo_set_options": {"err": "Command quvo_set_options not found"},
        "quvo_devtools": {"err": "Command quvo_devtools not found"},
    }
    for cmd in ("window.set_size", "window.close", "window.create", "window.maximize", "webview.create", "app.hide"):
        expected[cmd] = refused(cmd)
    for cmd, answer in expected.items():
        assert out["other_" + cmd] == answer, (cmd, out["other_" + cmd])
    # None of the refused window commands reached a window.
    assert len(ctx.windows()) == 2 and ctx.wait_window({"title": "Calendar"}).maximized
    shell.stop()

    # A folder whose name is not UTF-8 is answered as text, with one U+FFFD for each invalid
    # sequence: a stray byte, and a cut-short sequence of two bytes alike.
    for name in ("conf\udce9ig",  # the byte 0xE9 on its own
                 "conf\udce2\udc82ig"):  # E2 82: the first two bytes of a three-byte sequence
        ctx.platform.reset()
        ctx.platform.page("/app/calendar", probe_page(DIRS))
        config = os.path.join(ctx.home, name)
        os.makedirs(config)
        shell = ctx.start_shell(env={"XDG_CONFIG_HOME": config})
        out = ctx.platform.wait_report(lambda r: r.get("kind") == "dirs", timeout=40)["out"]
        text = ctx.home + "/conf\ufffdig"
        assert out == {"config": {"ok": text},
                       "app_config": {"ok": text + "/ir.velun.desktop.calendar"},
                       "version": {"ok": "1.0.0"}}, (name, out)
        shell.stop()
