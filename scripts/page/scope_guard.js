// Scope guard of the injected page script. Brings a panel window back to its start address when
// it lands on the platform's launcher, or on another page of that origin straight from the
// launcher.
(function (root) {
  "use strict";

  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "velun_sso", "signin", "login", "ticket"];
  var BOUNCE_KEY = "velun.scope.bounce";
  var BOUNCE_WINDOW_MS = 15000;
  var MAX_STORED_RETURNS = 3;
  var MAX_ADDRESS_RETURNS = 2;
  // The page's URL parser as it is at document start, before any page script runs.
  var URLCtor = typeof URL === "function" ? URL : null;

  function isLauncherEntry(path) {
    return path === "" || path === "/" || path === "/index.html" || path === "/index.htm" ||
      path === "/home";
  }

  // Scheme, host and port. Not URL.origin: that is "null" for every non-special scheme and
  // the inner address's origin for blob: addresses.
  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.hostname === b.hostname && a.port === b.port;
  }

  function scopeTarget(startUrl, currentUrl, referrer) {
    var start, current;
    try {
      start = new URLCtor(startUrl);
      current = new URLCtor(currentUrl);
    } catch (e) {
      return "";
    }
    if (!sameOrigin(start, current)) return "";

    var m = /^\/app\/([^/]+)/.exec(start.pathname);
    if (!m) return "";
    var panel = "/app/" + m[1];
    if (panel === "/app/browser") return "";

    var path = current.pathname;
    if (path === panel || path.indexOf(panel + "/") === 0) return "";

    var query = current.searchParams;
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (query.has(KEEP_PARAMS[i])) return "";
    }

    if (isLauncherEntry(path)) return start.href;

    if (referrer) {
      var from;
      try {
        from = new URLCtor(referrer);
      } catch (e) {
        return "";
      }
      if (sameOrigin(from, start) && isLauncherEntry(from.pathname)) return start.href;
    }
    return "";
  }

  // Returns recorded in session storage; throws when the storage cannot be used.
  // Answers whether the guard may return once more, and records that return.
  function takeStoredReturn(storage, now) {
    var n = 0;
    var raw = storage.getItem(BOUNCE_KEY);
    if (raw !== null) {
      var rec = JSON.parse(raw);
      if (rec && typeof rec === "object" && typeof rec.t === "number" &&
          now - rec.t < BOUNCE_WINDOW_MS && typeof rec.n === "number") {
        n = rec.n | 0;
      }
    }
    if (n >= MAX_STORED_RETURNS) return false;
    storage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
    return true;
  }

  // The count carried in the address: the digits after the first "vlb=" that directly
  // follows a "?" or a "&", fragment included. Saturates instead of wrapping, so a huge
  // number can never read as a small one.
  function addressReturns(address) {
    var m = /[?&]vlb=/.exec(address);
    if (!m) return 0;
    var digits = /^[0-9]*/.exec(address.slice(m.index + m[0].length))[0];
    if (!digits) return 0;
    return Math.min(Number(digits), 0x7fffffff);
  }

  function runScopeGuard(win, clock) {
    if (win.__VL_SCOPE_GUARD__) return;
    win.__VL_SCOPE_GUARD__ = true;
    win.__vlScopeTarget = scopeTarget;
    try {
      if (win.top !== win) return;
      var start = win.__VL_PANEL_URL;
      if (typeof start !== "string" || start === "") return;
      var current = String(win.location.href);
      var referrer = "";
      try {
        var r = win.document.referrer;
        if (typeof r === "string") referrer = r;
      } catch (e) {}

      var target = scopeTarget(start, current, referrer);
      if (!target) return;

      var stored;
      try {
        stored = takeStoredReturn(win.sessionStorage, clock());
      } catch (e) {
        stored = null;
      }
      if (stored === true) {
        win.location.replace(target);
        return;
      }
      if (stored === false) return;

      var seen = addressReturns(current);
      if (seen >= MAX_ADDRESS_RETURNS) return;
      var next = new URLCtor(target);
      next.searchParams.set("vlb", String(seen + 1));
      win.location.replace(next.href);
    } catch (e) {}
  }

  if (root) {
    try {
      runScopeGuard(root, function () {
        return Date.now();
      });
    } catch (e) {}
  } else if (typeof module !== "undefined" && module && typeof module.exports === "object") {
    // Outside a browser only: the node tests load the section's functions from here.
    module.exports.scopeGuard = {
      KEEP_PARAMS: KEEP_PARAMS,
      isLauncherEntry: isLauncherEntry,
      scopeTarget: scopeTarget,
      runScopeGuard: runScopeGuard,
    };
  }
})(typeof window !== "undefined" ? window : null);
