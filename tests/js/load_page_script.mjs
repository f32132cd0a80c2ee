// Loads the page script the way the build ships it: the platform domain filled in. A section
// loads from its own file under scripts/page/; the whole script is the one the build joined,
// which CTest names in VELUN_PAGE_JS.
import { readFileSync } from "node:fs";

export const DOMAIN = "velun.ir";
export const PLACEHOLDER = "@VELUN_PLATFORM_DOMAIN@";

export function sectionSource(name) {
  return readFileSync(new URL(`../../scripts/page/${name}.js`, import.meta.url), "utf8");
}

export function scriptSource() {
  const path = process.env.VELUN_PAGE_JS;
  if (!path) throw new Error("VELUN_PAGE_JS does not name the joined page script; run through ctest");
  return readFileSync(path, "utf8");
}

function filled(text) {
  return text.replaceAll(PLACEHOLDER, DOMAIN);
}

export function scriptText() {
  return filled(scriptSource());
}

// Runs `text` outside a browser and returns what it exports for tests.
function exportsOf(text) {
  const module = { exports: {} };
  new Function("window", "module", text)(undefined, module);
  return module.exports;
}

// The functions of one section, run from its own file alone.
export function loadSection(name) {
  return exportsOf(filled(sectionSource(name)));
}

// The functions of every section, as the joined script exports them.
export function loadScript() {
  return exportsOf(scriptText());
}

// Runs `text` as the page would, with `win` as its window and no `module` in sight.
function runTextInWindow(text, win) {
  new Function("window", "module", text)(win, undefined);
}

export function runInWindow(win) {
  runTextInWindow(scriptText(), win);
}

export function runSectionInWindow(name, win) {
  runTextInWindow(filled(sectionSource(name)), win);
}

// Lets every queued promise reaction run.
export function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}
