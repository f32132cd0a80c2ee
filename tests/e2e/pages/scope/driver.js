// Drives the scope-guard test pages in a window of the shell. Every page reports that it
// was reached; pages that are meant to stay (the panel itself, or any page with "drive" in
// its query) then take the test's commands from /__e2e/cmd, one at a time.
(function () {
  "use strict";
  var KEY = "velun.scope.bounce";
  var doc = Math.random().toString(36).slice(2, 10);
  var query = new URLSearchParams(location.search);
  var isTop = window.top === window;

  function bounce() {
    try {
      return sessionStorage.getItem(KEY);
    } catch (e) {
      return "unreadable";
    }
  }

  function report(o) {
    return fetch("/__report", {
      method: "POST",
      body: JSON.stringify(o),
      headers: { "Content-Type": "text/plain" },
      keepalive: true,
    });
  }

  function state(kind, extra) {
    return Object.assign({
      kind: kind,
      doc: doc,
      href: location.href,
      referrer: document.referrer,
      hist: history.length,
      top: isTop,
      bounce: bounce(),
      guard: window.__VL_SCOPE_GUARD__ === true,
    }, extra || {});
  }

  function sleep(ms) {
    return new Promise(function (r) {
      setTimeout(r, ms);
    });
  }

  // A page that the guard sends away must not act: it could take a command meant for the
  // page after it. So only pages meant to stay take commands, and only after their load.
  var drives = isTop && (location.pathname === "/app/calendar" || query.has("drive"));
  if (!drives) {
    report(state("visit"));
    return;
  }

  // Runs one command; true when the page is leaving.
  async function run(cmd) {
    if (cmd.do === "assign") {
      location.assign(cmd.url);
      return true;
    }
    if (cmd.do === "link") {
      var a = document.createElement("a");
      a.href = cmd.url;
      a.textContent = "next";
      a.style.cssText = "position:fixed;left:0;top:0;right:0;bottom:0;display:block;background:#cde";
      document.body.appendChild(a);
      if (cmd.click === "script") a.click();
      else await report(state("link-ready", { id: cmd.id }));
      return true;
    }
    if (cmd.do === "store") {
      if (cmd.value === null) sessionStorage.removeItem(KEY);
      else if (cmd.value === "stale") sessionStorage.setItem(KEY, JSON.stringify({ n: cmd.n, t: Date.now() - cmd.age }));
      else sessionStorage.setItem(KEY, cmd.value);
    } else if (cmd.do === "frame") {
      var f = document.createElement("iframe");
      var loaded = new Promise(function (r) {
        f.onload = r;
      });
      f.src = cmd.url;
      document.body.appendChild(f);
      await loaded;
    }
    await report(state("done", { id: cmd.id }));
    return false;
  }

  async function poll() {
    for (;;) {
      var cmd = null;
      try {
        var r = await fetch("/__e2e/cmd", { cache: "no-store" });
        if (r.ok) cmd = await r.json();
      } catch (e) {}
      if (cmd && cmd.do) {
        try {
          if (await run(cmd)) return;
        } catch (e) {
          await report(state("page-error", { id: cmd.id, error: String(e) }));
        }
      } else {
        await sleep(50);
      }
    }
  }

  window.addEventListener("load", function () {
    report(state("arrive")).then(poll, poll);
  });
})();
