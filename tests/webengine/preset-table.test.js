"use strict";
// The page's preset table and the plug-in's program list are one table: the same presets in the
// same order, the same names, the same values (each the float the plug-in holds).
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const path = require("node:path");
const w = require("./webengine");

const TOOL = process.env.ZK_NATIVE_RENDER || path.join(w.ROOT, "build", "native_render");

test("the page's presets are the plug-in's programs", () => {
  assert.ok(fs.existsSync(TOOL), `the native render tool is missing: ${TOOL}`);
  const native = JSON.parse(execFileSync(TOOL, ["--presets"], { encoding: "utf8" }));
  // through JSON: the table is made in another realm, whose arrays and objects are not this one's
  const page = JSON.parse(JSON.stringify(w.pageScripts(["web/full/delay-full-presets.js"]).OrvaleDelayPresets));
  assert.deepEqual(
    page.map((p) => p.name),
    native.map((p) => p.name),
  );
  page.forEach((p, i) => {
    const theirs = native[i].values;
    assert.deepEqual(Object.keys(p.values).sort(), Object.keys(theirs).sort(), p.name);
    for (const [id, x] of Object.entries(p.values)) assert.equal(Math.fround(x), theirs[id], `${p.name} ${id}`);
  });
});
