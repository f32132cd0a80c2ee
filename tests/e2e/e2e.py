"""What scenarios get: `run(ctx)` receives a Context over a running World.

Scenarios raise AssertionError (plain `assert` or the helpers here) to fail.
"""

import http.client
import json
import os
import shutil
import signal
import ssl
import subprocess
import time
import urllib.error
import urllib.parse
import urllib.request
from dataclasses import dataclass, field

import x11

CONTROL = "http://127.0.0.1/__control"  # plain loopback: no DNS or TLS in the way
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"  # the test CA is in it, inside the world


def _matches(pred, item):
    """pred is a callable or a dict whose items must all be equal in item."""
    if callable(pred):
        try:
            return bool(pred(item))
        except (KeyError, TypeError, AttributeError):
            return False
    get = (lambda k: item.get(k)) if isinstance(item, dict) else (lambda k: getattr(item, k, None))
    return all(get(k) == v for k, v in pred.items())


def wait_until(fn, timeout=10.0, interval=0.05, message="condition"):
    """Polls fn until it returns something truthy; returns that value."""
    end = time.monotonic() + timeout
    while True:
        r = fn()
        if r:
            return r
        if time.monotonic() >= end:
            raise AssertionError(f"timed out after {timeout} s waiting for {message}")
        time.sleep(interval)


class Platform:
    """Client of the test platform's control API."""

    def _call(self, method, sub, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(CONTROL + sub, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=15) as r:
                return json.load(r)
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"platform control {method} {sub}: {e.code} {e.read().decode()}") from None

    def reset(self):
        self._call("POST", "/reset", {})

    def route(self, path, method="GET", status=200, body="", headers=None, host=None,
              delay_ms=0, drop=False, once=False, json_body=None, body_b64=None, trickle_ms=0):
        """Scripts the answer to METHOD path (exact, query ignored). `once`
        answers are used up in order before persistent ones; the newest
        persistent route wins. json_body is sent as application/json."""
        headers = dict(headers or {})
        if json_body is not None:
            body = json.dumps(json_body)
            headers.setdefault("Content-Type", "application/json")
        spec = {"method": method, "path": path, "status": status, "body": body, "headers": headers,
                "host": host, "delay_ms": delay_ms, "drop": drop, "once": once}
        if body_b64 is not None:
            spec["body_b64"] = body_b64
        if trickle_ms:
            spec["trickle_ms"] = trickle_ms  # the body in 64 KiB pieces, this pause between them
        self._call("POST", "/route", spec)

    def page(self, path, body, content_type="text/html; charset=utf-8", host=None):
        self._call("POST", "/page", {"path": path, "body": body, "content_type": content_type, "host": host})

    def requests(self, pred=None):
        """Recorded requests (oldest first), optionally only those matching pred."""
        reqs = self._call("GET", "/requests")
        return [r for r in reqs if pred is None or _matches(pred, r)]

    def reports(self, pred=None):
        reps = self._call("GET", "/reports")
        return [r for r in reps if pred is None or _matches(pred, r)]

    def wait_report(self, pred=lambda r: True, timeout=20):
        """The first report (in arrival order) that matches pred."""
        def first():
            m = self.reports(pred)
            return m[0] if m else None
        try:
            return wait_until(first, timeout, 0.05, "a report")
        except AssertionError:
            raise AssertionError(f"no matching report within {timeout} s; reports so far: "
                                 f"{json.dumps(self.reports())[:2000]}") from None

    def wait_request(self, pred, timeout=20, done=True):
        """The first recorded request matching pred (answered, if done)."""
        def first():
            m = [r for r in self.requests(pred) if not done or r.get("t_end") is not None]
            return m[0] if m else None
        try:
            return wait_until(first, timeout, 0.05, "a request")
        except AssertionError:
            seen = [f"{r['method']} {r['host']}{r['path']}" for r in self.requests()]
            raise AssertionError(f"no matching request within {timeout} s; requests so far: {seen}") from None


@dataclass
class Window:
    id: int
    title: str
    wm_class: tuple  # (instance, class)
    pid: int
    x: int  # inside of the window (without the WM frame), root coordinates
    y: int
    w: int
    h: int
    mapped: bool
    focused: bool
    state: set = field(default_factory=set)  # e.g. {"maximized_vert", "fullscreen", "hidden"}
    frame_extents: tuple = None  # (left, right, top, bottom) drawn by the WM, None if unmanaged
    motif_decorations: int = None  # what the program asked for (None: no request, 0: none)
    min_size: tuple = None
    max_size: tuple = None
    icon_sizes: list = field(default_factory=list)
    types: list = field(default_factory=list)

    @property
    def maximized_vert(self):
        return "maximized_vert" in self.state

    @property
    def maximized_horz(self):
        return "maximized_horz" in self.state

    @property
    def maximized(self):
        return self.maximized_vert and self.maximized_horz

    @property
    def fullscreen(self):
        return "fullscreen" in self.state

    @property
    def hidden(self):
        return "hidden" in self.state

    @property
    def decorated(self):
        """Whether the WM currently draws a frame (title bar) around it."""
        if self.frame_extents is not None:
            return any(self.frame_extents)
        return self.motif_decorations != 0

    @property
    def geometry(self):
        return (self.x, self.y, self.w, self.h)


