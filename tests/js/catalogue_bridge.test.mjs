import test from "node:test";
import assert from "node:assert/strict";
import { loadSection, settle } from "./load_page_script.mjs";

const { installCatalogueBridge, isCataloguePath, velunAddressPattern, downloadFileName, b64, PLATFORM_DOMAIN } =
  loadSection("catalogue_bridge").catalogueBridge;

const ORIGIN = "https://www.velun.ir";
const PAGE = ORIGIN + "/app/sudrim-desktop";
const DL = "https://cdn.velun.ir/files/Tool-1.2.AppImage";
const MiB = 1 << 20;

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A response body read piece by piece. A piece may be a deferred: the read waits for it. An
// abort of the fetch's signal makes a waiting read, and every later one, fail.
function body(pieces, signal) {
  let i = 0;
  let aborted = null;
  const waiting = new Set();
  if (signal) {
    signal.addEventListener("abort", () => {
      aborted = new DOMException("The operation was aborted.", "AbortError");
      for (const w of waiting) w.reject(aborted);
    });
  }
  return {
    getReader() {
      return {
        async read() {
          if (aborted) throw aborted;
          if (i >= pieces.length) return { done: true, value: undefined };
          let piece = pieces[i++];
          if (typeof piece === "function") piece = piece();
          if (piece && typeof piece.then === "function") {
            const w = deferred();
            waiting.add(w);
            piece.then(w.resolve, w.reject);
            piece = await w.promise;
            waiting.delete(w);
          }
          return { done: false, value: piece };
        },
      };
    },
  };
}

function response({ status = 200, length = null, pieces = [], noBody = false } = {}, signal) {
  return {
    status,
    headers: { get: (name) => (name.toLowerCase() === "content-length" && length !== null ? String(length) : null) },
    body: noBody ? null : body(pieces, signal),
  };
}

function bytes(n, seed = 0) {
  const out = new Uint8Array(n);
  for (let i = 0; i < n; i++) out[i] = (i * 31 + seed) & 0xff;
  return out;
}

// The catalogue page's window with the framework's page object. `answer(cmd, args)` gives the
// shell's answer (default: success for everything); `serve(url, init)` gives the response.
function catalogue({
  href = PAGE,
  answer = defaultAnswer,
  serve = () => response(),
  shell = "core",
  clockStep = 0,
  abort = true,
} = {}) {
  const listeners = [];
  let now = 0;
  const win = {
    calls: [],
    posted: [],
    fetched: [],
    location: { origin: new URL(href).origin, pathname: new URL(href).pathname, href },
    btoa,
    AbortController: abort ? AbortController : undefined,
    addEventListener(type, fn) {
      if (type === "message") listeners.push(fn);
    },
    postMessage(message, targetOrigin) {
      win.posted.push({ message, targetOrigin });
      for (const fn of listeners) fn({ data: message, origin: ORIGIN, source: win });
    },
    fetch(url, init) {
      win.fetched.push({ url, init });
      return Promise.resolve(serve(url, init));
    },
    listeners,
    // Sends a request as the page itself would.
    send(data, source = win) {
      for (const fn of listeners) fn({ data, origin: ORIGIN, source });
    },
    replies() {
      return win.posted.map((p) => p.message);
    },
    advance(ms) {
      now += ms;
    },
  };
  const invoke = (cmd, args) => {
    win.calls.push([cmd, args]);
    now += clockStep;
    return answer(cmd, args);
  };
  if (shell === "core") win.__SHELL__ = { core: { invoke } };
  else if (shell === "internals") win.__SHELL_INTERNALS__ = { invoke };
  else if (shell === "empty") win.__SHELL__ = {};
  const api = installCatalogueBridge(win, PLATFORM_DOMAIN, () => now);
  return { win, api };
}

function defaultAnswer(cmd, args) {
  if (cmd === "velun_sudrim_begin") return Promise.resolve("/tmp/velun-sudrim/" + args.filename);
  if (cmd === "velun_sudrim_chunk") return Promise.resolve(0);
  if (cmd === "velun_sudrim_install") return Promise.resolve({ exit: 0, path: "/home/u/Applications/Tool-1.2.AppImage" });
  if (cmd === "velun_sudrim_installed") return Promise.resolve([]);
  return Promise.resolve(null);
}

