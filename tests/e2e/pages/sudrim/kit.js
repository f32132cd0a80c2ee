// Helpers for the catalogue test pages (served at /app/sudrim-desktop). The page talks to the
// shell's catalogue install bridge with postMessage to its own window, as the platform's
// catalogue does, and tells the test what came back.
var sudrim = (function () {
  "use strict";

  // Every reply of the bridge, in arrival order, with its keys in the order they came.
  var replies = [];
  var nextId = 1;

  window.addEventListener("message", function (e) {
    var d = e.data;
    if (!d || d.velunSudrimReply !== 1) return;
    replies.push({ data: d, keys: Object.keys(d), origin: e.origin, own: e.source === window });
  });

  function report(o) {
    return fetch("/__report", { method: "POST", body: JSON.stringify(o), headers: { "Content-Type": "text/plain" } });
  }

  function sleep(ms) {
    return new Promise(function (r) {
      setTimeout(r, ms);
    });
  }

  async function until(pred, ms) {
    var end = Date.now() + ms;
    while (!pred()) {
      if (Date.now() > end) return false;
      await sleep(20);
    }
    return true;
  }

  function post(m) {
    window.postMessage(Object.assign({ velunSudrim: 1 }, m), location.origin);
  }

  function ofKey(key) {
    return replies.filter(function (r) {
      return r.data.key === key;
    });
  }

  function finished(key) {
    return ofKey(key).some(function (r) {
      return r.data.op === "state" && ["installed", "failed", "cancelled"].indexOf(r.data.state) >= 0;
    });
  }

  // Starts an install job and waits for its final state; the replies of that key.
  async function install(key, fields, ms) {
    post(Object.assign({ op: "install", key: key }, fields));
    await until(function () {
      return finished(key);
    }, ms || 60000);
    return ofKey(key);
  }

  // A request answered by one reply carrying its id (installed, launch).
  async function ask(op, fields, ms) {
    var id = "q" + nextId++;
    post(Object.assign({ op: op, id: id }, fields || {}));
    await until(function () {
      return replies.some(function (r) {
        return r.data.id === id;
      });
    }, ms || 20000);
    var r = replies.filter(function (x) {
      return x.data.id === id;
    })[0];
    return r || null;
  }

  async function call(name, args) {
    try {
      return { ok: await window.__SHELL__.core.invoke(name, args === undefined ? {} : args) };
    } catch (e) {
      return { err: e };
    }
  }

  // Runs the page's steps and reports any error, so a broken page fails fast and clearly.
  function main(fn) {
    fn().then(null, function (e) {
      report({ kind: "page-error", error: String(e) + (e && e.stack ? "\n" + e.stack : "") });
    });
  }

  return {
    replies: replies,
    report: report,
    sleep: sleep,
    until: until,
    post: post,
    ofKey: ofKey,
    finished: finished,
    install: install,
    ask: ask,
    call: call,
    main: main,
  };
})();
