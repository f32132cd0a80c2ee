"""The test platform answers as scripted and records what it was sent, since
every shell scenario's verdict rests on it."""

import base64
import http.client
import threading
import time

W = "https://www.velun.ir"


def get(ctx, url, **kw):
    status, headers, body = ctx.http(url, **kw)
    return status, headers, body.decode("utf-8", "replace")


def check_static_files(ctx):
    table = [
        # url, status, text in body, content type prefix
        (W + "/app/calendar?standalone=1", 200, "Velun Calendar test panel", "text/html"),
        (W + "/", 200, "Velun test launcher", "text/html"),
        ("http://evil.example/app/calendar", 200, "Velun Calendar test panel", "text/html"),
        (W + "/app/missing", 404, "not found", "text/plain"),
        (W + "/../harness.py", 404, "not found", "text/plain"),
        (W + "/app/%2e%2e/%2e%2e/harness.py", 404, "not found", "text/plain"),
    ]
    for url, status, text, ctype in table:
        st, hd, body = get(ctx, url)
        assert (st, text in body) == (status, True), (url, st, body[:200])
        assert hd["content-type"][0].startswith(ctype), (url, hd)
        assert hd["cache-control"] == ["no-store"], (url, hd)


def check_route_order(ctx):
    p = ctx.platform
    p.route("/api/auth/refresh", method="POST", status=200, body="persistent")
    p.route("/api/auth/refresh", method="POST", status=500, body="first", once=True)
    p.route("/api/auth/refresh", method="POST", status=401, body="second", once=True)
    seen = [get(ctx, W + "/api/auth/refresh", method="POST", body="{}")[::2] for _ in range(4)]
    assert seen == [(500, "first"), (401, "second"), (200, "persistent"), (200, "persistent")], seen
    # A method that was not scripted falls through to the static files.
    assert get(ctx, W + "/api/auth/refresh")[0] == 404
    # The newest persistent route wins.
    p.route("/api/auth/refresh", method="POST", status=201, body="newer")
    assert get(ctx, W + "/api/auth/refresh", method="POST")[::2] == (201, "newer")


def check_host_and_headers(ctx):
    p = ctx.platform
    p.route("/api/sso/ticket", method="GET", host="accounts.velun.ir", status=200,
            json_body={"ticket": "t-1"}, headers={"Set-Cookie": ["a=1; Secure", "b=2; HttpOnly"]})
    st, hd, body = get(ctx, "https://accounts.velun.ir/api/sso/ticket")
    assert (st, body) == (200, '{"ticket": "t-1"}'), (st, body)
    assert hd["set-cookie"] == ["a=1; Secure", "b=2; HttpOnly"], hd
    assert hd["content-type"] == ["application/json"], hd
    assert get(ctx, W + "/api/sso/ticket")[0] == 404, "host-bound route answered another host"
    p.route("/bin", body_b64=base64.b64encode(b"\x00\xff\x10").decode())
    assert ctx.http(W + "/bin")[2] == b"\x00\xff\x10"


def check_pages(ctx):
    ctx.platform.page("/app/x", "<p>only on evil</p>", host="evil.example")
    ctx.platform.page("/app/y", "body{}", content_type="text/css")
    st, hd, body = get(ctx, "https://evil.example/app/x")
    assert (st, body) == (200, "<p>only on evil</p>"), (st, body)
    assert get(ctx, W + "/app/x")[0] == 404
    st, hd, body = get(ctx, "https://sub.velun.ir/app/y")
    assert (st, hd["content-type"], body) == (200, ["text/css"], "body{}"), (st, hd, body)


def check_delay_does_not_block(ctx):
    ctx.platform.route("/slow", delay_ms=1500, body="late")
    out = {}
    t = threading.Thread(target=lambda: out.setdefault("slow", get(ctx, W + "/slow")))
    t.start()
    time.sleep(0.2)
    t0 = time.monotonic()
    assert get(ctx, W + "/app/calendar")[0] == 200
    fast = time.monotonic() - t0
    assert fast < 1.0 and "slow" not in out, f"a delayed answer held up another request ({fast:.2f} s)"
    t.join(10)
    assert out["slow"][::2] == (200, "late")
    rec = ctx.platform.requests({"path": "/slow"})[0]
    assert rec["t_end"] - rec["t_start"] >= 1.5, rec


def check_drop(ctx):
    ctx.platform.route("/api/auth/logout", method="POST", drop=True)
    try:
        st = ctx.http(W + "/api/auth/logout", method="POST", body="x")[0]
    except (http.client.RemoteDisconnected, ConnectionError, OSError):
        st = "dropped"
    assert st == "dropped", st
    rec = ctx.platform.requests({"path": "/api/auth/logout"})
    assert rec and rec[0]["dropped"] and rec[0]["status"] is None, rec


def check_records(ctx):
    p = ctx.platform
    before = time.monotonic()
    get(ctx, W + "/api/sso/client-session?x=1&y=%20", method="POST", body='{"k":"v"}',
        headers={"X-Velun-Test": "yes", "Content-Type": "application/json"})
    ctx.http("http://velun.ir/upload", method="PUT", body=b"\xff\xfe\x00")
    after = time.monotonic()
    r1 = p.requests({"path": "/api/sso/client-session"})[-1]
    assert (r1["method"], r1["scheme"], r1["host"], r1["query"], r1["body"]) == \
        ("POST", "https", "www.velun.ir", "x=1&y=%20", '{"k":"v"}'), r1
    assert r1["headers"]["x-velun-test"] == "yes" and r1["headers"]["host"] == "www.velun.ir", r1
    assert before <= r1["t_start"] <= r1["t_end"] <= after, (before, r1, after)
    r2 = p.requests({"path": "/upload"})[-1]
    assert (r2["scheme"], r2["host"], r2["body"], r2["body_b64"]) == ("http", "velun.ir", None, "//4A"), r2
    assert not p.requests(lambda r: r["path"].startswith("/__control")), "control calls were recorded"


def check_reports_and_reset(ctx):
    p = ctx.platform
    for i, host in enumerate(["www.velun.ir", "evil.example", "accounts.velun.ir"]):
        ctx.http(f"https://{host}/__report", method="POST", body=f'{{"kind":"r","i":{i}}}')
    assert [r["i"] for r in p.reports({"kind": "r"})] == [0, 1, 2]
    assert p.wait_report(lambda r: r["i"] > 0, timeout=1)["i"] == 1
    p.route("/kept", body="k")
    p.reset()
    assert p.reports() == [] and p.requests() == []
    assert get(ctx, W + "/kept")[0] == 404, "reset kept a route"


def run(ctx):
    for check in (check_static_files, check_route_order, check_host_and_headers, check_pages,
                  check_delay_does_not_block, check_drop, check_records, check_reports_and_reset):
        ctx.platform.reset()
        ctx.log(check.__name__)
        check(ctx)
