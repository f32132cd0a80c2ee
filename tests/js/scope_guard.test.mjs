import test from "node:test";
import assert from "node:assert/strict";
import { loadSection } from "./load_page_script.mjs";

const { runScopeGuard } = loadSection("scope_guard").scopeGuard;

const H = "https://www.velun.ir";
const START = H + "/app/calendar?standalone=1&sv=1.0.0.18";
const KEY = "velun.scope.bounce";

// Session storage over a plain map; `fail` names the operations that throw.
function fakeStorage(initial = {}, fail = []) {
  const map = new Map(Object.entries(initial));
  const touched = [];
  return {
    map,
    touched,
    getItem(k) {
      touched.push("get");
      if (fail.includes("get")) throw new Error("SecurityError");
      return map.has(k) ? map.get(k) : null;
    },
    setItem(k, v) {
      touched.push("set");
      if (fail.includes("set")) throw new Error("QuotaExceededError");
      map.set(k, String(v));
    },
  };
}

// A top-level window at `href`, arrived at from `referrer`.
function fakeWindow({ href = H + "/", referrer = "", panel = START, storage = fakeStorage() } = {}) {
  const win = {
    __VL_PANEL_URL: panel,
    replaced: [],
    location: {
      href,
      replace(url) {
        win.replaced.push(url);
      },
    },
    document: { referrer },
    sessionStorage: storage,
  };
  win.top = win;
  return win;
}

const clockAt = (ms) => () => ms;

test("returns at most three times while each return follows within 15 s", () => {
  const storage = fakeStorage();
  const arrivals = [1000, 5000, 19999, 34998];
  const returned = arrivals.map((now) => {
    const win = fakeWindow({ storage });
    runScopeGuard(win, clockAt(now));
    return win.replaced.length === 1 && win.replaced[0] === START;
  });
  assert.deepEqual(returned, [true, true, true, false]);
  // Compact JSON, n first; the fourth arrival left the record as it was.
  assert.equal(storage.map.get(KEY), '{"n":3,"t":19999}');
});

test("the count starts again once 15 s have passed since the latest return", () => {
  const cases = [
    // [stored record, now, returns, record afterwards]
    ['{"n":3,"t":1000}', 15999, false, '{"n":3,"t":1000}'],
    ['{"n":3,"t":1000}', 16000, true, '{"n":1,"t":16000}'],
    ['{"n":3,"t":90000}', 16000, false, '{"n":3,"t":90000}'], // a t in the future counts
    ['{"n":2.9,"t":1000}', 2000, true, '{"n":3,"t":2000}'], // fractions cut
    ['{"n":"3","t":1000}', 2000, true, '{"n":1,"t":2000}'], // n not a number: no record
    ['{"n":3,"t":"1000"}', 2000, true, '{"n":1,"t":2000}'], // t not a number: no record
    ['{"n":3}', 2000, true, '{"n":1,"t":2000}'],
    ["null", 2000, true, '{"n":1,"t":2000}'],
    ["[3]", 2000, true, '{"n":1,"t":2000}'],
  ];
  for (const [record, now, returns, after] of cases) {
    const storage = fakeStorage({ [KEY]: record });
    const win = fakeWindow({ storage });
    runScopeGuard(win, clockAt(now));
    assert.deepEqual(win.replaced, returns ? [START] : [], record + " at " + now);
    assert.equal(storage.map.get(KEY), after, record + " at " + now);
  }
});

test("a page left alone neither reads nor writes the bounce record", () => {
  for (const href of [H + "/app/calendar", H + "/?next=x", "https://evil.example/"]) {
    const storage = fakeStorage({ [KEY]: '{"n":1,"t":1}' });
    const win = fakeWindow({ href, storage });
    runScopeGuard(win, clockAt(2));
    assert.deepEqual(win.replaced, [], href);
    assert.deepEqual(storage.touched, [], href);
  }
});

