// The shell's injected page script. It runs at document start in every main-frame document,
// right after the boot globals and the framework's page API, before any script of the page.
// Three independent sections, each in its own scope and each wrapped so that nothing it meets
// can throw into the page: the speech bridge, the scope guard and the catalogue install bridge.
(function (root) {
  "use strict";

  // Filled in at build time from the same setting as the access-control tables.
  var PLATFORM_DOMAIN = "@VELUN_PLATFORM_DOMAIN@";

  // ---- 1. Speech bridge ---------------------------------------------------------------------
  // Panels ask their parent window for native speech with postMessage; in a top-level window
  // that parent is the window itself, so the bridge answers the messages it receives there.

  function installSpeechBridge(win, domain) {
    if (win.__VELUN_DESKTOP_BRIDGE_INSTALLED__) return null;
    win.__VELUN_DESKTOP_BRIDGE_INSTALLED__ = true;
    win.__VELUN_DESKTOP__ = true;

    var MAX_TEXT = 400;
    var PREFIX = "velun.tts.";
    // Taken now, so that a page script replacing the global later cannot change which
    // origins the bridge trusts.
    var URLCtor = win.URL;
    var nativeTtsProbed = false;
    var nativeTtsAvailable = false;

    function invoke(cmd, args) {
      try {
        var shell = win.__SHELL__;
        var core = shell && shell.core;
        if (!core || typeof core.invoke !== "function") return null;
        return core.invoke(cmd, args);
      } catch (e) {
        return null;
      }
    }

    // Calls a command whose answer does not matter; a rejection must not surface as an
    // unhandled rejection in the page.
    function fire(cmd, args) {
      var p = invoke(cmd, args);
      try {
        if (p && typeof p.then === "function") p.then(null, function () {});
      } catch (e) {}
    }

    function isTrustedOrigin(origin) {
      if (typeof origin !== "string") return false;
      // An opaque origin ("null") names no one: two sandboxed documents both report it.
      if (origin !== "null") {
        var own;
        try {
          own = win.location.origin;
        } catch (e) {}
        if (origin === own) return true;
      }
      var host;
      try {
        host = new URLCtor(origin).hostname;
      } catch (e) {
        return false;
      }
      if (typeof host !== "string") return false;
      var suffix = "." + domain;
      return (
        host === domain ||
        host.slice(-suffix.length) === suffix ||
        host === "localhost" ||
        host === "127.0.0.1"
      );
    }

    function probeNativeTts() {
      if (nativeTtsProbed) return Promise.resolve(nativeTtsAvailable);
      nativeTtsProbed = true;
      var p = invoke("tts_available", {});
      if (!p || typeof p.then !== "function") {
        nativeTtsAvailable = false;
        return Promise.resolve(false);
      }
      return new Promise(function (resolve) {
        try {
          p.then(
            function (answer) {
              nativeTtsAvailable = !!answer;
              resolve(nativeTtsAvailable);
            },
            function () {
              nativeTtsAvailable = false;
              resolve(false);
            }
          );
        } catch (e) {
          nativeTtsAvailable = false;
          resolve(false);
        }
      });
    }

    // The first MAX_TEXT UTF-16 units, trimmed. A cut through a surrogate pair drops the
    // lone half: it is not valid text for the shell, which would refuse the whole call.
    function speechText(text) {
      if (typeof text !== "string") return "";
      var cut = text.slice(0, MAX_TEXT);
      var last = cut.charCodeAt(cut.length - 1);
      if (cut.length === MAX_TEXT && last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
      return cut.trim();
    }

    function speechRate(rate) {
      return typeof rate === "number" && rate > 0 && rate <= 2 ? rate : 1.0;
    }

    function onMessage(event) {
      try {
        var data = event && event.data;
        if (!data || typeof data.type !== "string" || data.type.indexOf(PREFIX) !== 0) return;
        if (!isTrustedOrigin(event.origin)) return;
        var type = data.type;
        if (type === "velun.tts.speak") {
          var text = speechText(data.text);
          if (!text) return;
          var args = {
            text: text,
            lang: typeof data.lang === "string" ? data.lang : "fa-IR",
            rate: speechRate(data.rate),
          };
          probeNativeTts().then(function (ok) {
            if (ok) fire("tts_speak", args);
          });
        } else if (type === "velun.tts.stop") {
          if (nativeTtsAvailable) fire("tts_stop", {});
        } else if (type === "velun.tts.ping") {
          var target = event.source || win;
          // Addressed to the sender's own origin only. An opaque origin never gets here, so
          // the pong is never sent to "*".
          var targetOrigin = event.origin;
          probeNativeTts().then(function (ok) {
            if (!ok) return;
            try {
              target.postMessage({ type: "velun.tts.pong" }, targetOrigin);
            } catch (e) {}
          });
        }
      } catch (e) {}
    }

    win.addEventListener("message", onMessage);
    return {
      isTrustedOrigin: isTrustedOrigin,
      probeNativeTts: probeNativeTts,
      onMessage: onMessage,
    };
  }

  // ---- 2. Scope guard -----------------------------------------------------------------------
  // Brings a panel window back to its start address when it lands on the platform's launcher,
  // or on another page of that origin straight from the launcher.

  var scopeGuard = (function () {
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

    return {
      KEEP_PARAMS: KEEP_PARAMS,
      isLauncherEntry: isLauncherEntry,
      scopeTarget: scopeTarget,
      runScopeGuard: runScopeGuard,
    };
  })();

  // ---- 3. Catalogue install bridge ----------------------------------------------------------
  // Its place: added together with the catalogue commands.

  // ---- Start --------------------------------------------------------------------------------

  if (root) {
    try {
      installSpeechBridge(root, PLATFORM_DOMAIN);
    } catch (e) {}
    try {
      scopeGuard.runScopeGuard(root, function () {
        return Date.now();
      });
    } catch (e) {}
  } else if (typeof module !== "undefined" && module && typeof module.exports === "object") {
    // Outside a browser only: the node tests load the sections' functions from here.
    module.exports = {
      PLATFORM_DOMAIN: PLATFORM_DOMAIN,
      installSpeechBridge: installSpeechBridge,
      KEEP_PARAMS: scopeGuard.KEEP_PARAMS,
      isLauncherEntry: scopeGuard.isLauncherEntry,
      scopeTarget: scopeGuard.scopeTarget,
      runScopeGuard: scopeGuard.runScopeGuard,
    };
  }
})(typeof window !== "undefined" ? window : null);
