import test from "node:test";
import assert from "node:assert/strict";
import { loadSection, settle } from "./load_page_script.mjs";

const { installSpeechBridge, PLATFORM_DOMAIN } = loadSection("speech_bridge").speechBridge;

const OWN = "https://www.velun.ir";

// A promise with its settling functions, for answers that a test releases by hand.
function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A window of the page with the framework's page object. `answer(cmd, args)` gives what the
// shell's invoke returns; every call is recorded.
function fakeWindow({ origin = OWN, answer = () => Promise.resolve(true) } = {}) {
  const listeners = [];
  const win = {
    URL,
    calls: [],
    posted: [],
    location: { origin, href: origin + "/app/calendar" },
    addEventListener(type, fn) {
      if (type === "message") listeners.push(fn);
    },
    postMessage(message, targetOrigin) {
      win.posted.push({ message, targetOrigin });
    },
    __SHELL__: {
      core: {
        invoke(cmd, args) {
          win.calls.push([cmd, args]);
          return answer(cmd, args);
        },
      },
    },
    listeners,
    send(data, { origin: from = OWN, source = win } = {}) {
      for (const fn of listeners) fn({ data, origin: from, source });
    },
  };
  return win;
}

function bridge(options) {
  const win = fakeWindow(options);
  const api = installSpeechBridge(win, PLATFORM_DOMAIN);
  return { win, api };
}

