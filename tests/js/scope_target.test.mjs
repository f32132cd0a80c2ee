import test from "node:test";
import assert from "node:assert/strict";
import { loadSection } from "./load_page_script.mjs";

const { scopeTarget, isLauncherEntry, KEEP_PARAMS } = loadSection("scope_guard").scopeGuard;

const H = "https://www.velun.ir";
const START = H + "/app/calendar?standalone=1&sv=1.0.0.18";

// [what it shows, start, current, referrer, expected]
const cases = [
  // 1. Either address unparsable.
  ["start not an address", "not a url", H + "/", "", ""],
  ["current not an address", START, "/", "", ""],
  ["empty current", START, "", "", ""],
  // 2. Another origin is not the guard's to judge.
  ["another host", START, "https://evil.example/", "", ""],
  ["a sibling host of the platform", START, "https://accounts.velun.ir/", "", ""],
  ["same host, another port", START, H + ":8443/", "", ""],
  ["same host, another scheme", START, "http://www.velun.ir/", "", ""],
  ["the default port written out is the same origin", START, H + ":443/", "", START],
  ["blob: address whose inner origin is the start's", START, "blob:" + H + "/1f2e", H + "/", ""],
  // 3. The start must be a panel page.
  ["start at the root", H + "/", H + "/", "", ""],
  ["start /app", H + "/app", H + "/", "", ""],
  ["start /app/", H + "/app/", H + "/", "", ""],
  ["start /app//x", H + "/app//x", H + "/", "", ""],
  ["start /apps/calendar", H + "/apps/calendar", H + "/", "", ""],
  // 4. The browser panel may show anything.
  ["browser panel", H + "/app/browser", H + "/", "", ""],
  ["under the browser panel", H + "/app/browser/tab?x=1", H + "/", "", ""],
  ["a panel that only begins like the browser's", H + "/app/browserx", H + "/", "", H + "/app/browserx"],
  // 5. Inside its own panel.
  ["own panel", START, H + "/app/calendar", H + "/", ""],
  ["under own panel", START, H + "/app/calendar/settings", H + "/", ""],
  ["own panel with another query", START, H + "/app/calendar?x=1#y", "", ""],
  ["longer name is not the own panel, no referrer", START, H + "/app/calendarx", "", ""],
  ["longer name is not the own panel, from the launcher", START, H + "/app/calendarx", H + "/", START],
  // 6. Sign-in and hand-off addresses, any value or none.
  ...KEEP_PARAMS.map((k) => ["keeps ?" + k, START, H + "/?" + k, H + "/", ""]),
  ["keeps ?next=...", START, H + "/?next=/app/calendar", "", ""],
  ["keeps /index.html?ticket=x", START, H + "/index.html?ticket=x", "", ""],
  ["keeps a later key", START, H + "/?a=1&login=", "", ""],
  ["keeps /auth?redirect=x from the launcher", START, H + "/auth?redirect=x", H + "/", ""],
  ["keys compared with case", START, H + "/?NEXT=1", "", START],
  ["the fragment is not searched", START, H + "/#next=1", "", START],
  ["the parser decodes query keys", START, H + "/?ne%78t=1", "", ""],
  // 7. Launcher entry pages.
  ["the root", START, H + "/", "", START],
  ["no path at all", START, H, "", START],
  ["/index.html", START, H + "/index.html", "", START],
  ["/index.htm", START, H + "/index.htm", "", START],
  ["/home", START, H + "/home", "", START],
  ["/index.html?lang=fa", START, H + "/index.html?lang=fa", "", START],
  ["dot segments resolve to the root", START, H + "/app/calendar/../../", "", START],
  ["/home/ is not an entry", START, H + "/home/", "", ""],
  ["/Home is not an entry", START, H + "/Home", "", ""],
  ["/Index.html is not an entry", START, H + "/Index.html", "", ""],
  ["/index.php is not an entry", START, H + "/index.php", "", ""],
  ["percent-encoded letters are not decoded", START, H + "/%68ome", "", ""],
  ["answer is the serialised start", "HTTPS://WWW.Velun.IR:443/app/calendar?q=a b", H + "/", "",
    H + "/app/calendar?q=a%20b"],
  // 8. Reached directly from an entry page of the start's origin.
  ["from the launcher", START, H + "/app/other", H + "/", START],
  ["from /index.html with a query", START, H + "/app/other", H + "/index.html?x=1", START],
  ["from /home", START, H + "/api/anything", H + "/home", START],
  ["from a panel page", START, H + "/app/other", H + "/app/calendar", ""],
  ["/api from a non-entry page", START, H + "/api/anything", H + "/app/x", ""],
  ["from another host's root", START, H + "/app/other", "https://evil.example/", ""],
  ["from the root over http", START, H + "/app/other", "http://www.velun.ir/", ""],
  ["from /home/", START, H + "/app/other", H + "/home/", ""],
  ["unparsable referrer", START, H + "/app/other", "garbage", ""],
  // 9. Nothing else.
  ["another page, no referrer", START, H + "/app/other", "", ""],
];

test("scopeTarget decides by its rules, first match wins", () => {
  for (const [what, start, current, referrer, expected] of cases) {
    assert.equal(scopeTarget(start, current, referrer), expected, what);
  }
});

test("launcher entry paths are exact and case-sensitive", () => {
  const entries = ["", "/", "/index.html", "/index.htm", "/home"];
  const others = ["/home/", "/Home", "/INDEX.HTML", "/index", "//", "/index.html/"];
  for (const p of entries) assert.equal(isLauncherEntry(p), true, p);
  for (const p of others) assert.equal(isLauncherEntry(p), false, p);
});
