// Runs the steps an end-to-end scenario hands out, one at a time, and reports each answer to
// the test platform. A page that loads this script drives itself under the name in its
// `driver` query key ("main" when there is none). Each step is {call, args}: a command through
// the page API, or {js}: a script expression whose value (awaited) is the answer.
(function () {
  "use strict";
  var name = new URLSearchParams(location.search).get("driver") || "main";

  function report(o) {
    return fetch("/__report", {method: "POST", body: JSON.stringify(o),
                               headers: {"Content-Type": "text/plain"}}).catch(function () {});
  }

  async function call(cmd, args) {
    try {
      return {ok: await window.__SHELL__.core.invoke(cmd, args === undefined ? {} : args)};
    } catch (e) {
      return {err: e};
    }
  }

  async function run(step) {
    if (step.call) return call(step.call, step.args);
    try {
      return {ok: await (0, eval)(step.js)};
    } catch (e) {
      return {err: String(e)};
    }
  }

  function sleep(ms) {
    return new Promise(function (r) { setTimeout(r, ms); });
  }

  async function loop() {
    await report({
      kind: "driver-ready", driver: name, href: location.href,
      globals: {
        panel: typeof window.__VL_PANEL_URL === "string" ? window.__VL_PANEL_URL : typeof window.__VL_PANEL_URL,
        boot: typeof window.__VL_BOOT_LANG === "string" ? window.__VL_BOOT_LANG : typeof window.__VL_BOOT_LANG,
        desktop: window.__VELUN_DESKTOP__ === true,
        api: typeof window.__SHELL__,
      },
    });
    for (var n = 1; ; ) {
      var step = null;
      try {
        var r = await fetch("/e2e/next/" + name + "?n=" + n, {cache: "no-store"});
        if (r.ok) step = await r.json();
      } catch (e) {}
      if (!step) {
        await sleep(100);
        continue;
      }
      await report({kind: "driver-step", driver: name, n: n, out: await run(step)});
      n++;
    }
  }

  loop();
})();
