"use strict";
// The factory presets: every one sets every setting but Bypass to a value the engine takes as it
// stands (numbers inside their ranges, choices and switches whole and on the list), names unique.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const w = require("./webengine");

const PRESETS = w.pageScripts(["web/full/delay-full-presets.js"]).OrvaleDelayPresets;
// the engine's settings by id; div, flavour and mode are menus, sync and hold switches
const decl = w.delay(48000).proc.decl;
const IDS = Object.keys(decl).filter((id) => id !== "bypass").sort();

test("the table has at least twelve presets with distinct names", () => {
  assert.ok(Array.isArray(PRESETS) && PRESETS.length >= 12, String(PRESETS && PRESETS.length));
  const names = PRESETS.map((p) => p.name);
  assert.ok(names.every((n) => typeof n === "string" && n.trim() === n && n.length > 0 && n.length <= 24), names.join());
  assert.equal(new Set(names.map((n) => n.toLowerCase())).size, names.length);
});

test("every preset sets every setting but Bypass to a value the engine takes unchanged", () => {
  assert.equal(IDS.length, 17);
  for (const p of PRESETS) {
    assert.deepEqual(Object.keys(p.values).sort(), IDS, p.name);
    for (const id of IDS) {
      const x = p.values[id];
      const form = decl[id];
      const where = p.name + " " + id + " = " + x;
      assert.ok(typeof x === "number" && Number.isFinite(x), where);
      if (form.bool) assert.ok(x === 0 || x === 1, where);
      else if (form.options) assert.ok(Number.isInteger(x) && x >= 0 && x < form.options.length, where);
      else assert.ok(x >= form.min && x <= form.max, where);
    }
  }
});
