"use strict";
// The page against the native edition: the face's parameters (DelayVell's params) are the
// description's host parameters, and the settings the face hands the preview engine (DelayVell.state())
// are the engine settings the edition's map makes from the same values. The native side comes from
// edition_facts (tests/edition/EditionFacts.cpp), built with the plug-in.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const fs = require("node:fs");
const { execFileSync } = require("node:child_process");
const h = require("./harness");

const PAGE = "../../../web/index.html";
const TOOL = process.env.ZK_EDITION_FACTS || path.join(__dirname, "..", "..", "build", "edition_facts");

/** The native facts for the host parameters' values (their defaults when none are given). */
function nativeFacts(values = []) {
  assert.ok(fs.existsSync(TOOL), `the edition facts tool is missing: ${TOOL} (build the project, or set ZK_EDITION_FACTS)`);
  return JSON.parse(execFileSync(TOOL, values.map(String), { encoding: "utf8" }));
}

/** Values compared as the native side stores them: 32-bit floats. */
const asFloat = (x) => Math.fround(x);

test("the face's parameters are the description's host parameters", async () => {
  const facts = nativeFacts();
  const face = await h.open(PAGE, { hosted: false });
  const page = await face.page.evaluate(() =>
    Object.values(DelayVell.kit.specs).map((s) => ({
      id: s.id,
      label: s.label,
      min: s.min,
      max: s.max,
      def: s.def,
      log: s.log === true,
      choices: s.choices ? [...s.choices] : null,
      toggle: s.toggle === true,
    }))
  );
  const bypass = await face.page.evaluate(() => DelayVell.kit.v.bypass);
  await face.close();

  // the on/off button is the host's bypass; every other host parameter is a control, in host order
  const controls = facts.settings.filter((s) => s.id !== facts.bypassId);
  assert.deepEqual(page.map((s) => s.id), controls.map((s) => s.id), "the face's parameters, in order");
  for (const [i, s] of controls.entries()) {
    const p = page[i];
    assert.equal(p.label, s.label, `${s.id}: label`);
    assert.equal(asFloat(p.def ?? 0), asFloat(s.def), `${s.id}: default`);
    if (s.type === "choice") {
      assert.deepEqual(p.choices, s.options, `${s.id}: options`);
    } else if (s.type === "switch") {
      assert.ok(p.toggle, `${s.id}: a switch`);
    } else {
      assert.deepEqual([p.min, p.max].map(asFloat), [s.min, s.max].map(asFloat), `${s.id}: range`);
      assert.equal(p.log, s.scale === "logarithmic", `${s.id}: logarithmic travel`);
    }
  }
  const native = facts.settings.find((s) => s.id === facts.bypassId);
  assert.equal(native.type, "switch");
  assert.equal(bypass, native.def, "the on/off button starts where the host's bypass does");
});

test("the face's engine settings are the ones the edition's map makes", async () => {
  const ids = nativeFacts().settings.map((s) => s.id);
  // the defaults, the far ends, and values in between (host order: Note, Feedback, Tone, Mix, Bypass)
  const cases = [null, [3, 55, 2500, 40, 0], [5, 110, 500, 100, 1], [0, 0, 20000, 0, 0], [4, 12.5, 1234.5, 71.25, 1]];
  const face = await h.open(PAGE, { hosted: false });
  const math = await face.page.evaluate(() => {
    const m = orvaleDelayMath();
    const keys = (list) => list.map((o) => ({ key: o.key, name: o.name }));
    return { flavour: keys(m.FLAVOURS), mode: keys(m.MODES), div: keys(m.NOTES) };
  });
  for (const values of cases) {
    const facts = nativeFacts(values ?? []);
    if (values)
      await face.page.evaluate(
        ([ids, values]) => ids.forEach((id, i) => DelayVell.kit.set(id, values[i])),
        [ids, values]
      );
    const { state, bpm } = await face.page.evaluate(() => ({ state: DelayVell.state(), bpm: DelayVell.song.bpm }));
    const what = values ? values.join(", ") : "defaults";

    // the web engine's names for the native settings array
    const want = {};
    for (const [i, s] of facts.engine.entries()) {
      const x = facts.inner[i];
      if (s.type === "choice") {
        assert.deepEqual(math[s.id].map((o) => o.name), s.options, `${s.id}: the web engine's options`);
        want[s.id] = math[s.id][x].key;
      } else if (s.type === "switch") {
        want[s.id] = x > 0.5;
      } else {
        want[s.id] = asFloat(x);
      }
    }
    // The preview has no host: its engine's own tempo is the song's (natively the host's tempo
    // wins over the fixed one while sync is on, which the edition holds on).
    assert.equal(want.sync, true, "sync on");
    assert.equal(state.tempo, bpm, `${what}: the preview's tempo`);
    delete want.tempo;
    const got = { ...state };
    delete got.tempo;
    for (const k of Object.keys(got)) if (typeof got[k] === "number") got[k] = asFloat(got[k]);
    assert.deepEqual(got, want, `${what}: the engine settings`);
  }
  await face.close();
});
