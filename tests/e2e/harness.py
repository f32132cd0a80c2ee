#!/usr/bin/env python3
"""End-to-end harness: builds a private world for the shell and runs a command
or a scenario in it.

The world: own mount and network namespaces (only loopback, a hosts file that
sends the platform's names to 127.0.0.1, a test CA trusted through the system
bundle), the test platform on 443/80, Xvfb with openbox, a D-Bus session with
an unlocked gnome-keyring, recording stand-ins for outside programs, and a
scratch HOME/TMPDIR/XDG_RUNTIME_DIR. Everything is torn down on exit.

  harness.py --exec -- CMD [ARGS...]
  harness.py --scenario scenarios/NAME.py --shell /path/to/velun-calendar
"""

import argparse
import importlib.util
import json
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
INSIDE_MARK = "VELUN_E2E_INSIDE_NAMESPACE"
SKIP_CODE = 77

# Every name here resolves to 127.0.0.1 and is covered by the server cert.
HOSTS = [
    "www.velun.ir", "accounts.velun.ir", "cdn.velun.ir", "velun.ir",
    "sub.velun.ir", "a.b.velun.ir", "deep.sub.velun.ir",
    "evil.example", "www.evil.example", "www.velun.ir.evil.example",
    "velun.ir.evil.example", "evilvelun.ir", "velun.ir.example",
]
CERT_EXTRA_NAMES = ["*.velun.ir", "*.evil.example", "localhost"]
PLATFORM = "https://www.velun.ir"
STANDINS = ["spd-say", "pkexec", "systemctl", "xdg-open", "velunremotedesktop"]
SYSTEM_BIN_DIRS = ["/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"]
KEYRING_PASSWORD = "velun-e2e"
SCREEN = "1920x1080x24"

OPENBOX_RC = """<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy><center>yes</center></placement>
  <theme><name>Clearlooks</name><keepBorder>no</keepBorder><animateIconify>no</animateIconify></theme>
  <desktops><number>1</number></desktops>
  <keyboard>
    <keybind key="A-F4"><action name="Close"/></keybind>
  </keyboard>
  <mouse><dragThreshold>1</dragThreshold></mouse>
  <applications/>
</openbox_config>
"""

STANDIN_SCRIPT = """#!{python} -I
# Test stand-in for `{name}`: records how it was called, then behaves as
# scripted in {conf} (exit status, output, delay, and whether to record after
# the delay what the file named last holds), by default exit 0.
import json, os, sys, time
rec = {{"argv": sys.argv, "cwd": os.getcwd(), "t": time.time(), "ppid": os.getppid()}}
folder = os.environ.get("VELUN_TEST_RECORD_DIR") or {records!r}
fd = os.open(os.path.join(folder, {name!r} + ".jsonl"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
os.write(fd, (json.dumps(rec) + "\\n").encode())
os.close(fd)
try:
    with open({conf!r}) as f:
        how = json.load(f)
except (OSError, ValueError):
    how = {{}}
time.sleep(how.get("sleep_ms", 0) / 1000.0)
if how.get("digest_last_arg"):
    # What the program would act on at its end: the bytes of the file named last.
    import hashlib
    seen = {{"path": sys.argv[-1], "t": time.time()}}
    try:
        with open(sys.argv[-1], "rb") as f:
            seen["sha256"] = hashlib.sha256(f.read()).hexdigest()
    except OSError as e:
        seen["error"] = e.strerror
    fd = os.open(os.path.join(folder, {name!r} + ".seen.jsonl"), os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    os.write(fd, (json.dumps(seen) + "\\n").encode())
    os.close(fd)
sys.stdout.write(how.get("stdout", ""))
sys.stderr.write(how.get("stderr", ""))
sys.exit(how.get("exit", 0))
"""


def log(msg):
    print(f"[harness] {msg}", file=sys.stderr, flush=True)


class SetupError(RuntimeError):
    pass


def run(cmd, check=True, **kw):
    """Runs a set-up command; a failure names the command and its output."""
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if check and r.returncode != 0:
        raise SetupError(f"{' '.join(cmd)} failed ({r.returncode}): {r.stderr.strip() or r.stdout.strip()}")
    return r


def _net_ns(pid="self"):
    return os.readlink(f"/proc/{pid}/ns/net")


def _interfaces():
    """Network interfaces of the current namespace."""
    with open("/proc/self/net/dev") as f:
        return {line.split(":", 1)[0].strip() for line in f.readlines()[2:]}


