// Loads scripts/page.js the way the build ships it: the platform domain filled in.
import { readFileSync } from "node:fs";

export const DOMAIN = "velun.ir";
export const PLACEHOLDER = "@VELUN_PLATFORM_DOMAIN@";

export function sourceText() {
  return readFileSync(new URL("../../scripts/page.js", import.meta.url), "utf8");
}

export function scriptText() {
  return sourceText().replaceAll(PLACEHOLDER, DOMAIN);
}

// Runs the script outside a browser and returns the functions it exports for tests.
export function loadSections() {
  const module = { exports: {} };
  new Function("window", "module", scriptText())(undefined, module);
  return module.exports;
}

// Runs the script as the page would, with `win` as its window and no `module` in sight.
export function runInWindow(win) {
  new Function("window", "module", scriptText())(win, undefined);
}

// Lets every queued promise reaction run.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}