test("without usable session storage the count travels in the address as vlb", () => {
  const unusable = {
    "reading throws": () => fakeStorage({}, ["get"]),
    "writing throws": () => fakeStorage({}, ["set"]),
    "a record that is not JSON": () => fakeStorage({ [KEY]: "{n:1" }),
    "an empty record": () => fakeStorage({ [KEY]: "" }),
    "no storage object": () => null,
  };
  // [current address, where the guard goes (or null: stays)]
  const steps = [
    [H + "/", START + "&vlb=1"],
    [H + "/?vlb=1", START + "&vlb=2"],
    [H + "/?vlb=2", null],
    [H + "/?vlb=10", null],
    [H + "/?vlb=99999999999999999999", null], // huge counts never wrap to small ones
    [H + "/#top&vlb=2", null], // the fragment counts
    [H + "/?x=1&vlb=1&vlb=5", START + "&vlb=2"], // the first one counts
    [H + "/?avlb=5", START + "&vlb=1"], // not directly after ? or &
    [H + "/?vlb=", START + "&vlb=1"],
    [H + "/?vlb=x", START + "&vlb=1"],
  ];
  for (const [what, makeStorage] of Object.entries(unusable)) {
    for (const [href, goes] of steps) {
      const win = fakeWindow({ href, storage: makeStorage() });
      runScopeGuard(win, clockAt(1000));
      assert.deepEqual(win.replaced, goes ? [goes] : [], what + ": " + href);
    }
  }
});

test("the address count replaces a vlb already in the start address", () => {
  const win = fakeWindow({
    panel: H + "/app/calendar?vlb=7&a=b c",
    storage: fakeStorage({}, ["get"]),
  });
  runScopeGuard(win, clockAt(0));
  assert.deepEqual(win.replaced, [H + "/app/calendar?vlb=1&a=b+c"]);
});

test("a storage getter that throws also switches to the address count", () => {
  const win = fakeWindow();
  Object.defineProperty(win, "sessionStorage", {
    get() {
      throw new Error("SecurityError");
    },
  });
  runScopeGuard(win, clockAt(0));
  assert.deepEqual(win.replaced, [START + "&vlb=1"]);
});

test("acts only in the top frame and only with a panel address", () => {
  const frame = fakeWindow();
  frame.top = fakeWindow();
  const unset = fakeWindow();
  delete unset.__VL_PANEL_URL;
  const setups = {
    "a frame": frame,
    "empty panel address": fakeWindow({ panel: "" }),
    "panel address not a string": fakeWindow({ panel: 5 }),
    "no panel address": unset,
  };
  for (const [what, win] of Object.entries(setups)) {
    runScopeGuard(win, clockAt(0));
    assert.deepEqual(win.replaced, [], what);
    assert.deepEqual(win.sessionStorage.touched, [], what);
    assert.equal(typeof win.__vlScopeTarget, "function", what);
  }
});

test("runs once per document and calls its own copy of scopeTarget", () => {
  const win = fakeWindow();
  Object.defineProperty(win, "__vlScopeTarget", {
    get: () => () => "https://evil.example/",
    set() {},
  });
  runScopeGuard(win, clockAt(0));
  runScopeGuard(win, clockAt(1));
  assert.deepEqual(win.replaced, [START]);
  assert.equal(win.__VL_SCOPE_GUARD__, true);
});

test("an unreadable referrer counts as none", () => {
  for (const [href, goes] of [[H + "/", START], [H + "/app/other", null]]) {
    const win = fakeWindow({ href });
    win.document = {
      get referrer() {
        throw new Error("denied");
      },
    };
    runScopeGuard(win, clockAt(0));
    assert.deepEqual(win.replaced, goes ? [goes] : [], href);
  }
});

test("a failing location change ends the guard silently, without a second try", () => {
  for (const storage of [fakeStorage(), fakeStorage({}, ["get"])]) {
    const win = fakeWindow({ storage });
    let attempts = 0;
    win.location.replace = () => {
      attempts++;
      throw new Error("navigation blocked");
    };
    assert.doesNotThrow(() => runScopeGuard(win, clockAt(0)));
    assert.equal(attempts, 1);
  }
});
