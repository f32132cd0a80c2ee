"""`harness.py --exec` gives the command the world's environment, passes its
exit status on, and leaves nothing behind, also when interrupted. Runs a
second harness inside this one (namespaces nest)."""

import json
import os
import signal
import subprocess
import sys
import time

HARNESS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "harness.py")

PROBE = r"""
import json, os, stat, sys, urllib.request
e = os.environ
out = {k: e.get(k) for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "HOME", "TMPDIR", "XDG_RUNTIME_DIR",
                             "VELUN_TEST_RECORD_DIR", "VELUN_TEST_CA", "VELUN_TEST_PLATFORM", "LANG", "PATH")}
out["runtime_mode"] = oct(stat.S_IMODE(os.stat(e["XDG_RUNTIME_DIR"]).st_mode))
out["ca_pem"] = open(e["VELUN_TEST_CA"]).read().startswith("-----BEGIN CERTIFICATE-----")
with urllib.request.urlopen("https://cdn.velun.ir/__control/ping", timeout=10) as r:
    out["ping"] = json.load(r)
print(json.dumps(out))
sys.exit(7)
"""


def leftovers(root):
    """Processes whose command line mentions the nested world's scratch folder."""
    found = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open(f"/proc/{d}/cmdline", "rb") as f:
                    if root.encode() in f.read():
                        found.append(int(d))
            except OSError:
                pass
    return found


def nested(ctx, *cmd, **kw):
    env = dict(ctx.env)
    return subprocess.Popen([sys.executable, HARNESS, "--exec", "--", *cmd], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True, **kw)


def run(ctx):
    # python's own default trust store may differ from the system bundle; the
    # probe uses it through SSL_CERT_FILE as a program linked to OpenSSL would.
    p = nested(ctx, "env", "SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt", sys.executable, "-c", PROBE)
    out, err = p.communicate(timeout=60)
    assert p.returncode == 7, (p.returncode, err)
    got = json.loads(out.strip().splitlines()[-1])
    root = os.path.dirname(got["HOME"])
    assert os.path.basename(root).startswith("velun-e2e-"), got
    for key, sub in (("HOME", "home"), ("TMPDIR", "tmp"), ("XDG_RUNTIME_DIR", "run"),
                     ("VELUN_TEST_RECORD_DIR", "records")):
        assert got[key] == os.path.join(root, sub), (key, got)
    assert got["PATH"].split(":")[0] == os.path.join(root, "bin"), got
    assert (got["VELUN_TEST_PLATFORM"], got["LANG"], got["runtime_mode"], got["ca_pem"]) == \
        ("https://www.velun.ir", "C.UTF-8", "0o700", True), got
    assert got["DISPLAY"].startswith(":"), got
    assert got["DBUS_SESSION_BUS_ADDRESS"].startswith(f"unix:path={root}/run/bus"), got
    assert got["ping"] == {"ok": True, "scheme": "https"}, got
    ctx.wait_until(lambda: not leftovers(root) and not os.path.exists(root), 10,
                   message=f"the nested world to be gone: {leftovers(root)}")

    # The nested X server had a socket folder of its own: ours still works.
    assert ctx.windows(all=True), "the outer display broke"

    # Ctrl-C while the command runs: the whole world still goes away.
    p = nested(ctx, "sh", "-c", 'echo "$HOME"; exec sleep 60')
    home = p.stdout.readline().strip()
    root = os.path.dirname(home)
    assert leftovers(root), "nested world not running"
    time.sleep(0.3)
    os.killpg(p.pid, signal.SIGINT)
    _, err = p.communicate(timeout=30)
    assert p.returncode != 0, err
    ctx.wait_until(lambda: not leftovers(root) and not os.path.exists(root), 10,
                   message=f"the interrupted world to be gone: {leftovers(root)}")

    # Usage errors say why and exit 2.
    p = subprocess.run([sys.executable, HARNESS, "--exec"], capture_output=True, text=True, timeout=30)
    assert p.returncode == 2 and "needs a command" in p.stderr, p

    # A stray inside-mark in the environment never makes the harness build a
    # world (bind mounts, process sweep) in the namespace it was started in.
    # Run here, a mistake would only harm this world.
    p = subprocess.run([sys.executable, HARNESS, "--exec", "--", "echo", "ran"], capture_output=True, text=True,
                       timeout=30, env=dict(ctx.env, VELUN_E2E_INSIDE_NAMESPACE="1"))
    assert (p.returncode, p.stdout) == (2, ""), p
    assert ctx.platform.requests() is not None and ctx.windows(all=True), "the world was harmed"
