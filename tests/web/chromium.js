"use strict";
// Finds the system's Chromium on PATH. The page tests drive it with playwright-core
// and never download a browser of their own.
const fs = require("node:fs");
const path = require("node:path");

const NAMES = ["chromium", "chromium-browser"];

/** @returns {string} the full path of the first Chromium found on PATH */
function findChromium() {
  const dirs = (process.env.PATH || "").split(path.delimiter).filter(Boolean);
  for (const name of NAMES) {
    for (const dir of dirs) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        if (fs.statSync(file).isFile()) return file;
      } catch (_) {
        // not here
      }
    }
  }
  throw new Error(
    "page tests: no Chromium on PATH (looked for " + NAMES.join(", ") + "). " +
      "Install Debian's chromium package (scripts/setup.sh does) and run again."
  );
}

module.exports = { findChromium };