// Runs one install request to its final state reply.
async function runJob(win, request) {
  win.send({ velunSudrim: 1, op: "install", key: "k", url: DL, ...request });
  for (let i = 0; i < 200; i++) {
    await settle();
    const last = win.replies().at(-1);
    if (last && last.op === "state" && ["installed", "failed", "cancelled"].includes(last.state)) return;
  }
  throw new Error("the job did not end: " + JSON.stringify(win.replies()));
}

function states(win) {
  return win.replies().filter((m) => m.op === "state").map((m) => m.state);
}

function commands(win) {
  return win.calls.map((c) => c[0]);
}

test("acts on the catalogue's path only, with a framework page object, and says hello once", () => {
  const paths = [
    ["/app/sudrim-desktop", true],
    ["/app/sudrim-desktop/", true],
    ["/app/sudrim-desktop/apps/7", true],
    ["/app/sudrim-desktopx", false],
    ["/app/sudrim", false],
    ["/APP/sudrim-desktop", false],
    ["/", false],
    ["/x/app/sudrim-desktop", false],
  ];
  for (const [path, active] of paths) {
    assert.equal(isCataloguePath(path), active, path);
    const { win, api } = catalogue({ href: "https://any.example" + path });
    assert.equal(api !== null, active, path);
    assert.deepEqual(win.posted, active
      ? [{ message: { velunSudrimReply: 1, op: "hello", ok: true }, targetOrigin: "https://any.example" }]
      : [], path);
  }
  for (const [shell, active] of [["core", true], ["internals", true], ["empty", true], ["none", false]]) {
    const { api } = catalogue({ shell });
    assert.equal(api !== null, active, shell);
  }
});

test("hello, and requests that are not the page's own are ignored", async () => {
  const { win } = catalogue();
  const frame = {};
  win.posted.length = 0;
  const ignored = [
    [{ velunSudrim: 1, op: "hello" }, frame],
    [{ velunSudrim: 1, op: "hello" }, null],
    [{ velunSudrim: "1", op: "hello" }, win],
    [{ velunSudrim: true, op: "hello" }, win],
    [{ op: "hello" }, win],
    [{ velunSudrim: 1, op: "HELLO" }, win],
    [{ velunSudrim: 1, op: "install", key: "k", url: DL }, frame],
    [null, win],
    ["velunSudrim", win],
  ];
  for (const [data, source] of ignored) win.send(data, source);
  await settle();
  assert.deepEqual(win.posted, []);
  assert.deepEqual(win.calls, []);
  assert.deepEqual(win.fetched, []);

  win.send({ velunSudrim: 1, op: "hello" });
  assert.deepEqual(win.posted, [{ message: { velunSudrimReply: 1, op: "hello", ok: true }, targetOrigin: ORIGIN }]);
});

test("nothing thrown by a request reaches the page", async () => {
  const { win, api } = catalogue();
  const hostile = { velunSudrim: 1 };
  Object.defineProperty(hostile, "op", { get() { throw new Error("boom"); } });
  assert.doesNotThrow(() => win.send(hostile));
  assert.doesNotThrow(() => api.onMessage(undefined));
  assert.doesNotThrow(() => api.onMessage({ source: win, get data() { throw new Error("x"); } }));
});

test("the download address must be https on the platform domain with a path", () => {
  const re = velunAddressPattern(PLATFORM_DOMAIN);
  const cases = [
    ["https://velun.ir/a", true],
    ["https://cdn.velun.ir/files/x.AppImage", true],
    ["HTTPS://CDN.VELUN.IR/X.DEB", true],
    ["https://a-b.c1.velun.ir/", true],
    ["https://cdn.velun.ir:443/x.deb", false],
    ["https://cdn.velun.ir", false],
    ["https://cdn.velun.ir?x=/", false],
    ["http://cdn.velun.ir/x.deb", false],
    ["https://velun.ir.evil.example/x.deb", false],
    ["https://evilvelun.ir/x.deb", false],
    ["https://velunxir/x.deb", false], // the dot of the domain is a dot
    ["https://user@velun.ir/x.deb", false],
    ["https://a_b.velun.ir/x.deb", false],
    ["https://.velun.ir/x.deb", false],
    [" https://velun.ir/x.deb", false],
    ["", false],
  ];
  for (const [url, ok] of cases) assert.equal(re.test(url), ok, url);
});

