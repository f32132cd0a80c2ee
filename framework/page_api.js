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
    if (r.ok) done.resolve(r.value);
    else done.reject(r.value);
  });

  function viaMessage(cmd, args) {
    var id = nextMessage++;
    var msg = { id: id, cmd: String(cmd), key: KEY };
    if (isBytes(args)) msg.bytes = toBase64(args);
    else msg.args = JSON.stringify(args === undefined ? {} : args);
    return new Promise(function (resolve, reject) {
      waiting.set(id, { resolve: resolve, reject: reject });
      window.dispatchEvent(new CustomEvent("__shell_ipc_request", { detail: msg }));
    });
  }

  function viaScheme(cmd, args) {
    var bytes = isBytes(args);
    return fetch("ipc://localhost/" + encodeURIComponent(String(cmd)), {
      method: "POST",
      body: bytes ? args : JSON.stringify(args === undefined ? {} : args),
      headers: {
        "Content-Type": bytes ? "application/octet-stream" : "application/json",
        "Shell-Invoke-Key": KEY,
        "Shell-Call-Id": String(nextCall++)
      }
    });
  }

  function invoke(cmd, args) {
    if (!schemeUsable) return viaMessage(cmd, args);
    return viaScheme(cmd, args).then(
      function (response) {
        return response.text().then(function (text) {
          var value = text.length ? JSON.parse(text) : null;
          if (response.ok) return value;
          throw value;
        });
      },
      function () {
        // The scheme is blocked here (a content security policy, for one): the request never
        // reached the shell, so sending it the other way cannot run it twice.
        schemeUsable = false;
        return viaMessage(cmd, args);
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

  // Called by the shell to deliver an event to the handlers this page registered.
  function dispatch(message) {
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
