// Catalogue install bridge of the injected page script. The catalogue page asks an install
// bridge for downloads and launches with postMessage to its own window. The page fetches the
// installer itself (with its cookies) and streams the bytes to the shell in base64 chunks; the
// shell stores, installs, lists and starts programs.
(function (root) {
  "use strict";

  // Filled in at build time from the same setting as the access-control tables.
  var PLATFORM_DOMAIN = "@VELUN_PLATFORM_DOMAIN@";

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

  if (root) {
    try {
      var perf = root.performance;
      installCatalogueBridge(root, PLATFORM_DOMAIN, function () {
        return perf && typeof perf.now === "function" ? perf.now() : Date.now();
      });
    } catch (e) {}
  } else if (typeof module !== "undefined" && module && typeof module.exports === "object") {
    // Outside a browser only: the node tests load the section's functions from here.
    module.exports.catalogueBridge = {
      PLATFORM_DOMAIN: PLATFORM_DOMAIN,
      isCataloguePath: isCataloguePath,
      velunAddressPattern: velunAddressPattern,
      downloadFileName: downloadFileName,
      b64: b64,
      installCatalogueBridge: installCatalogueBridge,
    };
  }
})(typeof window !== "undefined" ? window : null);
