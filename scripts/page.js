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
  // The catalogue page asks an install bridge for downloads and launches with postMessage to its
  // own window. The page fetches the installer itself (with its cookies) and streams the bytes
  // to the shell in base64 chunks; the shell stores, installs, lists and starts programs.

  var catalogueBridge = (function () {
    var CATALOGUE_PATH = "/app/sudrim-desktop";
    var PROGRESS_MS = 500;
    var CHUNK_BYTES = 2 << 20;
    var SLICE_BYTES = 0x8000;
    var SIZE_SLACK = 4096;

    function isCataloguePath(path) {
      return path === CATALOGUE_PATH || (typeof path === "string" && path.indexOf(CATALOGUE_PATH + "/") === 0);
    }

    function escapeRegExp(text) {
      return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    }

    // https, then any labels of letters, digits and "-" each ending in ".", then the platform
    // domain and "/": no port, no user information, no look-alike host.
    function velunAddressPattern(domain) {
      return new RegExp("^https://(?:[a-z0-9-]+\\.)*" + escapeRegExp(domain) + "/", "i");
    }

    // The last path segment of the address (query cut, fragment kept), or the key with ".exe"
    // when the address ends in "/"; percent-decoded. Throws a URIError on a malformed sequence.
    function downloadFileName(url, key) {
      var beforeQuery = url.split("?")[0];
      var name = beforeQuery.slice(beforeQuery.lastIndexOf("/") + 1);
      if (name === "") name = String(key) + ".exe";
      return decodeURIComponent(name);
    }

    // Standard base64 with padding. The bytes become text a slice at a time (an argument list
    // has a size limit) and the whole text is encoded at once.
    function b64(bytes, btoaFn) {
      var text = "";
      for (var i = 0; i < bytes.length; i += SLICE_BYTES) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE_BYTES));
      }
      return btoaFn(text);
    }

    function joinPieces(pieces, length) {
      if (pieces.length === 1) return pieces[0];
      var out = new Uint8Array(length);
      var at = 0;
      for (var i = 0; i < pieces.length; i++) {
        out.set(pieces[i], at);
        at += pieces[i].length;
      }
      return out;
    }

    // A rejection of a command is its text; anything else thrown is reported by its message.
    function reasonOf(e) {
      if (typeof e === "string") return e;
      if (e && typeof e.message === "string") return e.message;
      return String(e);
    }

    function installCatalogueBridge(win, domain, clock) {
      var path;
      try {
        path = win.location.pathname;
      } catch (e) {
        return null;
      }
      if (!isCataloguePath(path)) return null;
      if (!win.__SHELL__ && !win.__SHELL_INTERNALS__) return null;

      // Taken once: a page script that replaces these later changes nothing.
      var origin = win.location.origin;
      var fetchFn = win.fetch;
      var btoaFn = win.btoa;
      var Abort = win.AbortController;
      var addressPattern = velunAddressPattern(domain);
      var jobs = new Map();

      function inv(cmd, args) {
        var payload = args === undefined ? {} : args;
        try {
          var shell = win.__SHELL__;
          if (shell && shell.core && typeof shell.core.invoke === "function") {
            return Promise.resolve(shell.core.invoke(cmd, payload));
          }
          var internals = win.__SHELL_INTERNALS__;
          if (internals && typeof internals.invoke === "function") {
            return Promise.resolve(internals.invoke(cmd, payload));
          }
        } catch (e) {
          return Promise.reject(e);
        }
        return Promise.reject(new Error("no shell"));
      }

      function reply(m) {
        var out = { velunSudrimReply: 1 };
        for (var k in m) out[k] = m[k];
        try {
          win.postMessage(out, origin);
        } catch (e) {}
      }

      function state(key, name, extra) {
        var m = { op: "state", key: key, state: name };
        if (extra) for (var k in extra) m[k] = extra[k];
        reply(m);
      }

      function dropJob(key, record) {
        if (jobs.get(key) === record) jobs.delete(key);
      }

      async function install(m) {
        var key = m.key;
        var url = typeof m.url === "string" ? m.url : "";
        if (!addressPattern.test(url)) {
          state(key, "failed", { reason: "not a Velun address" });
          return;
        }
        var record = { cancelled: false, ac: null };
        try {
          if (typeof Abort === "function") record.ac = new Abort();
        } catch (e) {}
        jobs.set(key, record);

        var filename;
        try {
          filename = downloadFileName(url, key);
        } catch (e) {
          // Nothing has reached the shell yet, so there is no download of this job to discard.
          dropJob(key, record);
          state(key, "failed", { reason: "bad file name" });
          return;
        }
        var size = typeof m.size === "number" && m.size === m.size ? m.size : 0;
        var kind = m.kind === undefined || m.kind === null || m.kind === "" ? null : m.kind;

        state(key, "downloading");
        var received = 0;
        try {
          var init = { credentials: "include" };
          if (record.ac) init.signal = record.ac.signal;
          var response = await fetchFn.call(win, url, init);
          if (!(response.status >= 200 && response.status <= 299) || !response.body) {
            throw new Error("download " + response.status);
          }
          var expected = Number(response.headers.get("content-length"));
          if (!expected) expected = size;
          var last = clock();
          var lastReceived = 0;

          await inv("velun_sudrim_begin", { filename: filename, total: expected ? expected : null });

          var reader = response.body.getReader();
          var pieces = [];
          var buffered = 0;
          // Whole 2 MiB chunks while the buffer holds that much, what is left at the end. One
          // read can bring many MiB at once, and a chunk of it all could pass the bridge's limit
          // on a request's size.
          var sendBuffer = async function (all) {
            if (buffered === 0 || (!all && buffered < CHUNK_BYTES)) return;
            var joined = joinPieces(pieces, buffered);
            var at = 0;
            while (joined.length - at >= CHUNK_BYTES || (all && at < joined.length)) {
              var end = Math.min(at + CHUNK_BYTES, joined.length);
              var data = b64(joined.subarray(at, end), btoaFn);
              at = end;
              pieces = at < joined.length ? [joined.subarray(at)] : [];
              buffered = joined.length - at;
              await inv("velun_sudrim_chunk", { data: data });
            }
          };
          for (;;) {
            var read = await reader.read();
            if (record.cancelled) throw new Error("cancelled");
            if (read.done) break;
            var piece = read.value;
            pieces.push(piece);
            buffered += piece.length;
            received += piece.length;
            var now = clock();
            if (now - last >= PROGRESS_MS) {
              var rate = ((received - lastReceived) * 1000) / (now - last);
              reply({ op: "progress", key: key, received: received, total: expected, rate: rate });
              last = now;
              lastReceived = received;
            }
            await sendBuffer(false);
          }
          await sendBuffer(true);

          reply({ op: "progress", key: key, received: received, total: expected ? expected : received, rate: 0 });
          state(key, "verifying");
          if (size !== 0 && Math.abs(received - size) > SIZE_SLACK) {
            throw new Error("size differs from the catalogue");
          }
          state(key, "installing");
          var answer = await inv("velun_sudrim_install", { kind: kind });
        } catch (e) {
          var cancelled = record.cancelled;
          dropJob(key, record);
          inv("velun_sudrim_cancel").then(null, function () {});
          state(key, cancelled ? "cancelled" : "failed", { reason: reasonOf(e) });
          return;
        }
        dropJob(key, record);
        if (answer && answer.exit === 0) {
          state(key, "installed", { path: typeof answer.path === "string" ? answer.path : "" });
        } else {
          var code = answer && answer.exit !== undefined && answer.exit !== null ? answer.exit : "?";
          state(key, "failed", { reason: "installer exit " + code });
        }
      }

      function onMessage(event) {
        try {
          if (!event || event.source !== win) return;
          var m = event.data;
          if (!m || m.velunSudrim !== 1) return;
          var op = m.op;
          if (op === "hello") {
            reply({ op: "hello", ok: true });
          } else if (op === "installed") {
            var id = m.id;
            inv("velun_sudrim_installed").then(
              function (apps) {
                reply({ op: "installed", id: id, apps: apps ? apps : [] });
              },
              function () {
                reply({ op: "installed", id: id, apps: [] });
              }
            );
          } else if (op === "launch") {
            var launchId = m.id;
            var target = m.path === undefined || m.path === null || m.path === "" ? "" : String(m.path);
            inv("velun_sudrim_launch", { path: target }).then(
              function () {
                reply({ op: "launched", id: launchId });
              },
              function (e) {
                reply({ op: "launched", id: launchId, error: reasonOf(e) });
              }
            );
          } else if (op === "cancel") {
            var record = jobs.get(m.key);
            if (!record) return;
            record.cancelled = true;
            try {
              if (record.ac) record.ac.abort();
            } catch (e) {}
          } else if (op === "install") {
            install(m).then(null, function () {});
          }
        } catch (e) {}
      }

      win.addEventListener("message", onMessage);
      reply({ op: "hello", ok: true });
      return { onMessage: onMessage, jobs: jobs };
    }

    return {
      isCataloguePath: isCataloguePath,
      velunAddressPattern: velunAddressPattern,
      downloadFileName: downloadFileName,
      b64: b64,
      installCatalogueBridge: installCatalogueBridge,
    };
  })();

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
    try {
      var perf = root.performance;
      catalogueBridge.installCatalogueBridge(root, PLATFORM_DOMAIN, function () {
        return perf && typeof perf.now === "function" ? perf.now() : Date.now();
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
      isCataloguePath: catalogueBridge.isCataloguePath,
      velunAddressPattern: catalogueBridge.velunAddressPattern,
      downloadFileName: catalogueBridge.downloadFileName,
      b64: catalogueBridge.b64,
      installCatalogueBridge: catalogueBridge.installCatalogueBridge,
    };
  }
})(typeof window !== "undefined" ? window : null);
