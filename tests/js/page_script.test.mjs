import test from "node:test";
import assert from "node:assert/strict";
import {
  DOMAIN,
  PLACEHOLDER,
  loadScript,
  runInWindow,
  runSectionInWindow,
  scriptText,
  sectionSource,
} from "./load_page_script.mjs";

const H = "https://www.velun.ir";
const START = H + "/app/calendar?standalone=1&sv=1.0.0.18";
const CATALOGUE = H + "/app/sudrim-desktop";

function pageWindow(href) {
  const win = {
    URL,
    listeners: [],
    replaced: [],
    __VL_PANEL_URL: START,
    posted: [],
    location: {
      origin: new URL(href).origin,
      pathname: new URL(href).pathname,
      href,
      replace: (u) => win.replaced.push(u),
    },
    document: { referrer: "" },
    sessionStorage: { getItem: () => null, setItem() {} },
    addEventListener(type, fn) {
      win.listeners.push(type);
    },
    postMessage(message, targetOrigin) {
      win.posted.push({ message, targetOrigin });
    },
  };
  win.top = win;
  return win;
}

// The catalogue page's window, with the framework's page object answering nothing.
function catalogueWindow() {
  const win = pageWindow(CATALOGUE);
  win.__SHELL__ = { core: { invoke: () => new Promise(() => {}) } };
  return win;
}

test("the domain: one placeholder in each section that needs it, filled in by the build", () => {
  const placeholders = (name) => sectionSource(name).split(PLACEHOLDER).length - 1;
  assert.equal(placeholders("speech_bridge"), 1);
  assert.equal(placeholders("scope_guard"), 0);
  assert.equal(placeholders("catalogue_bridge"), 1);
  const sections = loadScript();
  assert.equal(sections.speechBridge.PLATFORM_DOMAIN, DOMAIN);
  assert.equal(sections.catalogueBridge.PLATFORM_DOMAIN, DOMAIN);
  assert.ok(!scriptText().includes(PLACEHOLDER));
});

test("the script is the three sections in their order, each exported under its own name", () => {
  assert.deepEqual(Object.keys(loadScript()), ["speechBridge", "scopeGuard", "catalogueBridge"]);
});

// A section that leaned on a name of another would fail or act differently when run alone.
test("each section does its own part when it runs alone", () => {
  const hello = [{ message: { velunSudrimReply: 1, op: "hello", ok: true }, targetOrigin: H }];
  const none = { desktop: undefined, guard: undefined, listeners: [], replaced: [], posted: [] };
  const cases = [
    ["speech_bridge", pageWindow(H + "/"), { ...none, desktop: true, listeners: ["message"] }],
    ["scope_guard", pageWindow(H + "/"), { ...none, guard: true, replaced: [START] }],
    ["catalogue_bridge", catalogueWindow(), { ...none, listeners: ["message"], posted: hello }],
  ];
  for (const [name, win, want] of cases) {
    runSectionInWindow(name, win);
    const got = {
      desktop: win.__VELUN_DESKTOP__,
      guard: win.__VL_SCOPE_GUARD__,
      listeners: win.listeners,
      replaced: win.replaced,
      posted: win.posted,
    };
    assert.deepEqual(got, want, name);
  }
});

test("on the catalogue page all three sections act", () => {
  const win = catalogueWindow();
  runInWindow(win);
  assert.equal(win.__VELUN_DESKTOP__, true);
  assert.equal(win.__VL_SCOPE_GUARD__, true);
  // The catalogue is not the launcher, so the guard leaves it alone.
  assert.deepEqual(win.replaced, []);
  assert.deepEqual(win.listeners, ["message", "message"]);
  assert.deepEqual(win.posted.map((p) => p.message.op), ["hello"]);
});

test("in a page it installs the speech bridge and the scope guard and exports nothing", () => {
  const win = pageWindow(H + "/");
  runInWindow(win);
  assert.equal(win.__VELUN_DESKTOP__, true);
  assert.equal(win.__VELUN_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(win.__VL_SCOPE_GUARD__, true);
  assert.equal(typeof win.__vlScopeTarget, "function");
  assert.equal(win.__vlScopeTarget(START, H + "/", ""), START);
  assert.deepEqual(win.listeners, ["message"]);
  assert.deepEqual(win.replaced, [START]);
});

test("injected twice into one document, each section acts once", () => {
  const win = pageWindow(H + "/");
  runInWindow(win);
  runInWindow(win);
  assert.deepEqual(win.listeners, ["message"]);
  assert.deepEqual(win.replaced, [START]);
});

test("a window that throws at every touch does not make the script throw", () => {
  const hostile = new Proxy({}, {
    get() { throw new Error("get"); },
    set() { throw new Error("set"); },
    has() { throw new Error("has"); },
    defineProperty() { throw new Error("define"); },
  });
  assert.doesNotThrow(() => runInWindow(hostile));
});

test("a broken speech section does not stop the scope guard", () => {
  const win = pageWindow(H + "/");
  win.addEventListener = () => { throw new Error("no events here"); };
  assert.doesNotThrow(() => runInWindow(win));
  assert.deepEqual(win.replaced, [START]);
});