test("the file name: last segment before the query, or the key with .exe, percent-decoded", () => {
  const cases = [
    ["https://velun.ir/a/pkg%20x.AppImage?v=2", "k", "pkg x.AppImage"],
    ["https://velun.ir/a/b/", "job7", "job7.exe"],
    ["https://velun.ir/", 42, "42.exe"],
    ["https://velun.ir/a/x.deb#part/y.deb", "k", "y.deb"], // the fragment is not cut off
    ["https://velun.ir/a/x.deb?next=/b/c.exe", "k", "x.deb"],
    ["https://velun.ir/a/%D9%88%D9%84%D9%86.deb", "k", "\u0648\u0644\u0646.deb"],
    ["https://velun.ir/a/..%2F..%2Fevil.deb", "k", "../../evil.deb"], // the shell cleans it
  ];
  for (const [url, key, name] of cases) assert.equal(downloadFileName(url, key), name, url);
  assert.throws(() => downloadFileName("https://velun.ir/a/bad%E0%A4.deb", "k"), URIError);
  assert.throws(() => downloadFileName("https://velun.ir/a/100%.deb", "k"), URIError);
});

test("b64 gives the standard padded text of any bytes, across slice boundaries", () => {
  const all = new Uint8Array(256).map((_, i) => i);
  const cases = [new Uint8Array(0), new Uint8Array([65]), new Uint8Array([65, 66]), all,
    bytes(0x8000), bytes(0x8000 + 1), bytes(3 * 0x8000 - 2, 7), bytes(2 * MiB + 5, 3)];
  for (const b of cases) {
    assert.equal(b64(b, btoa), Buffer.from(b).toString("base64"), `length ${b.length}`);
  }
});

test("installed: the shell's list as apps, an empty list on null or a rejection", async () => {
  const list = [{ key: "A.AppImage", location: "/h/Applications/A.AppImage", name: "A", version: "" }];
  const cases = [
    [() => Promise.resolve(list), list],
    [() => Promise.resolve(null), []],
    [() => Promise.resolve(false), []],
    [() => Promise.reject("Command velun_sudrim_installed not allowed"), []],
    [() => { throw new Error("bridge gone"); }, []],
  ];
  for (const [answer, apps] of cases) {
    const { win } = catalogue({ answer });
    win.posted.length = 0;
    win.send({ velunSudrim: 1, op: "installed", id: { n: 3 } });
    await settle();
    assert.deepEqual(win.calls, [["velun_sudrim_installed", {}]]);
    assert.equal(win.posted.length, 1);
    const m = win.posted[0].message;
    assert.deepEqual(Object.keys(m), ["velunSudrimReply", "op", "id", "apps"]);
    assert.deepEqual(m, { velunSudrimReply: 1, op: "installed", id: { n: 3 }, apps });
  }
});

test("launch passes the path as text and answers launched, with the error on a rejection", async () => {
  const cases = [
    [{ path: "/h/Applications/Velun.AppImage" }, "/h/Applications/Velun.AppImage", () => Promise.resolve(null), null],
    [{}, "", () => Promise.resolve(null), null],
    [{ path: "" }, "", () => Promise.resolve(null), null],
    [{ path: 12 }, "12", () => Promise.resolve(null), null],
    [{ path: "/x" }, "/x", () => Promise.reject("not a Velun program"), "not a Velun program"],
  ];
  for (const [fields, path, answer, error] of cases) {
    const { win } = catalogue({ answer });
    win.posted.length = 0;
    win.send({ velunSudrim: 1, op: "launch", id: 9, ...fields });
    await settle();
    assert.deepEqual(win.calls, [["velun_sudrim_launch", { path }]]);
    const want = error === null
      ? { velunSudrimReply: 1, op: "launched", id: 9 }
      : { velunSudrimReply: 1, op: "launched", id: 9, error };
    assert.deepEqual(win.replies(), [want]);
    assert.deepEqual(Object.keys(win.replies()[0]), Object.keys(want));
  }
});

