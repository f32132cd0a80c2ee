// The page side of the command bridge. Injected into the main frame of every window before any
// other script; frames get nothing and reach the shell only through their top window.
(function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__SHELL__")) return;

  var KEY = "@SHELL_INVOKE_KEY@";
  var nextCall = 1;
  var nextHandler = 1;
  var handlers = new Map();
  var schemeUsable = true;

  function isBytes(v) {
    return v instanceof ArrayBuffer || ArrayBuffer.isView(v);
  }

  function toBase64(v) {
    var u8 = v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    var s = "";
    for (var i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    return btoa(s);
  }

  // The message fallback goes through the bridge's own script world (see the forwarder), which
  // answers with an event carrying the call's id.
  var waiting = new Map();
  var nextMessage = 1;
  window.addEventListener("__shell_ipc_reply", function (e) {
    var m = e.detail;
    if (!m || typeof m !== "object") return;
    var done = waiting.get(m.id);
    if (!done) return;
    waiting.delete(m.id);
    var r = JSON.parse(m.reply);
    if (r.ok) done.resolve(r);
    else done.reject(r);
  });

  // Settles with the shell's reply object {ok, value, received}.
  function viaMessage(cmd, args, call, resend) {
    var id = nextMessage++;
    var msg = { id: id, cmd: String(cmd), key: KEY, call: String(call), resend: !!resend };
    if (isBytes(args)) msg.bytes = toBase64(args);
    else msg.args = JSON.stringify(args === undefined ? {} : args);
    return new Promise(function (resolve, reject) {
      waiting.set(id, { resolve: resolve, reject: reject });
      window.dispatchEvent(new CustomEvent("__shell_ipc_request", { detail: msg }));
    });
  }

  var HEADERS_JSON = { "Content-Type": "application/json", "Shell-Invoke-Key": KEY, "Shell-Call-Id": "" };
  var HEADERS_BYTES = { "Content-Type": "application/octet-stream", "Shell-Invoke-Key": KEY, "Shell-Call-Id": "" };

  function viaScheme(cmd, args, call) {
    var bytes = isBytes(args);
    var headers = bytes ? HEADERS_BYTES : HEADERS_JSON;
    headers["Shell-Call-Id"] = String(call);
    return fetch("ipc://localhost/" + encodeURIComponent(String(cmd)), {
      method: "POST",
      body: bytes ? args : JSON.stringify(args === undefined ? {} : args),
      headers: headers
    });
  }

  function settle(r) {
    return r.value;
  }

  function failed(r) {
    throw r.value;
  }

  function invoke(cmd, args) {
    var call = nextCall++;
    if (!schemeUsable) return viaMessage(cmd, args, call, false).then(settle, failed);
    return viaScheme(cmd, args, call).then(
      function (response) {
        return response.text().then(function (text) {
          var value = text.length ? JSON.parse(text) : null;
          if (response.ok) return value;
          throw value;
        });
      },
      function () {
        // Either the scheme is blocked here (a content security policy, for one) and the
        // request never left, or its transport was cut after the shell had it (window.stop(),
        // a download link). The shell knows which: it runs a resend only in the first case.
        return viaMessage(cmd, args, call, true).then(function (r) {
          schemeUsable = false;
          return r.value;
        }, function (r) {
          if (!r.received) schemeUsable = false;
          throw r.value;
        });
      }
    );
  }

  function listen(event, handler) {
    var id = nextHandler++;
    handlers.set(id, handler);
    return invoke("event.listen", { event: event, handler: id }).then(function () {
      return function () {
        return unlisten(event, id);
      };
    }, function (e) {
      handlers.delete(id);
      throw e;
    });
  }

  function unlisten(event, id) {
    handlers.delete(id);
    return invoke("event.unlisten", { event: event, eventId: id });
  }

  function emit(event, payload) {
    return invoke("event.emit", { event: event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke("event.emit_to", { target: target, event: event, payload: payload === undefined ? null : payload });
  }

  // Called by the shell to deliver an event to the handlers this page registered. The message
  // is JSON text: parsed, a key such as "__proto__" stays an own key of the payload.
  function dispatch(text) {
    var message = typeof text === "string" ? JSON.parse(text) : text;
    var ids = message.handlers || [];
    for (var i = 0; i < ids.length; i++) {
      var h = handlers.get(ids[i]);
      if (typeof h !== "function") continue;
      try {
        h({ event: message.event, id: ids[i], payload: message.payload });
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    }
  }

  var api = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo })
  });
  var internals = Object.freeze({ invoke: invoke, dispatch: dispatch });
  Object.defineProperty(window, "__SHELL__", { value: api, enumerable: false, configurable: false, writable: false });
  Object.defineProperty(window, "__SHELL_INTERNALS__", { value: internals, enumerable: false, configurable: false, writable: false });
})();
