"""The Secret Service is real and unlocked, and the stand-ins catch every
outside program by name and by absolute path, or are absent on request."""

import os

STANDINS = ["spd-say", "pkexec", "systemctl", "xdg-open", "velunremotedesktop"]


def check_keyring(ctx):
    attrs = {"service": "ir.velun.desktop.signin", "account": "e2e"}
    assert ctx.keyring_lookup(**attrs) is None
    ctx.keyring_store("Velun sign-in", "s3cr\u00e9t value", **attrs)
    assert ctx.keyring_lookup(**attrs) == "s3cr\u00e9t value"
    items = ctx.keyring_search(service="ir.velun.desktop.signin")
    assert [(i["label"], i["attributes"]) for i in items] == [("Velun sign-in", attrs)], items
    ctx.keyring_clear(**attrs)
    assert ctx.keyring_lookup(**attrs) is None


def check_records(ctx):
    for name in STANDINS:
        r = ctx.run(["sh", "-c", f'cd "$TMPDIR" && {name} first "two words" --flag=\u0641'])
        assert r.returncode == 0, (name, r.stderr)
        rec = ctx.records(name)
        assert len(rec) == 1, (name, rec)
        assert os.path.basename(rec[0]["argv"][0]) == name, rec
        assert rec[0]["argv"][1:] == ["first", "two words", "--flag=\u0641"], rec
        assert rec[0]["cwd"] == ctx.tmp, rec
    # A real copy of a program is covered too, for calls by absolute path.
    if os.path.exists("/usr/bin/systemctl"):
        ctx.clear_records("systemctl")
        assert ctx.run(["/usr/bin/systemctl", "--user", "is-active", "x"]).returncode == 0
        assert ctx.records("systemctl")[0]["argv"][1:] == ["--user", "is-active", "x"]


def check_behaviour(ctx):
    ctx.standin_behaviour("pkexec", exit=126, stdout="out", stderr="dismissed")
    r = ctx.run(["pkexec", "/usr/bin/true"])
    assert (r.returncode, r.stdout, r.stderr) == (126, "out", "dismissed"), r
    ctx.standin_behaviour("pkexec")
    assert ctx.run(["pkexec", "/usr/bin/true"]).returncode == 0


def check_removal(ctx):
    probe = "command -v spd-say; command -v systemctl; test -x /usr/bin/systemctl && echo real-x; true"
    p = ctx.start_shell(["-c", probe], binary="/bin/sh", remove_standins=["spd-say", "systemctl"])
    assert p.wait(10) == 0
    assert p.stdout_text() == "", f"removed stand-ins still found: {p.stdout_text()!r}"
    p.stop()  # puts them back
    p = ctx.start_shell(["-c", probe], binary="/bin/sh")
    p.wait(10)
    found = p.stdout_text().split()
    assert [os.path.basename(f) for f in found[:2]] == ["spd-say", "systemctl"], found
    if os.path.exists("/usr/bin/systemctl"):
        assert found[2:] == ["real-x"], found


def run(ctx):
    for check in (check_keyring, check_records, check_behaviour, check_removal):
        ctx.log(check.__name__)
        check(ctx)