test("an install streams 2 MiB chunks, reports progress at most every 500 ms and installs", async () => {
  const data = bytes(5 * MiB + 1000, 1);
  const pieces = [];
  for (let at = 0; at < data.length; at += 700 * 1024) pieces.push(data.subarray(at, at + 700 * 1024));
  // Each command moves the clock by 200 ms, so some reads fall inside 500 ms and some do not.
  const { win } = catalogue({
    clockStep: 200,
    serve: (url, init) => response({ length: data.length, pieces }, init.signal),
  });
  win.posted.length = 0;
  await runJob(win, { size: data.length, kind: "appimage" });

  assert.equal(win.fetched.length, 1);
  assert.equal(win.fetched[0].url, DL);
  assert.equal(win.fetched[0].init.credentials, "include");
  assert.ok(win.fetched[0].init.signal instanceof AbortSignal);

  assert.deepEqual(win.calls[0], ["velun_sudrim_begin", { filename: "Tool-1.2.AppImage", total: data.length }]);
  const chunks = win.calls.filter((c) => c[0] === "velun_sudrim_chunk").map((c) => Buffer.from(c[1].data, "base64"));
  assert.deepEqual(chunks.map((c) => c.length), [2 * MiB, 2 * MiB, MiB + 1000]);
  assert.deepEqual(new Uint8Array(Buffer.concat(chunks)), data);
  assert.deepEqual(win.calls.at(-1), ["velun_sudrim_install", { kind: "appimage" }]);
  assert.ok(!commands(win).includes("velun_sudrim_cancel"));

  const replies = win.replies();
  assert.deepEqual(states(win), ["downloading", "verifying", "installing", "installed"]);
  assert.deepEqual(replies.at(-1),
    { velunSudrimReply: 1, op: "state", key: "k", state: "installed", path: "/home/u/Applications/Tool-1.2.AppImage" });
  const progress = replies.filter((m) => m.op === "progress");
  for (const p of progress) assert.deepEqual(Object.keys(p), ["velunSudrimReply", "op", "key", "received", "total", "rate"]);
  const final = progress.at(-1);
  assert.deepEqual(final, { velunSudrimReply: 1, op: "progress", key: "k", received: data.length, total: data.length, rate: 0 });
  // The clock moves only with the commands: 200 ms at begin, 400 and 600 at the two chunks. The
  // reads until then fall inside 500 ms of the response; the read after the second chunk is the
  // first one past it, and its rate covers all bytes since the response arrived.
  const during = progress.slice(0, -1);
  assert.deepEqual(during.map((p) => [p.received, p.total, p.rate]),
    [[4900 * 1024, data.length, (4900 * 1024 * 1000) / 600]]);
  const ops = replies.map((m) => (m.op === "state" ? m.state : m.op));
  assert.deepEqual(ops, ["downloading", "progress", "progress", "verifying", "installing", "installed"]);
});

test("one read of many MiB still goes to the shell in chunks of 2 MiB", async () => {
  const data = bytes(9 * MiB + 3, 5);
  const { win } = catalogue({ serve: (url, init) => response({ pieces: [data.subarray(0, 100), data.subarray(100)] }, init.signal) });
  await runJob(win, {});
  const chunks = win.calls.filter((c) => c[0] === "velun_sudrim_chunk").map((c) => Buffer.from(c[1].data, "base64"));
  assert.deepEqual(chunks.map((c) => c.length), [2 * MiB, 2 * MiB, 2 * MiB, 2 * MiB, MiB + 3]);
  assert.deepEqual(new Uint8Array(Buffer.concat(chunks)), data);
  assert.equal(states(win).at(-1), "installed");
});

test("progress comes on the first read 500 ms or more after the previous report", async () => {
  let win;
  const tick = () => { win.advance(300); return bytes(1000); };
  ({ win } = catalogue({ serve: (url, init) => response({ length: 6000, pieces: Array(6).fill(tick) }, init.signal) }));
  await runJob(win, {});
  const progress = win.replies().filter((m) => m.op === "progress").map((p) => [p.received, p.total, p.rate]);
  assert.deepEqual(progress, [[2000, 6000, 2000 * 1000 / 600], [4000, 6000, 2000 * 1000 / 600],
    [6000, 6000, 2000 * 1000 / 600], [6000, 6000, 0]]);
});

test("without a content length or a size the shell gets total null and the end reports received", async () => {
  const { win } = catalogue({ serve: (url, init) => response({ pieces: [bytes(10), bytes(5)] }, init.signal) });
  await runJob(win, {});
  assert.deepEqual(win.calls[0], ["velun_sudrim_begin", { filename: "Tool-1.2.AppImage", total: null }]);
  assert.deepEqual(win.calls[2], ["velun_sudrim_install", { kind: null }]);
  const final = win.replies().filter((m) => m.op === "progress").at(-1);
  assert.deepEqual([final.received, final.total, final.rate], [15, 15, 0]);
});

test("the expected size falls back from the content length to the request's size", async () => {
  const cases = [
    [{ length: 15 }, { size: 99 }, 15],
    [{ length: 0 }, { size: 99 }, 99],
    [{}, { size: 99 }, 99],
    [{}, { size: "99" }, null],
    [{}, { size: 0 }, null],
  ];
  for (const [res, req, total] of cases) {
    const { win } = catalogue({ serve: (url, init) => response({ ...res, pieces: [bytes(15)] }, init.signal) });
    await runJob(win, req);
    assert.deepEqual(win.calls[0][1].total, total, JSON.stringify([res, req]));
  }
});

