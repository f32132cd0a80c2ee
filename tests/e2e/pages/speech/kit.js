// Helpers for the speech test pages, on every host of the test platform.
// The speech bridge answers in the top window of the shell; these pages talk to it with
// postMessage, as the platform's panels do, and tell the test what they saw.
var kit = (function () {
  "use strict";

  // Every pong that reached this window, in arrival order.
  var pongs = [];
  // Ids of the flush messages that came back (see flush()).
  var flushed = {};

  window.addEventListener("message", function (e) {
    var d = e.data;
    if (!d || typeof d.type !== "string") return;
    if (d.type === "velun.tts.pong") {
      pongs.push({ origin: e.origin, data: d, from_parent: e.source === window.parent });
    } else if (d.type === "e2e.flush") {
      // Echoed back to whoever asked; the bridge ignores this type (not under its prefix).
      try {
        (e.source || window).postMessage({ type: "e2e.flushed", id: d.id }, "*");
      } catch (err) {}
    } else if (d.type === "e2e.flushed") {
      flushed[d.id] = true;
    }
  });

  function report(o) {
    return fetch("/__report", {
      method: "POST",
      body: JSON.stringify(o),
      headers: { "Content-Type": "text/plain" },
    });
  }

  function sleep(ms) {
    return new Promise(function (r) {
      setTimeout(r, ms);
    });
  }

  // Waits until pred() holds or ms have passed; says whether it held.
  async function until(pred, ms) {
    var end = Date.now() + ms;
    while (!pred()) {
      if (Date.now() > end) return false;
      await sleep(20);
    }
    return true;
  }

  // Reports that the page reached `name`, then waits until the test lets it go on by
  // installing /__e2e/go/<name>. The test checks the stand-in's records in between.
  async function step(name, extra) {
    await report(Object.assign({ kind: "step", name: name, origin: location.origin }, extra || {}));
    for (;;) {
      try {
        var r = await fetch("/__e2e/go/" + name, { cache: "no-store" });
        if (r.ok) return;
      } catch (e) {}
      await sleep(50);
    }
  }

  var nextFlush = 1;
  // Posts a flush to `target` (default: the parent, which is this window itself at the top)
  // and waits for its echo. Messages from one window to another arrive in order, so when the
  // echo is here, the bridge has handled every message posted before the flush, and any pong
  // it posted synchronously for them has been delivered.
  async function flush(target) {
    var id = nextFlush++;
    (target || window.parent).postMessage({ type: "e2e.flush", id: id }, "*");
    return until(function () {
      return flushed[id] === true;
    }, 20000);
  }

  // A command called directly, not through the bridge: {ok: answer} or {err: text}, or
  // "pending" when it does not settle within ms.
  function call(name, args, ms) {
    var p;
    try {
      p = window.__SHELL__.core.invoke(name, args === undefined ? {} : args).then(
        function (v) {
          return { ok: v };
        },
        function (e) {
          return { err: e };
        }
      );
    } catch (e) {
      return Promise.resolve({ err: "no invoke: " + e });
    }
    return Promise.race([p, sleep(ms || 10000).then(function () { return "pending"; })]);
  }

  function tts(type, fields, target) {
    (target || window.parent).postMessage(Object.assign({ type: "velun.tts." + type }, fields || {}), "*");
  }

  function globals() {
    var w = window;
    return {
      desktop: w.__VELUN_DESKTOP__ === undefined ? "undefined" : w.__VELUN_DESKTOP__,
      bridge_installed: w.__VELUN_DESKTOP_BRIDGE_INSTALLED__ === undefined ? "undefined" : w.__VELUN_DESKTOP_BRIDGE_INSTALLED__,
      scope_guard: w.__VL_SCOPE_GUARD__ === undefined ? "undefined" : w.__VL_SCOPE_GUARD__,
      scope_target: typeof w.__vlScopeTarget,
      panel: w.__VL_PANEL_URL === undefined ? "undefined" : w.__VL_PANEL_URL,
      boot: w.__VL_BOOT_LANG === undefined ? "undefined" : w.__VL_BOOT_LANG,
      shell: typeof w.__SHELL__,
    };
  }

  // Runs the page's steps; a failure reaches the test as a report instead of a silent hang.
  function main(fn) {
    fn().catch(function (e) {
      report({ kind: "page-error", where: location.href, error: String((e && e.stack) || e) });
    });
  }

  return {
    pongs: pongs,
    report: report,
    sleep: sleep,
    until: until,
    step: step,
    flush: flush,
    call: call,
    tts: tts,
    globals: globals,
    main: main,
  };
})();