test("installs once per document and calls nothing at install", () => {
  const win = fakeWindow();
  assert.notEqual(installSpeechBridge(win, PLATFORM_DOMAIN), null);
  assert.equal(installSpeechBridge(win, PLATFORM_DOMAIN), null);
  assert.equal(win.listeners.length, 1);
  assert.equal(win.__VELUN_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(win.__VELUN_DESKTOP__, true);
  assert.deepEqual(win.calls, []);
});

test("isTrustedOrigin: the document's own origin and the platform's hosts", () => {
  const { api } = bridge({ origin: "https://own.example" });
  const cases = [
    ["https://own.example", true], // the document's own origin
    ["https://own.example:8443", false],
    ["https://velun.ir", true],
    ["https://www.velun.ir", true],
    ["https://a.b.c.velun.ir", true],
    ["http://games.velun.ir:8080", true], // scheme and port are not looked at
    ["wss://velun.ir", true],
    ["https://VELUN.IR", true], // the parser lowers the host
    ["http://localhost:3000", true],
    ["https://127.0.0.1:8443", true],
    ["https://velun.ir.evil.example", false],
    ["https://evilvelun.ir", false],
    ["https://velun.ir.", false], // the parser keeps the closing dot of the host
    ["http://127.0.0.2", false],
    ["http://[::1]", false],
    ["https://evil.example", false],
    ["null", false],
    ["", false],
    ["velun.ir", false], // not an address
    [undefined, false],
  ];
  for (const [origin, trusted] of cases) {
    assert.equal(api.isTrustedOrigin(origin), trusted, String(origin));
  }
});

test("isTrustedOrigin: an opaque document origin does not trust other opaque origins", () => {
  const { api } = bridge({ origin: "null" });
  assert.equal(api.isTrustedOrigin("null"), false);
});

test("speak passes text, lang and rate by the field rules", async () => {
  const long = "a".repeat(500);
  const emojiAtTheCut = "a".repeat(399) + "\u{1F600}" + "b";
  // [what, message fields, the tts_speak arguments or null when nothing is called]
  const cases = [
    ["plain", { text: "salam", lang: "fa-IR", rate: 1.5 }, { text: "salam", lang: "fa-IR", rate: 1.5 }],
    ["first 400 units", { text: long }, { text: "a".repeat(400), lang: "fa-IR", rate: 1 }],
    ["leading blanks count towards 400", { text: "  " + "b".repeat(498) },
      { text: "b".repeat(398), lang: "fa-IR", rate: 1 }],
    ["trimmed at both ends", { text: "\n\t hi \u00a0" }, { text: "hi", lang: "fa-IR", rate: 1 }],
    ["a pair cut in two loses its half", { text: emojiAtTheCut },
      { text: "a".repeat(399), lang: "fa-IR", rate: 1 }],
    ["text blank", { text: " \n\t\u3000 " }, null],
    ["text empty", { text: "" }, null],
    ["text missing", {}, null],
    ["text not a string", { text: 42 }, null],
    ["lang empty stays empty", { text: "x", lang: "" }, { text: "x", lang: "", rate: 1 }],
    ["lang null", { text: "x", lang: null }, { text: "x", lang: "fa-IR", rate: 1 }],
    ["lang a number", { text: "x", lang: 7 }, { text: "x", lang: "fa-IR", rate: 1 }],
    ["rate 2 kept", { text: "x", rate: 2 }, { text: "x", lang: "fa-IR", rate: 2 }],
    ["rate 0.05 kept", { text: "x", rate: 0.05 }, { text: "x", lang: "fa-IR", rate: 0.05 }],
    ["rate 0", { text: "x", rate: 0 }, { text: "x", lang: "fa-IR", rate: 1 }],
    ["rate -1", { text: "x", rate: -1 }, { text: "x", lang: "fa-IR", rate: 1 }],
    ["rate 2.5", { text: "x", rate: 2.5 }, { text: "x", lang: "fa-IR", rate: 1 }],
    ["rate a string", { text: "x", rate: "1.5" }, { text: "x", lang: "fa-IR", rate: 1 }],
    ["rate NaN", { text: "x", rate: NaN }, { text: "x", lang: "fa-IR", rate: 1 }],
    ["rate Infinity", { text: "x", rate: Infinity }, { text: "x", lang: "fa-IR", rate: 1 }],
    ["rate null", { text: "x", rate: null }, { text: "x", lang: "fa-IR", rate: 1 }],
  ];
  for (const [what, fields, expected] of cases) {
    const { win } = bridge();
    win.send({ type: "velun.tts.speak", ...fields });
    await settle();
    const want = expected ? [["tts_available", {}], ["tts_speak", expected]] : [];
    assert.deepEqual(win.calls, want, what);
  }
});

test("a text starting with a hyphen is passed on like any other", async () => {
  const { win } = bridge();
  win.send({ type: "velun.tts.speak", text: "-C --help" });
  await settle();
  assert.deepEqual(win.calls.at(-1), ["tts_speak", { text: "-C --help", lang: "fa-IR", rate: 1 }]);
});

test("speak and ping do nothing when native speech is missing", async () => {
  for (const answer of [
    () => Promise.resolve(false),
    () => Promise.reject("Command tts_available not allowed"),
    () => undefined,
    () => ({}), // not a promise
    () => {
      throw new Error("bridge gone");
    },
  ]) {
    const { win } = bridge({ answer });
    win.send({ type: "velun.tts.ping" });
    win.send({ type: "velun.tts.speak", text: "hi" });
    await settle();
    win.send({ type: "velun.tts.ping" });
    await settle();
    assert.deepEqual(win.calls, [["tts_available", {}]], "probed once, even after a failure");
    assert.deepEqual(win.posted, []);
  }
});

test("a document without the framework's page object never pongs and never speaks", async () => {
  for (const strip of [(w) => delete w.__SHELL__, (w) => delete w.__SHELL__.core,
    (w) => (w.__SHELL__.core.invoke = "not a function")]) {
    const { win } = bridge();
    strip(win);
    win.send({ type: "velun.tts.ping" });
    win.send({ type: "velun.tts.speak", text: "hi" });
    await settle();
    assert.deepEqual(win.posted, []);
    assert.deepEqual(win.calls, []);
  }
});

test("two pings together: the first waits for the probe, the second finds it unanswered", async () => {
  const probe = deferred();
  const { win } = bridge({ answer: (cmd) => (cmd === "tts_available" ? probe.promise : undefined) });
  win.send({ type: "velun.tts.ping" });
  win.send({ type: "velun.tts.ping" });
  await settle();
  assert.deepEqual(win.posted, []);
  probe.resolve(1); // any truthy answer
  await settle();
  assert.deepEqual(win.posted, [{ message: { type: "velun.tts.pong" }, targetOrigin: OWN }]);
  assert.equal(win.calls.length, 1);
});

test("a frame on a subdomain gets the pong in its own window, addressed to its origin", async () => {
  const { win } = bridge();
  const frame = { posted: [], postMessage(m, o) { this.posted.push({ message: m, targetOrigin: o }); } };
  win.send({ type: "velun.tts.ping" }, { origin: "https://games.velun.ir", source: frame });
  await settle();
  assert.deepEqual(frame.posted, [{ message: { type: "velun.tts.pong" }, targetOrigin: "https://games.velun.ir" }]);
  assert.deepEqual(win.posted, []);
});

test("a ping without a source is answered to the bridge's own window", async () => {
  const { win } = bridge();
  win.send({ type: "velun.tts.ping" }, { source: null });
  await settle();
  assert.deepEqual(win.posted, [{ message: { type: "velun.tts.pong" }, targetOrigin: OWN }]);
});

test("a failing pong post is ignored", async () => {
  const { win } = bridge();
  const frame = { postMessage() { throw new Error("detached"); } };
  win.send({ type: "velun.tts.ping" }, { origin: "https://x.velun.ir", source: frame });
  await settle();
  win.send({ type: "velun.tts.speak", text: "still here" });
  await settle();
  assert.deepEqual(win.calls.at(-1)[0], "tts_speak");
});

test("messages from foreign origins reach no command, not even the probe", async () => {
  const { win } = bridge();
  const frame = { posted: [], postMessage(m) { this.posted.push(m); } };
  for (const origin of ["https://evil.example", "null", "https://velun.ir.evil.example"]) {
    for (const type of ["velun.tts.ping", "velun.tts.speak", "velun.tts.stop"]) {
      win.send({ type, text: "hi" }, { origin, source: frame });
    }
  }
  await settle();
  assert.deepEqual(win.calls, []);
  assert.deepEqual(frame.posted, []);
});

test("stop calls tts_stop only once the probe has answered true, and never probes", async () => {
  const probe = deferred();
  const { win } = bridge({ answer: (cmd) => (cmd === "tts_available" ? probe.promise : Promise.resolve(null)) });
  win.send({ type: "velun.tts.stop" });
  await settle();
  assert.deepEqual(win.calls, [], "a stop never starts the probe");

  win.send({ type: "velun.tts.ping" });
  win.send({ type: "velun.tts.stop" }); // the probe is still outstanding
  await settle();
  assert.deepEqual(win.calls, [["tts_available", {}]]);

  probe.resolve(true);
  await settle();
  win.send({ type: "velun.tts.stop" });
  await settle();
  assert.deepEqual(win.calls, [["tts_available", {}], ["tts_stop", {}]]);
});

test("other messages are ignored and nothing thrown reaches the page", async () => {
  const { win } = bridge();
  const hostile = {};
  Object.defineProperty(hostile, "type", { get() { throw new Error("boom"); } });
  const messages = [null, undefined, false, 0, "velun.tts.ping", { type: 5 }, { type: "other.ping" },
    { type: "velun.tts.pong" }, { type: "velun.tts.unknown" }, { type: "VELUN.TTS.PING" }, hostile];
  for (const data of messages) assert.doesNotThrow(() => win.send(data), String(data));
  assert.doesNotThrow(() => win.listeners[0](undefined));
  await settle();
  assert.deepEqual(win.calls, []);
  assert.deepEqual(win.posted, []);
});

test("rejections of tts_speak and tts_stop are swallowed", async () => {
  const unhandled = [];
  const onUnhandled = (reason) => unhandled.push(reason);
  process.on("unhandledRejection", onUnhandled);
  try {
    const { win } = bridge({
      answer: (cmd) => (cmd === "tts_available" ? Promise.resolve(true) : Promise.reject("no tts backend")),
    });
    win.send({ type: "velun.tts.speak", text: "hi" });
    await settle();
    win.send({ type: "velun.tts.stop" });
    await settle();
    await settle();
    assert.deepEqual(win.calls.map((c) => c[0]), ["tts_available", "tts_speak", "tts_stop"]);
    assert.deepEqual(unhandled, []);
  } finally {
    process.off("unhandledRejection", onUnhandled);
  }
});
