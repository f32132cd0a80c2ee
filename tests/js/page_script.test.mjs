import test from "node:test";
import assert from "node:assert/strict";
import { DOMAIN, PLACEHOLDER, loadSections, runInWindow, scriptText, sourceText } from "./load_page_script.mjs";

const H = "https://www.velun.ir";
const START = H + "/app/calendar?standalone=1&sv=1.0.0.18";

function pageWindow(href) {
  const win = {
    URL,
    listeners: [],
    replaced: [],
    __VL_PANEL_URL: START,
    location: { origin: new URL(href).origin, href, replace: (u) => win.replaced.push(u) },
    document: { referrer: "" },
    sessionStorage: { getItem: () => null, setItem() {} },
    addEventListener(type, fn) {
      win.listeners.push(type);
    },
  };
  win.top = win;
  return win;
}

test("the domain is one placeholder, filled in wherever the build puts it", () => {
  assert.equal(sourceText().split(PLACEHOLDER).length, 2);
  assert.equal(loadSections().PLATFORM_DOMAIN, DOMAIN);
  assert.ok(!scriptText().includes(PLACEHOLDER));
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
