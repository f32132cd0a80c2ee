// Runs in the bridge's own script world, in the main frame only. The shell's message handler
// exists only in this world, so a frame (which gets no copy of this script) can never reach it;
// the page's API reaches it through these two window events.
(function () {
  "use strict";
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.__shell_ipc;
  if (!handler) return;
  // Event details cross between script worlds as structured clones of plain objects.
  window.addEventListener("__shell_ipc_request", function (e) {
    var m = e.detail;
    if (!m || typeof m !== "object") return;
    // The calling document's own origin and address, read here where the page cannot change
    // them: "null" for an opaque origin (a sandboxed document), which is never granted, and the
    // address as the document has it (a blob: or about: document is no grant's page).
    var msg = { cmd: String(m.cmd), key: String(m.key), origin: String(self.origin),
                url: String(document.URL), call: String(m.call || ""), resend: m.resend ? "1" : "" };
    if (typeof m.bytes === "string") msg.bytes = m.bytes;
    else msg.args = typeof m.args === "string" ? m.args : "{}";
    var id = m.id;
    handler.postMessage(msg).then(function (reply) {
      window.dispatchEvent(new CustomEvent("__shell_ipc_reply", { detail: { id: id, reply: String(reply) } }));
    });
  });
})();
