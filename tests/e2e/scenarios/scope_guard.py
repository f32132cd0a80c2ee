"""Scope guard in window main: back to the start address from the launcher's entry pages and
from a page reached straight from one, left alone everywhere else, and counting its returns
in session storage (three within 15 s, then it stays; the address count when the record is
not usable)."""

import json

from e2e import wait_until

HOST = "https://www.velun.ir"
START = HOST + "/app/calendar?standalone=1&sv=1.0.0.18"

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>scope %s</title>
<script src="/scope/driver.js"></script></head><body><p>scope test page</p></body></html>"""
PATHS = ["/", "/index.html", "/home", "/app/other", "/app/calendar", "/app/calendar/settings"]

# Entry pages of the launcher, each reached from the panel and sent back at once.
ENTRY_PAGES = ["/", "/index.html?lang=fa", "/home"]

# (page that stays although its path is an entry path, how it goes on, the page it reaches):
# the page reached straight from it is sent back.
FROM_ENTRY = [
    ("/?next=/app/calendar&drive=1", {"do": "assign", "url": "/app/other"}, "/app/other"),
    ("/index.html?login=1&drive=1", {"do": "link", "url": "/app/other?from=link", "click": "mouse"},
     "/app/other?from=link"),
]

# Pages reached from the panel that the guard leaves alone.
STAYS = [
    "/app/other?drive=1",
    "/app/calendar/settings?drive=1",
    "/?ticket=x&drive=1",
    "https://evil.example/?drive=1",
    "https://accounts.velun.ir/?drive=1",
]


def absolute(url):
    return url if url.startswith("https://") else HOST + url


def referer(url, to):
    """The Referer that a navigation from url to `to` carries: the whole address on the same
    origin, only the origin across origins."""
    origin = lambda u: "/".join(u.split("/", 3)[:3])
    return url if origin(url) == origin(to) else origin(url) + "/"


class Main:
    """Window main as the driver pages see it: their reports, the commands sent to them and
    the documents the platform served."""

    def __init__(self, ctx, shell):
        self.ctx, self.shell = ctx, shell
        self.arrivals = 0
        self.next_id = 0
        self.docs_seen = 0
        self.doc = None  # the driver page that takes the next command
        self.last = None  # its arrival report

    def arrival(self, href, timeout=20):
        """The next page that stayed and took over; it must be `href`."""
        def nxt():
            got = self.ctx.platform.reports({"kind": "arrive"})
            return got[self.arrivals] if len(got) > self.arrivals else None
        try:
            rep = wait_until(nxt, timeout, 0.05, f"the window to settle on {href}")
        except AssertionError:
            raise AssertionError(f"window did not settle on {href}; documents: {self.documents(peek=True)}") from None
        self.arrivals += 1
        assert rep["href"] == absolute(href) and rep["top"], (href, rep)
        assert rep["guard"] is True, rep  # the script ran here and left the page alone
        self.doc = rep["doc"]
        self.last = rep
        return rep

    def send(self, **cmd):
        self.next_id += 1
        cmd["id"] = self.next_id
        self.ctx.platform.route("/__e2e/cmd", once=True, json_body=cmd)
        return self.next_id

    def command(self, **cmd):
        """A command that keeps the page; answered by the same document."""
        cid = self.send(**cmd)
        rep = self.ctx.platform.wait_report({"kind": "done", "id": cid}, timeout=20)
        assert rep["doc"] == self.doc, ("the page was replaced", rep)
        return rep

    def documents(self, peek=False):
        """Documents served since the last call: [(address, Referer)]."""
        docs = [r for r in self.ctx.platform.requests()
                if r["method"] == "GET" and "text/html" in r["headers"].get("accept", "")]
        new = docs[self.docs_seen:]
        if not peek:
            self.docs_seen = len(docs)
        return [(f"https://{r['host']}{r['path']}" + (f"?{r['query']}" if r["query"] else ""),
                 r["headers"].get("referer")) for r in new]


def check_returns(ctx, main):
    for page in ENTRY_PAGES:
        main.command(do="store", value=None)
        main.documents()
        before = main.last
        main.send(do="assign", url=page)
        rep = main.arrival(START)
        # The return starts in the entry page itself, and that page leaves no history entry.
        assert main.documents() == [(absolute(page), START), (START, absolute(page))], page
        assert rep["hist"] == before["hist"] + 1, (page, before["hist"], rep["hist"])
        assert rep["bounce"].startswith('{"n":1,"t":'), rep


def check_from_entry(ctx, main):
    win = None
    for entry, how, reached in FROM_ENTRY:
        main.command(do="store", value=None)
        main.documents()
        main.send(do="assign", url=entry)
        main.arrival(entry)
        cid = main.send(**how)
        if how.get("click") == "mouse":
            ctx.platform.wait_report({"kind": "link-ready", "id": cid}, timeout=20)
            win = win or ctx.wait_window(lambda w: w.pid == main.shell.pid and w.mapped and w.maximized)
            ctx.click(win.x + win.w // 2, win.y + win.h // 2)
        rep = main.arrival(START)
        assert main.documents() == [(absolute(entry), START), (absolute(reached), absolute(entry)),
                                    (START, absolute(reached))], (entry, how)
        assert rep["bounce"].startswith('{"n":1,"t":'), rep


def check_stays(ctx, main):
    # A stale record that any return would overwrite: a page left alone leaves it as it is.
    record = json.dumps({"n": 2, "t": 1}, separators=(",", ":"))
    for page in STAYS:
        main.command(do="store", value=record)
        main.documents()
        main.send(do="assign", url=page)
        rep = main.arrival(page)
        main.command(do="noop")
        assert main.documents() == [(absolute(page), referer(START, absolute(page)))], page
        if rep["href"].startswith(HOST + "/"):
            assert rep["bounce"] == record, rep
        main.send(do="assign", url=START)
        rep = main.arrival(START)
        assert main.documents() == [(START, referer(absolute(page), START))], page
        assert rep["bounce"] == record, (page, rep)


def check_frame(ctx, main):
    # The launcher inside a frame of the panel: the shell's script is for main frames only.
    main.command(do="store", value=None)
    main.documents()
    main.command(do="frame", url="/?in=frame")
    visit = ctx.platform.wait_report({"kind": "visit", "href": HOST + "/?in=frame"}, timeout=20)
    assert visit["top"] is False and visit["guard"] is False, visit
    main.command(do="noop")
    assert main.documents() == [(HOST + "/?in=frame", START)], "frame"


def check_bounce_limit(ctx, main):
    # Four arrivals at "/" in a row: three returns, then the window stays there.
    main.command(do="store", value=None)
    main.documents()
    last = None
    for n in (1, 2, 3):
        main.send(do="assign", url="/")
        rep = main.arrival(START)
        rec = json.loads(rep["bounce"])
        assert rep["bounce"].startswith(f'{{"n":{n},"t":') and isinstance(rec["t"], (int, float)), rep
        last = rep["bounce"]
    main.send(do="assign", url="/?drive=1")
    rep = main.arrival("/?drive=1")
    assert rep["bounce"] == last, (rep, last)
    assert [d for d, _ in main.documents()] == [HOST + "/", START] * 3 + [HOST + "/?drive=1"]
    main.send(do="assign", url=START)
    main.arrival(START)

    # A record from 15 s ago counts as none, whatever its count.
    main.command(do="store", value="stale", n=3, age=15000)
    main.documents()
    main.send(do="assign", url="/")
    rep = main.arrival(START)
    assert rep["bounce"].startswith('{"n":1,"t":'), rep
    assert [d for d, _ in main.documents()] == [HOST + "/", START]


def check_address_count(ctx, main):
    # A record that is not JSON: the count travels in the address instead, at most twice.
    main.command(do="store", value="not json")
    main.documents()
    main.send(do="assign", url="/")
    rep = main.arrival(START + "&vlb=1")
    assert rep["bounce"] == "not json", rep
    main.send(do="assign", url="/?vlb=1")
    main.arrival(START + "&vlb=2")
    main.send(do="assign", url="/?vlb=2&drive=1")
    rep = main.arrival("/?vlb=2&drive=1")
    assert rep["bounce"] == "not json", rep
    assert [d for d, _ in main.documents()] == [HOST + "/", START + "&vlb=1", HOST + "/?vlb=1", START + "&vlb=2",
                                                HOST + "/?vlb=2&drive=1"]
    main.command(do="store", value=None)
    main.send(do="assign", url=START)
    main.arrival(START)


def run(ctx):
    for path in PATHS:
        ctx.platform.page(path, PAGE % path)
    ctx.platform.route("/__e2e/cmd", json_body={})
    shell = ctx.start_shell()
    main = Main(ctx, shell)
    first = main.arrival(START, timeout=60)
    assert first["referrer"] == "", first
    main.documents()

    for check in (check_returns, check_from_entry, check_stays, check_frame, check_bounce_limit,
                  check_address_count):
        ctx.log(check.__name__)
        check(ctx, main)

    assert not ctx.platform.reports({"kind": "page-error"}), ctx.platform.reports({"kind": "page-error"})
    assert shell.alive(), shell.stderr_text()[-2000:]
    shell.stop()