class Process:
    """A program started by the context, in its own process group."""

    def __init__(self, ctx, name, argv, env):
        self.ctx, self.name, self.argv = ctx, name, argv
        self.stdout_path = os.path.join(ctx.logs, name + ".stdout")
        self.stderr_path = os.path.join(ctx.logs, name + ".stderr")
        self.restore_standins = []
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.t_launch = time.time()  # wall clock, as the page's performance.timeOrigin
            self.t_launch_mono = time.monotonic()  # the clock of the platform's t_start/t_end
            self.proc = subprocess.Popen(argv, env=env, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                         cwd=ctx.home, start_new_session=True)
        self.pid = self.proc.pid

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stdout_text(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        return self.proc.poll() is None

    def wait(self, timeout=10):
        """Waits for the program to exit by itself; returns its exit status."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"{self.name} still running after {timeout} s") from None

    def tree(self):
        """The process and all its descendants (e.g. WebKit's helpers)."""
        return process_tree(self.pid)

    def windows(self):
        return [w for w in self.ctx.windows() if w.pid == self.pid]

    def stop(self, grace=5.0):
        """SIGTERM to the group and every descendant, SIGKILL after grace.
        Returns the exit status (negative: killed by that signal)."""
        if self.proc.poll() is None:
            pids = self.tree()
            for sig in (signal.SIGTERM, signal.SIGKILL):
                for target in [-self.pid] + pids:
                    try:
                        os.kill(target, sig)
                    except OSError:
                        pass
                try:
                    self.proc.wait(grace)
                    break
                except subprocess.TimeoutExpired:
                    continue
            # Helpers that outlive the UI process would skew the next start.
            wait_until(lambda: not any(_exists(p) for p in pids), grace, 0.05,
                       f"{self.name}'s child processes to end")
        for name in self.restore_standins:
            self.ctx.add_standin(name)
        self.restore_standins = []
        return self.proc.returncode


def _exists(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def process_tree(root):
    children = {}
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(d))
    out, todo = [], [root]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


class Context:
    def __init__(self, world, shell=None, artifacts=None):
        self.world = world
        self.shell = shell
        self.artifacts = artifacts
        self.env = dict(world.env)
        self.home, self.tmp, self.runtime_dir = world.home, world.tmp, world.runtime
        self.records_dir, self.scratch, self.logs = world.records, world.root, world.logs
        self.ca = world.ca_pem
        self.platform_url = world.env["VELUN_TEST_PLATFORM"]
        self.platform = Platform()
        self.processes = []
        self._x = None

    # -- programs -----------------------------------------------------------
    def start_shell(self, args=(), env=None, remove_standins=(), binary=None, name=None):
        """Starts the shell (or `binary`) with the world's environment plus
        `env` (a value of None unsets). Stand-ins in remove_standins are
        absent until this process is stopped."""
        program = binary or self.shell
        if not program:
            raise RuntimeError("no program to start: pass --shell or binary=")
        full_env = dict(self.env)
        for k, v in (env or {}).items():
            if v is None:
                full_env.pop(k, None)
            else:
                full_env[k] = str(v)
        removed = [n for n in remove_standins if self.world.standin_present(n)]
        for n in removed:
            self.remove_standin(n)
        name = name or f"{os.path.basename(program)}-{len(self.processes) + 1}"
        p = Process(self, name, [program, *args], full_env)
        p.restore_standins = removed
        self.processes.append(p)
        return p

    def run(self, argv, env=None, timeout=60, input=None):
        """Runs a helper command in the world; returns CompletedProcess."""
        full_env = dict(self.env, **(env or {}))
        return subprocess.run(argv, env=full_env, capture_output=True, text=True, timeout=timeout, input=input)

    def http(self, url, method="GET", body=None, headers=None, timeout=15):
        """One request from the test itself, trusting the system bundle as the
        shell does. Returns (status, {lower-case header: [values]}, bytes)."""
        parts = urllib.parse.urlsplit(url)
        conn_cls = http.client.HTTPSConnection if parts.scheme == "https" else http.client.HTTPConnection
        kw = {"context": ssl.create_default_context(cafile=SYSTEM_BUNDLE)} if parts.scheme == "https" else {}
        conn = conn_cls(parts.hostname, parts.port, timeout=timeout, **kw)
        try:
            data = body.encode() if isinstance(body, str) else body
            conn.request(method, parts.path + (f"?{parts.query}" if parts.query else "") or "/", body=data,
                         headers=headers or {})
            r = conn.getresponse()
            hdrs = {}
            for k, v in r.getheaders():
                hdrs.setdefault(k.lower(), []).append(v)
            return r.status, hdrs, r.read()
        finally:
            conn.close()

    # -- stand-ins ------------------------------------------------------------
    def records(self, name):
        """Calls of stand-in `name`: [{"argv": [...], "cwd": ..., "t": ...}]."""
        path = os.path.join(self.records_dir, name + ".jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def clear_records(self, name=None):
        for n in ([name] if name else os.listdir(self.records_dir)):
            p = os.path.join(self.records_dir, n if n.endswith(".jsonl") else n + ".jsonl")
            if os.path.exists(p):
                os.unlink(p)

    def wait_record(self, name, pred=lambda r: True, timeout=10):
        def first():
            m = [r for r in self.records(name) if _matches(pred, r)]
            return m[0] if m else None
        return wait_until(first, timeout, 0.05, f"a call of {name}")

    def remove_standin(self, name):
        """Makes `name` absent: not on PATH, and any real copy not executable."""
        self.world.set_standin(name, False)

    def add_standin(self, name):
        self.world.set_standin(name, True)

    def standin_behaviour(self, name, exit=0, stdout="", stderr="", sleep_ms=0, digest_last_arg=False):
        """With digest_last_arg, the stand-in records after its sleep the SHA-256 of the file
        named by its last argument: `records(name + ".seen")` gives [{"path", "sha256" or
        "error", "t"}]."""
        with open(os.path.join(self.world.standin_conf, name + ".json"), "w") as f:
            json.dump({"exit": exit, "stdout": stdout, "stderr": stderr, "sleep_ms": sleep_ms,
                       "digest_last_arg": digest_last_arg}, f)

    # -- keyring ----------------------------------------------------------------
    def keyring_lookup(self, **attrs):
        """The secret stored under these attributes, or None."""
        r = self.run(["secret-tool", "lookup", *_flat(attrs)], timeout=20)
        return r.stdout if r.returncode == 0 else None

    def keyring_search(self, **attrs):
        """All items matching: [{"label", "secret", "attributes": {...}}]."""
        r = self.run(["secret-tool", "search", "--all", "--unlock", *_flat(attrs)], timeout=20)
        items, cur = [], None
        for line in (r.stdout + r.stderr).splitlines():
            if line.startswith("[/"):
                cur = {"path": line.strip("[]"), "attributes": {}}
                items.append(cur)
            elif cur is not None and " = " in line:
                k, v = line.split(" = ", 1)
                if k.startswith("attribute."):
                    cur["attributes"][k[len("attribute."):]] = v
                else:
                    cur[k] = v
        return items

    def keyring_store(self, label, secret, **attrs):
        r = self.run(["secret-tool", "store", f"--label={label}", *_flat(attrs)], input=secret, timeout=20)
        assert r.returncode == 0, f"secret-tool store failed: {r.stderr}"

    def keyring_clear(self, **attrs):
        self.run(["secret-tool", "clear", *_flat(attrs)], timeout=20)

    # -- windows ----------------------------------------------------------------
    @property
    def x(self):
        if self._x is None:
            self._x = x11.Display(self.env["DISPLAY"])
        return self._x

    def windows(self, all=False):
        """Managed top-level windows (the WM's client list); with all=True
        also unmapped/withdrawn ones (any window carrying WM_CLASS)."""
        d = self.x
        if all:
            ids = [w for w in _walk(d, d.root) if _safe(lambda w=w: d.get_property(w, "WM_CLASS"))]
        else:
            ids = d.get_cardinals(d.root, "_NET_CLIENT_LIST") or []
        active = (d.get_cardinals(d.root, "_NET_ACTIVE_WINDOW") or [0])[0]
        out = []
        for wid in ids:
            try:
                out.append(self._window(wid, active))
            except x11.XError:
                pass  # went away while we looked
        return out

    def _window(self, wid, active):
        d = self.x
        title = d.get_text(wid, "_NET_WM_NAME")
        if title is None:
            title = d.get_text(wid, "WM_NAME") or ""
        cls = (d.get_text(wid, "WM_CLASS") or "").split("\0")
        states = set()
        for a in d.get_cardinals(wid, "_NET_WM_STATE") or []:
            states.add(d.atom_name(a).replace("_NET_WM_STATE_", "").lower())
        extents = d.get_cardinals(wid, "_NET_FRAME_EXTENTS")
        motif = d.get_cardinals(wid, "_MOTIF_WM_HINTS")
        hints = d.get_cardinals(wid, "WM_NORMAL_HINTS") or []
        icon = d.get_cardinals(wid, "_NET_WM_ICON") or []
        sizes, i = [], 0
        while i + 1 < len(icon):
            sizes.append((icon[i], icon[i + 1]))
            i += 2 + icon[i] * icon[i + 1]
        x, y, w, h = d.geometry(wid)
        return Window(
            id=wid, title=title, wm_class=tuple(cls[:2]) if len(cls) >= 2 else tuple(cls),
            pid=(d.get_cardinals(wid, "_NET_WM_PID") or [0])[0], x=x, y=y, w=w, h=h,
            mapped=d.map_state(wid) == 2, focused=wid == active, state=states,
            frame_extents=tuple(extents) if extents else None,
            motif_decorations=(motif[2] if motif and len(motif) > 2 and motif[0] & 2 else None),
            min_size=(tuple(hints[5:7]) if len(hints) > 6 and hints[0] & 16 else None),
            max_size=(tuple(hints[7:9]) if len(hints) > 8 and hints[0] & 32 else None),
            icon_sizes=sizes,
            types=[d.atom_name(a) for a in d.get_cardinals(wid, "_NET_WM_WINDOW_TYPE") or []])

    def wait_window(self, pred, timeout=15, all=False):
        """The first window matching pred (callable or dict of attributes)."""
        def first():
            m = [w for w in self.windows(all) if _matches(pred, w)]
            return m[0] if m else None
        try:
            return wait_until(first, timeout, 0.1, "a window")
        except AssertionError:
            raise AssertionError(f"no matching window within {timeout} s; windows: "
                                 f"{[(w.title, w.wm_class, w.geometry, sorted(w.state)) for w in self.windows(True)]}") from None

    def maximize(self, win, on=True):
        self.x.set_state(_wid(win), 1 if on else 0, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ")

    def fullscreen(self, win, on=True):
        self.x.set_state(_wid(win), 1 if on else 0, "_NET_WM_STATE_FULLSCREEN")

    def close_window(self, win):
        """Asks the WM to close it, as the title bar's close button does."""
        self.x.close_window(_wid(win))

    def activate(self, win):
        self.x.activate(_wid(win))

    def xdotool(self, *args):
        r = self.run(["xdotool", *map(str, args)], timeout=20)
        assert r.returncode == 0, f"xdotool {' '.join(map(str, args))}: {r.stderr}"
        return r.stdout

    def key(self, keys, win=None):
        """Types a key chord such as "ctrl+r" into win (or the focused window)."""
        target = ["--window", str(_wid(win))] if win is not None else []
        return self.xdotool("key", *target, "--clearmodifiers", keys)

    def click(self, x, y, button=1):
        return self.xdotool("mousemove", "--sync", x, y, "click", button)

    def screenshot(self, path=None):
        path = path or os.path.join(self.artifacts or self.logs, f"screen-{int(time.time() * 1000)}.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.x.screenshot_png(path)
        return path

    # -- misc ---------------------------------------------------------------
    wait_until = staticmethod(wait_until)

    def log(self, msg):
        print(f"[scenario] {msg}", flush=True)

    def close(self):
        for p in self.processes:
            if p.alive():
                p.stop()
        if self._x is not None:
            self._x.close()
            self._x = None

    def dump_diagnostics(self):
        """Prints what helps explain a failure; copies logs to artifacts."""
        for p in self.processes:
            print(f"--- {p.name} ({'running' if p.alive() else f'exit {p.proc.returncode}'}) stderr, last lines:")
            print("\n".join(p.stderr_text().splitlines()[-40:]))
        print("--- platform log, last lines:")
        print(_tail(os.path.join(self.logs, "platform.log"), 40))
        try:
            print("--- windows:", [(w.title, w.geometry, sorted(w.state)) for w in self.windows(True)])
        except Exception as e:  # the display may be what broke
            print(f"--- windows: unavailable ({e})")
        if self.artifacts:
            os.makedirs(self.artifacts, exist_ok=True)
            try:
                print("--- screenshot:", self.screenshot(os.path.join(self.artifacts, "failure.png")))
            except Exception as e:
                print(f"--- screenshot failed: {e}")
            for f in os.listdir(self.logs):
                shutil.copy(os.path.join(self.logs, f), self.artifacts)
            print(f"--- logs copied to {self.artifacts}")


def _wid(win):
    return win.id if isinstance(win, Window) else int(win)


def _flat(attrs):
    out = []
    for k, v in attrs.items():
        out += [k, str(v)]
    return out


def _safe(fn):
    try:
        return fn()
    except x11.XError:
        return None


def _walk(d, win):
    out = []
    for c in _safe(lambda: d.children(win)) or []:
        out.append(c)
        out.extend(_walk(d, c))
    return out


def _tail(path, lines):
    try:
        with open(path, "rb") as f:
            return "\n".join(f.read().decode("utf-8", "replace").splitlines()[-lines:])
    except OSError:
        return "(missing)"
