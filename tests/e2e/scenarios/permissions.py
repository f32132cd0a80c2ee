"""The permission policy: location and media on the platform host only; never notifications."""

from pagekit import probe_page

ASK = r"""
const geo = await new Promise(resolve => {
  navigator.geolocation.getCurrentPosition(() => resolve('position'), e => resolve(e.code), {timeout: 8000});
});
const notify = await Notification.requestPermission();
report({kind: 'perm', href: location.href, geo, notify});
"""

PERMISSION_DENIED = 1  # GeolocationPositionError.PERMISSION_DENIED


def run(ctx):
    ctx.platform.page("/app/calendar", probe_page(ASK))
    ctx.platform.page("/app/perm", probe_page(ASK), host="cdn.velun.ir")
    shell = ctx.start_shell()
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "perm", timeout=40)
    # Allowed: the request goes on to the location service (none here), so it is not denied.
    assert r["geo"] != PERMISSION_DENIED, r
    assert r["notify"] == "denied", r
    shell.stop()

    ctx.platform.reset()
    ctx.platform.page("/app/perm", probe_page(ASK), host="cdn.velun.ir")
    ctx.platform.page("/app/calendar", "<script>location.replace('https://cdn.velun.ir/app/perm')</script>")
    shell = ctx.start_shell()
    r = ctx.platform.wait_report(lambda r: r.get("kind") == "perm", timeout=40)
    assert r["href"].startswith("https://cdn.velun.ir/"), r
    assert r["geo"] == PERMISSION_DENIED, r
    assert r["notify"] == "denied", r
    shell.stop()