test("a size beyond 4096 bytes either way from the catalogue's fails the job", async () => {
  const cases = [
    [10_000_000, 10_004_000, "installed"],
    [10_000_000, 10_004_096, "installed"],
    [10_000_000, 10_004_097, "failed"],
    [10_000_000, 9_995_903, "failed"],
    [10_000_000, 9_995_904, "installed"],
  ];
  for (const [size, got, end] of cases) {
    const pieces = [new Uint8Array(got)];
    const { win } = catalogue({
      answer: (cmd, args) => (cmd === "velun_sudrim_chunk" ? Promise.resolve(0) : defaultAnswer(cmd, args)),
      serve: (url, init) => response({ pieces }, init.signal),
    });
    await runJob(win, { size });
    assert.equal(states(win).at(-1), end, `${got} of ${size}`);
    if (end === "failed") {
      assert.deepEqual(states(win), ["downloading", "verifying", "failed"]);
      assert.equal(win.replies().at(-1).reason, "size differs from the catalogue");
      assert.equal(commands(win).at(-1), "velun_sudrim_cancel");
      assert.ok(!commands(win).includes("velun_sudrim_install"));
    }
  }
});

test("failures: each reason, the shell's download discarded, the record gone", async () => {
  const reject = (which, text) => (cmd, args) => (cmd === which ? Promise.reject(text) : defaultAnswer(cmd, args));
  const cases = [
    ["404", { serve: () => response({ status: 404 }) }, "download 404"],
    ["204 without a body", { serve: () => response({ status: 204, noBody: true }) }, "download 204"],
    ["redirect status", { serve: () => response({ status: 302 }) }, "download 302"],
    ["fetch fails", { serve: () => { throw new TypeError("Load failed"); } }, "Load failed"],
    ["begin refused", { answer: reject("velun_sudrim_begin", "unsupported installer kind") }, "unsupported installer kind"],
    ["chunk refused", { answer: reject("velun_sudrim_chunk", "bad base64") }, "bad base64"],
    ["install refused", { answer: reject("velun_sudrim_install", "incomplete download") }, "incomplete download"],
    ["no invoke function", { shell: "empty" }, "no shell"],
  ];
  for (const [what, options, reason] of cases) {
    const { win, api } = catalogue({
      serve: (url, init) => response({ pieces: [bytes(100)] }, init.signal),
      ...options,
    });
    win.posted.length = 0;
    await runJob(win, {});
    const last = win.replies().at(-1);
    assert.deepEqual(last, { velunSudrimReply: 1, op: "state", key: "k", state: "failed", reason }, what);
    assert.deepEqual(Object.keys(last), ["velunSudrimReply", "op", "key", "state", "reason"], what);
    assert.equal(states(win)[0], "downloading", what);
    if (options.shell !== "empty") assert.equal(commands(win).at(-1), "velun_sudrim_cancel", what);
    assert.equal(api.jobs.size, 0, what);
  }
});

test("an address that fails the test or a name that does not decode ends the job at once", async () => {
  const cases = [
    ["https://cdn.velun.ir:443/x.deb", "not a Velun address"],
    ["https://evil.example/x.deb", "not a Velun address"],
    [undefined, "not a Velun address"],
    ["https://cdn.velun.ir/x%ZZ.deb", "bad file name"],
  ];
  for (const [url, reason] of cases) {
    const { win, api } = catalogue();
    win.posted.length = 0;
    win.send({ velunSudrim: 1, op: "install", key: "k", url });
    await settle();
    assert.deepEqual(win.replies(), [{ velunSudrimReply: 1, op: "state", key: "k", state: "failed", reason }], String(url));
    assert.deepEqual(win.calls, []);
    assert.deepEqual(win.fetched, []);
    assert.equal(api.jobs.size, 0);
  }
});