def in_private_namespace():
    """True in the process that enter_namespace() started: marked, and in
    another network namespace than its parent. Set-up bind-mounts over system
    files and teardown ends every process in the namespace, so neither may
    ever run outside; a stray mark in the environment is not enough."""
    if os.environ.get(INSIDE_MARK) != "1":
        return False
    try:
        return _net_ns() != _net_ns(os.getppid())
    except OSError:
        return False


def enter_namespace():
    """Re-executes the current program in fresh mount and network namespaces
    (no-op once inside). Returns only inside; the outer process exits with
    the inner one's status. Never re-executes twice."""
    if os.environ.get(INSIDE_MARK):
        if in_private_namespace():
            return
        print("[harness] unshare gave no new network namespace", file=sys.stderr)
        sys.exit(2)
    if os.geteuid() != 0:
        print("[harness] needs root (namespaces, bind mounts, ports 80/443): skipped", file=sys.stderr)
        sys.exit(SKIP_CODE)
    if not shutil.which("unshare"):
        print("[harness] unshare (util-linux) is missing", file=sys.stderr)
        sys.exit(2)
    env = dict(os.environ, **{INSIDE_MARK: "1"})
    cmd = ["unshare", "--mount", "--net", "--", sys.executable, os.path.abspath(sys.argv[0]), *sys.argv[1:]]
    child = subprocess.Popen(cmd, env=env)
    # Ctrl-C reaches the inner process too (same process group); the outer one
    # only waits so that teardown can finish.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, lambda *_: child.send_signal(signal.SIGTERM))
    sys.exit(child.wait())


def _interrupt(signum, _frame):
    raise KeyboardInterrupt(f"signal {signum}")


