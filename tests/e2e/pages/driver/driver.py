"""The scenario's side of driver.js: hands one step at a time to the page that drives itself
under a name, and waits for the page's answer. Import it from a scenario with

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), os.pardir, "pages", "driver"))
"""

# A page that only drives itself: the shell's page API and this script.
DRIVEN_PAGE = '<!doctype html><meta charset="utf-8"><title>driven</title><script src="/driver/driver.js"></script>'


class Driver:
    def __init__(self, ctx, name, timeout=40):
        self.ctx, self.name, self.n = ctx, name, 0
        self.ready = ctx.platform.wait_report(
            lambda r: r.get("kind") == "driver-ready" and r.get("driver") == name, timeout=timeout)

    def send(self, **fields):
        """Hands out the next step without waiting: for steps that end the page."""
        self.ctx.platform.route(f"/e2e/next/{self.name}", json_body=fields, once=True)
        self.n += 1

    def step(self, **fields):
        self.send(**fields)
        n = self.n
        return self.ctx.platform.wait_report(
            lambda r: r.get("kind") == "driver-step" and r.get("driver") == self.name and r.get("n") == n,
            timeout=30)["out"]

    def call(self, cmd, args=None):
        """{"ok": answer} or {"err": rejection text}."""
        return self.step(call=cmd, args=args or {})

    def js(self, expression):
        return self.step(js=expression)