test("the installer's exit code: 0 installed, anything else failed without discarding", async () => {
  const cases = [
    [{ exit: 0, path: "/h/Applications/T.AppImage" }, "installed", { path: "/h/Applications/T.AppImage" }],
    [{ exit: 0 }, "installed", { path: "" }],
    [{ exit: 100 }, "failed", { reason: "installer exit 100" }],
    [{ exit: -1 }, "failed", { reason: "installer exit -1" }],
    [{ exit: "0" }, "failed", { reason: "installer exit 0" }],
    [null, "failed", { reason: "installer exit ?" }],
    [{}, "failed", { reason: "installer exit ?" }],
  ];
  for (const [result, end, extra] of cases) {
    const { win } = catalogue({
      answer: (cmd, args) => (cmd === "velun_sudrim_install" ? Promise.resolve(result) : defaultAnswer(cmd, args)),
      serve: (url, init) => response({ pieces: [bytes(10)] }, init.signal),
    });
    await runJob(win, {});
    assert.deepEqual(win.replies().at(-1), { velunSudrimReply: 1, op: "state", key: "k", state: end, ...extra });
    assert.ok(!commands(win).includes("velun_sudrim_cancel"), JSON.stringify(result));
  }
});

test("a cancel during the download aborts it and ends the job cancelled", async () => {
  const gate = deferred();
  const { win, api } = catalogue({ serve: (url, init) => response({ pieces: [bytes(10), gate.promise, bytes(5)] }, init.signal) });
  win.send({ velunSudrim: 1, op: "install", key: "k", url: DL });
  await settle();
  assert.equal(api.jobs.size, 1);
  win.send({ velunSudrim: 1, op: "cancel", key: "other" }); // no such job: nothing
  win.send({ velunSudrim: 1, op: "cancel", key: "k" });
  for (let i = 0; i < 10; i++) await settle();
  const last = win.replies().at(-1);
  assert.deepEqual([last.op, last.state, last.reason], ["state", "cancelled", "The operation was aborted."]);
  assert.deepEqual(states(win), ["downloading", "cancelled"]);
  assert.deepEqual(commands(win), ["velun_sudrim_begin", "velun_sudrim_cancel"]);
  assert.equal(api.jobs.size, 0);
});

test("a cancel between reads without an abort controller is seen after the next read", async () => {
  const gate = deferred();
  const { win: bare } = catalogue({ abort: false, serve: (url, init) => {
    assert.equal(init.signal, undefined);
    return response({ pieces: [bytes(10), gate.promise, bytes(5)] });
  } });
  bare.send({ velunSudrim: 1, op: "install", key: "k", url: DL });
  await settle();
  bare.send({ velunSudrim: 1, op: "cancel", key: "k" });
  gate.resolve(bytes(3));
  for (let i = 0; i < 10; i++) await settle();
  assert.deepEqual(states(bare), ["downloading", "cancelled"]);
  assert.equal(bare.replies().at(-1).reason, "cancelled");
});

test("a cancel after the last read no longer stops the job", async () => {
  const install = deferred();
  const { win } = catalogue({
    answer: (cmd, args) => (cmd === "velun_sudrim_install" ? install.promise : defaultAnswer(cmd, args)),
    serve: (url, init) => response({ pieces: [bytes(10)] }, init.signal),
  });
  win.send({ velunSudrim: 1, op: "install", key: "k", url: DL });
  for (let i = 0; i < 10; i++) await settle();
  assert.equal(states(win).at(-1), "installing");
  win.send({ velunSudrim: 1, op: "cancel", key: "k" });
  install.resolve({ exit: 0, path: "/p" });
  for (let i = 0; i < 5; i++) await settle();
  assert.deepEqual(states(win), ["downloading", "verifying", "installing", "installed"]);
});

test("a cancel after the last read turns a later failure into cancelled", async () => {
  const install = deferred();
  const { win } = catalogue({
    answer: (cmd, args) => (cmd === "velun_sudrim_install" ? install.promise : defaultAnswer(cmd, args)),
    serve: (url, init) => response({ pieces: [bytes(10)] }, init.signal),
  });
  win.send({ velunSudrim: 1, op: "install", key: "k", url: DL });
  for (let i = 0; i < 10; i++) await settle();
  win.send({ velunSudrim: 1, op: "cancel", key: "k" });
  install.reject("incomplete download");
  for (let i = 0; i < 5; i++) await settle();
  assert.deepEqual(win.replies().at(-1),
    { velunSudrimReply: 1, op: "state", key: "k", state: "cancelled", reason: "incomplete download" });
});

test("the internal page object serves when the global one is missing", async () => {
  const { win } = catalogue({ shell: "internals", serve: (url, init) => response({ pieces: [bytes(4)] }, init.signal) });
  await runJob(win, {});
  assert.deepEqual(commands(win), ["velun_sudrim_begin", "velun_sudrim_chunk", "velun_sudrim_install"]);
  assert.equal(states(win).at(-1), "installed");
});