class World:
    """Everything a shell run needs; call setup() inside the namespace."""

    def __init__(self, keep=False):
        self.keep = keep
        self.procs = {}  # name -> Popen, in start order
        self.mounts = []
        self.standin_masks = {}  # name -> [real paths covered by the stand-in]
        self.env = {}

    # -- life cycle -------------------------------------------------------
    def setup(self):
        t0 = time.monotonic()
        # A namespace that unshare has just made holds nothing but lo.
        if not in_private_namespace() or _interfaces() != {"lo"}:
            raise SetupError("not in a fresh private network namespace; call enter_namespace() first")
        self.netns = _net_ns()
        self.root = tempfile.mkdtemp(prefix="velun-e2e-")
        os.chmod(self.root, 0o755)
        self.home = self._dir("home")
        self.tmp = self._dir("tmp")
        self.runtime = self._dir("run", 0o700)
        self.bin = self._dir("bin")
        self.records = self._dir("records")
        self.standin_conf = self._dir("standins")
        self.logs = self._dir("logs")
        self.tls = self._dir("tls")
        run(["mount", "--make-rprivate", "/"])
        self._network()
        self._hosts()
        self._certs()
        self._standins()
        self._base_env()
        self._platform()
        self._xserver()
        self._dbus()
        self._keyring()
        self._check()
        log(f"world ready in {time.monotonic() - t0:.1f} s (scratch {self.root}, DISPLAY {self.env['DISPLAY']})")

    def teardown(self):
        for name in reversed(list(self.procs)):
            self._stop(self.procs[name])
        self._sweep_namespace()
        for m in reversed(self.mounts):
            subprocess.run(["umount", "-l", m], capture_output=True)
        if self.keep:
            log(f"kept scratch folder {self.root}")
        elif getattr(self, "root", None):
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        try:
            self.setup()
        except BaseException:
            self.teardown()
            raise
        return self

    def __exit__(self, *exc):
        self.teardown()

    # -- pieces -----------------------------------------------------------
    def _dir(self, name, mode=0o755):
        p = os.path.join(self.root, name)
        os.mkdir(p, mode)
        os.chmod(p, mode)
        return p

    def _bind(self, src, dst):
        run(["mount", "--bind", src, dst])
        self.mounts.append(dst)

    def _network(self):
        # WebKit treats a network without a default route as offline and then
        # fails every host name, so give it a route that leads nowhere.
        for cmd in (["ip", "link", "set", "lo", "up"],
                    ["ip", "link", "add", "vt0", "type", "veth", "peer", "name", "vt1"],
                    ["ip", "link", "set", "vt0", "up"],
                    ["ip", "link", "set", "vt1", "up"],
                    ["ip", "addr", "add", "127.0.0.9/32", "dev", "vt0"],
                    ["ip", "route", "add", "default", "dev", "vt0"]):
            run(cmd)

    def _hosts(self):
        hosts = os.path.join(self.root, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost\n::1 localhost ip6-localhost\n")
            for h in HOSTS:
                f.write(f"127.0.0.1 {h}\n")
        self._bind(hosts, "/etc/hosts")
        # Unknown names must fail at once rather than wait for a resolver that
        # cannot be reached.
        resolv = os.path.join(self.root, "resolv.conf")
        with open(resolv, "w") as f:
            f.write("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")
        if os.path.exists("/etc/resolv.conf"):
            self._bind(resolv, "/etc/resolv.conf")

    def _certs(self):
        t = self.tls
        ca_key, self.ca_pem = os.path.join(t, "ca.key"), os.path.join(t, "ca.pem")
        self.key, self.cert = os.path.join(t, "server.key"), os.path.join(t, "server.pem")
        csr, ext = os.path.join(t, "server.csr"), os.path.join(t, "server.ext")
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run(["openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", self.ca_pem, "-days", "3",
             "-subj", "/CN=Velun E2E Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        run(["openssl", "req", *ec, "-keyout", self.key, "-out", csr, "-subj", "/CN=www.velun.ir"])
        with open(ext, "w") as f:
            names = ",".join(f"DNS:{n}" for n in HOSTS + CERT_EXTRA_NAMES)
            f.write(f"subjectAltName={names},IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
        run(["openssl", "x509", "-req", "-in", csr, "-CA", self.ca_pem, "-CAkey", ca_key,
             "-CAcreateserial", "-out", self.cert, "-days", "3", "-extfile", ext])
        # WebKit (GnuTLS via glib-networking) and libcurl both read this file
        # on Debian, so trusting the CA here trusts it everywhere.
        system_bundle = "/etc/ssl/certs/ca-certificates.crt"
        bundle = os.path.join(t, "ca-certificates.crt")
        with open(bundle, "w") as out:
            if os.path.exists(system_bundle):
                with open(system_bundle) as f:
                    out.write(f.read().rstrip("\n") + "\n")
            with open(self.ca_pem) as f:
                out.write(f.read())
        if not os.path.exists(system_bundle):
            os.makedirs(os.path.dirname(system_bundle), exist_ok=True)
            open(system_bundle, "a").close()
        self._bind(bundle, system_bundle)

    def _standins(self):
        self.path_dirs = [self.bin] + [d for d in dict.fromkeys(
            os.environ.get("PATH", "").split(":") + SYSTEM_BIN_DIRS) if d and d != self.bin]
        # An empty, non-executable file: what a removed stand-in leaves over
        # a real program of the same name, so that it is not found either.
        self.blocked = os.path.join(self.root, "not-installed")
        open(self.blocked, "w").close()
        os.chmod(self.blocked, 0o644)
        for name in STANDINS:
            script = os.path.join(self.standin_conf, name)
            with open(script, "w") as f:
                f.write(STANDIN_SCRIPT.format(python=sys.executable, name=name, records=self.records,
                                              conf=os.path.join(self.standin_conf, name + ".json")))
            os.chmod(script, 0o755)
            # Real copies are covered too, so a call by absolute path is caught.
            real = []
            for d in self.path_dirs[1:]:
                p = os.path.join(d, name)
                if os.path.isfile(p) and os.path.realpath(p) not in real:
                    real.append(os.path.realpath(p))
            self.standin_masks[name] = real
            self.set_standin(name, True)

    def set_standin(self, name, present):
        """Puts the stand-in for `name` on PATH, or makes `name` absent."""
        if name not in STANDINS:
            raise ValueError(f"no stand-in called {name}")
        script = os.path.join(self.standin_conf, name)
        link = os.path.join(self.bin, name)
        if os.path.lexists(link):
            os.unlink(link)
        if present:
            os.symlink(script, link)
        for real in self.standin_masks[name]:
            subprocess.run(["umount", real], capture_output=True)
            if real in self.mounts:
                self.mounts.remove(real)
            self._bind(script if present else self.blocked, real)

    def standin_present(self, name):
        return os.path.lexists(os.path.join(self.bin, name))

    def _base_env(self):
        self.env = {
            "PATH": ":".join(self.path_dirs),
            "HOME": self.home,
            "TMPDIR": self.tmp,
            "XDG_RUNTIME_DIR": self.runtime,
            "USER": "root", "LOGNAME": "root", "SHELL": "/bin/sh",
            "LANG": "C.UTF-8",
            "VELUN_TEST_RECORD_DIR": self.records,
            "VELUN_TEST_CA": self.ca_pem,
            "VELUN_TEST_PLATFORM": PLATFORM,
        }
        # A sanitizer run's settings (tests/sanitizer/run.sh, tsan.sh) reach the programs started here.
        for k in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"):
            if k in os.environ:
                self.env[k] = os.environ[k]

    def _spawn(self, name, cmd, **kw):
        out = open(os.path.join(self.logs, name + ".log"), "ab")
        kw.setdefault("stdout", out)
        p = subprocess.Popen(cmd, stderr=out, stdin=kw.pop("stdin", subprocess.DEVNULL), env=kw.pop("env", self.env),
                             start_new_session=True, **kw)
        out.close()
        self.procs[name] = p
        return p

    def _wait_for(self, what, fn, timeout, proc=None):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            r = fn()
            if r:
                return r
            if proc is not None and proc.poll() is not None:
                raise SetupError(f"{what}: process exited with {proc.returncode}; see {self.log_tail(proc)}")
            time.sleep(0.05)
        raise SetupError(f"timed out waiting for {what}")

    def log_tail(self, proc, lines=20):
        for name, p in self.procs.items():
            if p is proc:
                return f"{name}.log:\n" + tail(os.path.join(self.logs, name + ".log"), lines)
        return "(no log)"

    def _platform(self):
        ready = os.path.join(self.root, "platform.ready")
        p = self._spawn("platform", [sys.executable, "-u", os.path.join(HERE, "platform.py"),
                                     "--cert", self.cert, "--key", self.key, "--ready-file", ready,
                                     "--pages", os.path.join(HERE, "pages")])
        self._wait_for("the test platform", lambda: os.path.exists(ready), 15, p)

    def _xserver(self):
        # A private socket folder: another world (a colleague's run, a nested
        # harness) in another network namespace would otherwise take the same
        # display number and replace our socket file.
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        run(["mount", "-t", "tmpfs", "-o", "mode=1777,size=1m", "tmpfs", "/tmp/.X11-unix"])
        self.mounts.append("/tmp/.X11-unix")
        r, w = os.pipe()
        p = self._spawn("xvfb", ["Xvfb", "-displayfd", str(w), "-nolock", "-screen", "0", SCREEN,
                                 "-nolisten", "tcp", "-noreset", "-dpi", "96"], pass_fds=(w,))
        os.close(w)
        buf = b""
        end = time.monotonic() + 20
        while not buf.endswith(b"\n"):
            if time.monotonic() > end or p.poll() is not None:
                raise SetupError(f"Xvfb did not start; {self.log_tail(p)}")
            if not select.select([r], [], [], 0.2)[0]:
                continue
            chunk = os.read(r, 16)
            if not chunk:
                raise SetupError(f"Xvfb did not report its display; {self.log_tail(p)}")
            buf += chunk
        os.close(r)
        self.env["DISPLAY"] = ":" + buf.decode().strip()
        rc = os.path.join(self.root, "openbox-rc.xml")
        with open(rc, "w") as f:
            f.write(OPENBOX_RC)
        wm = self._spawn("openbox", ["openbox", "--config-file", rc, "--sm-disable"])

        def wm_ready():
            out = run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False, env=self.env).stdout
            return "window id #" in out
        self._wait_for("openbox to manage the display", wm_ready, 20, wm)

    def _dbus(self):
        # Activated services (at-spi, dconf) inherit this environment.
        p = self._spawn("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                 f"--address=unix:path={self.runtime}/bus"], stdout=subprocess.PIPE)
        line = p.stdout.readline().decode().strip()
        if not line:
            raise SetupError(f"dbus-daemon printed no address; {self.log_tail(p)}")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = line

    def _keyring(self):
        p = self._spawn("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                        stdin=subprocess.PIPE)
        p.stdin.write(KEYRING_PASSWORD.encode())
        p.stdin.close()

        def owned():
            r = run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                     "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                     "string:org.freedesktop.secrets"], check=False, env=self.env)
            return "boolean true" in r.stdout
        self._wait_for("gnome-keyring on the session bus", owned, 20, p)

    def _check(self):
        """Proves hosts, CA bundle, platform and keyring before any test runs."""
        import ssl
        tls = ssl.create_default_context(cafile="/etc/ssl/certs/ca-certificates.crt")
        with urllib.request.urlopen(PLATFORM + "/__control/ping", context=tls, timeout=10) as r:
            if json.load(r).get("scheme") != "https":
                raise SetupError("platform ping over https failed")
        env = self.env
        r = run(["secret-tool", "store", "--label=velun e2e check", "velun-e2e", "check"],
                input="ok", env=env, timeout=20)
        got = run(["secret-tool", "lookup", "velun-e2e", "check"], env=env, timeout=20).stdout
        run(["secret-tool", "clear", "velun-e2e", "check"], env=env, timeout=20)
        if got != "ok":
            raise SetupError(f"keyring round trip gave {got!r}")

    # -- teardown -----------------------------------------------------------
    @staticmethod
    def _stop(p, grace=3.0):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(grace)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()

    def _sweep_namespace(self):
        """Ends whatever is left in our network namespace (activated D-Bus
        services, WebKit helpers of a crashed shell, a command's daemons).
        Only in the namespace that setup() checked was fresh."""
        mine = getattr(self, "netns", None)
        if not mine or mine != _net_ns() or not in_private_namespace():
            return
        me = os.getpid()

        def leftovers():
            pids = []
            for d in os.listdir("/proc"):
                if d.isdigit() and int(d) != me:
                    try:
                        if os.readlink(f"/proc/{d}/ns/net") == mine:
                            pids.append(int(d))
                    except OSError:
                        pass
            return pids

        for sig, wait in ((signal.SIGTERM, 2.0), (signal.SIGKILL, 2.0)):
            pids = leftovers()
            if not pids:
                return
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except OSError:
                    pass
            end = time.monotonic() + wait
            while time.monotonic() < end and leftovers():
                try:
                    while os.waitpid(-1, os.WNOHANG)[0]:
                        pass
                except ChildProcessError:
                    pass
                time.sleep(0.05)


def tail(path, lines=20):
    try:
        with open(path, "rb") as f:
            data = f.read().decode("utf-8", "replace").splitlines()
        return "\n".join(data[-lines:])
    except OSError:
        return "(missing)"


SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:")


def sanitizer_findings(ctx):
    """What a sanitizer build reported in any started program's stderr ("" when nothing)."""
    out = []
    for p in ctx.processes:
        text = p.stderr_text()
        at = [text.find(m) for m in SANITIZER_MARKS if m in text]
        if at:
            out.append(f"--- {p.name}:\n" + text[max(0, min(at) - 200):][:6000])
    return "\n".join(out)


def run_scenario(world, path, shell, artifacts):
    import e2e
    name = os.path.splitext(os.path.basename(path))[0]
    spec = importlib.util.spec_from_file_location(f"scenario_{name}", path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    if not hasattr(mod, "run"):
        log(f"{path} defines no run(ctx)")
        return 2
    ctx = e2e.Context(world, shell=shell, artifacts=artifacts)
    t0 = time.monotonic()
    try:
        mod.run(ctx)
        ctx.close()  # programs end here, so what a sanitizer says at exit is in their logs
        findings = sanitizer_findings(ctx)
        if findings:
            raise AssertionError("sanitizer findings:\n" + findings)
    except AssertionError as e:
        log(f"FAIL {name}: {e or 'assertion failed'}")
        traceback.print_exc()
        ctx.dump_diagnostics()
        return 1
    except Exception as e:
        log(f"ERROR {name}: {type(e).__name__}: {e}")
        traceback.print_exc()
        ctx.dump_diagnostics()
        return 2
    finally:
        ctx.close()
    log(f"PASS {name} ({time.monotonic() - t0:.1f} s)")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = ap.add_mutually_exclusive_group(required=True)
    mode.add_argument("--exec", action="store_true", help="run the command after -- in the world")
    mode.add_argument("--scenario", help="scenario file defining run(ctx)")
    ap.add_argument("--shell", help="program that ctx.start_shell() starts")
    ap.add_argument("--artifacts", help="folder for logs and a screenshot when a scenario fails")
    ap.add_argument("--keep", action="store_true", help="keep the scratch folder (also VELUN_E2E_KEEP=1)")
    ap.add_argument("cmd", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    cmd = a.cmd[1:] if a.cmd[:1] == ["--"] else a.cmd
    if a.exec and not cmd:
        ap.error("--exec needs a command after --")
    if a.scenario and not a.shell:
        ap.error("--scenario needs --shell")

    enter_namespace()
    signal.signal(signal.SIGINT, _interrupt)
    signal.signal(signal.SIGTERM, _interrupt)
    sys.path.insert(0, HERE)
    world = World(keep=a.keep or os.environ.get("VELUN_E2E_KEEP") == "1")
    try:
        with world:
            if a.exec:
                return subprocess.call(cmd, env=world.env)
            return run_scenario(world, os.path.abspath(a.scenario), os.path.abspath(a.shell), a.artifacts)
    except SetupError as e:
        log(f"set-up failed: {e}")
        return 2
    except KeyboardInterrupt as e:
        log(f"interrupted ({e}); torn down")
        return 130


if __name__ == "__main__":
    sys.exit(main())
