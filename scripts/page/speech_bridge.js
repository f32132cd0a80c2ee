// Speech bridge of the injected page script. Panels ask their parent window for native speech
// with postMessage; in a top-level window that parent is the window itself, so the bridge
// answers the messages it receives there.
(function (root) {
  "use strict";

  // Filled in at build time from the same setting as the access-control tables.
  var PLATFORM_DOMAIN = "@VELUN_PLATFORM_DOMAIN@";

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

  if (root) {
    try {
      installSpeechBridge(root, PLATFORM_DOMAIN);
    } catch (e) {}
  } else if (typeof module !== "undefined" && module && typeof module.exports === "object") {
    // Outside a browser only: the node tests load the section's functions from here.
    module.exports.speechBridge = {
      PLATFORM_DOMAIN: PLATFORM_DOMAIN,
      installSpeechBridge: installSpeechBridge,
    };
  }
})(typeof window !== "undefined" ? window : null);
