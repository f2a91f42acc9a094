"use strict";
// Orvale Delay's face: every control reaches its setting, presets repaint the page (chosen in a
// browser, or sent to the plug-in as a program and brought back by its state), and the layout
// at every window size (nothing cut off, nothing overlapping), with screenshots for looking at.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const fs = require("node:fs");
const { execFileSync } = require("node:child_process");
const h = require("./harness");

const PAGE = "../../../web/full/index.html";
const STORE = "zkwin2.zk-orvale-delay";
const ARTEFACTS = process.env.ZK_ARTEFACT_DIR || path.join(__dirname, "..", "..", "build", "test-artefacts");
const SIZES = ["0.75", "0.9", "1", "1.1", "1.25", "1.5", "fit"];
// prints the plug-in's own host parameters (tests/edition/EditionFacts.cpp), built with it
const FACTS = process.env.ZK_EDITION_FACTS || path.join(__dirname, "..", "..", "build", "edition_facts");

const started = (face, p = {}) => face.state({ p, clip: 1, bpm: 120 });
const values = (face) => face.page.evaluate(() => Object.assign({}, DelayFull.kit.v));
const presets = (face) => face.page.evaluate(() => DelayFull.presets.map((p) => ({ name: p.name, values: Object.assign({}, p.values) })));
const menuText = (face) => face.page.evaluate(() => {
  const m = document.getElementById("preset");
  return m.options[m.selectedIndex].textContent;
});

/** What the page shows for each setting: knob readouts, menu choices, switch states. */
function shown(face) {
  return face.page.evaluate(() => {
    const out = {};
    for (const box of document.querySelectorAll(".vellControls [data-id]")) {
      const id = box.dataset.id;
      const sel = box.querySelector("select");
      const btn = box.querySelector("button");
      out[id] = sel ? sel.options[sel.selectedIndex].textContent : btn ? btn.getAttribute("aria-pressed") : box.querySelector("b").textContent;
    }
    return out;
  });
}

/** Moves a control as a user would: a knob one key step up, a menu to another choice, a switch clicked. */
async function move(face, id) {
  const box = face.page.locator(`.vellControls [data-id="${id}"]`);
  const kind = await box.evaluate((b) => (b.querySelector("select") ? "menu" : b.querySelector("button") ? "switch" : "knob"));
  if (kind === "knob") {
    await box.focus();
    await face.page.keyboard.press("ArrowUp");
  } else if (kind === "menu") {
    const now = await box.locator("select").inputValue();
    await box.locator("select").selectOption(now === "1" ? "2" : "1");
  } else await box.locator("button").click();
  return kind;
}

test("the face's settings are the plug-in's host parameters: names, ranges, defaults, lists, travel", async () => {
  assert.ok(fs.existsSync(FACTS), `the edition facts tool is missing: ${FACTS} (build the project, or set ZK_EDITION_FACTS)`);
  const facts = JSON.parse(execFileSync(FACTS, ["--full"], { encoding: "utf8" }));
  const face = await h.open(PAGE, { hosted: false });
  const specs = await face.page.evaluate(() => JSON.parse(JSON.stringify(DelayFull.kit.specs)));
  await face.close();
  const f = Math.fround;
  const host = facts.settings.filter((s) => s.id !== facts.bypassId);
  assert.deepEqual(Object.keys(specs).sort(), host.map((s) => s.id).sort());
  for (const s of host) {
    const p = specs[s.id];
    assert.equal(p.label, s.label, s.id);
    assert.equal(f(p.def ?? 0), f(s.def), `${s.id}: default`);
    if (s.type === "choice") assert.deepEqual(p.choices, s.options, `${s.id}: options`);
    else if (s.type === "switch") assert.equal(p.toggle, true, `${s.id}: a switch`);
    else {
      assert.deepEqual([p.min, p.max].map(f), [s.min, s.max].map(f), `${s.id}: range`);
      // a time range that starts above 0 maps like a logarithmic one in the host
      assert.equal(p.log === true, s.scale === "logarithmic" || (s.scale === "time" && s.min > 0), `${s.id}: travel`);
    }
  }
  assert.equal(facts.settings.find((s) => s.id === facts.bypassId).type, "switch");
});

for (const mode of h.MODES) {
  test(`every control reaches its setting (${mode.name})`, async () => {
    const face = await h.open(PAGE, { hosted: mode.hosted });
    if (mode.hosted) await started(face);
    else {
      // the drum loop is a song at 104 BPM, whose tempo is in force as a host's would be;
      // with pink noise the Tempo setting times the repeats
      assert.equal((await face.page.evaluate(() => DelayFull.state())).tempo, 104);
      await face.page.selectOption("#source", "pink");
    }
    const ids = await face.page.evaluate(() => Object.keys(DelayFull.kit.specs));
    assert.equal(ids.length, 17);
    for (const id of ids) {
      await face.take();
      const before = await face.page.evaluate(() => DelayFull.state());
      const kind = await move(face, id);
      const v = (await values(face))[id];
      if (mode.hosted) {
        const sets = (await face.take()).filter((m) => m.t === "set");
        assert.deepEqual(sets, [{ t: "set", id, v: kind === "switch" ? v !== 0 : v }], id);
      } else {
        // the preview engine's record follows the control
        const after = await face.page.evaluate(() => DelayFull.state());
        assert.notDeepEqual(after[id], before[id], id);
        const changedKeys = Object.keys(after).filter((k) => JSON.stringify(after[k]) !== JSON.stringify(before[k]));
        assert.deepEqual(changedKeys, [id], id);
      }
    }
    // the power button is Bypass
    await face.take();
    await face.page.click("#vellPower");
    if (mode.hosted) assert.deepEqual(await face.take(), [{ t: "set", id: "bypass", v: 1 }]);
    else assert.equal((await face.page.evaluate(() => DelayFull.state())).bypass, true);
    await face.close();
  });
}

test("presets in a browser: the menu sets every value and repaints the page; a move makes it modified", async () => {
  const face = await h.open(PAGE, { hosted: false });
  const table = await presets(face);
  assert.ok(table.length >= 12);
  assert.equal(await menuText(face), table[0].name); // a fresh page holds the first preset's values
  for (let i = 0; i < table.length; i++) {
    await face.page.selectOption("#preset", String(i));
    const v = await values(face);
    for (const [id, x] of Object.entries(table[i].values)) assert.equal(v[id], x, `${table[i].name} ${id}`);
    assert.equal(await menuText(face), table[i].name);
  }
  const slap = table.findIndex((p) => p.name === "Slapback");
  const dual = table.findIndex((p) => p.name === "Wide Dual");
  await face.page.selectOption("#preset", String(slap));
  const s = await shown(face);
  assert.deepEqual(
    [s.time, s.feedback, s.lowcut, s.highcut, s.width, s.flavour, s.mode, s.sync, s.hold],
    ["105 ms", "10 %", "160 Hz", "6.50 kHz", "70 %", "Tape", "Stereo", "false", "false"]
  );
  await face.page.click("#presetNext"); // the arrows step through the list
  await face.page.selectOption("#preset", String(dual));
  const d = await shown(face);
  assert.deepEqual([d.mode, d.spread, d.width, d.feedback], ["Dual", "R × 1.49", "180 %", "40 %"]);
  // one move away from the preset: the menu says so, and going back names it again
  await face.page.locator('[data-id="width"]').focus();
  await face.page.keyboard.press("ArrowDown");
  assert.equal(await menuText(face), "Wide Dual · modified");
  await face.page.evaluate(() => DelayFull.kit.set("width", 180));
  assert.equal(await menuText(face), "Wide Dual");
  await face.page.click("#presetPrev");
  assert.equal(await menuText(face), table[dual - 1].name);
  await face.close();
});

test("presets in the plug-in: one program request, the values come back with the state", async () => {
  const face = await h.open(PAGE, { hosted: true });
  const table = await presets(face);
  const dub = table.findIndex((p) => p.name === "Dub Tape Echo");
  await face.page.selectOption("#preset", String(dub)); // before the first state: nothing goes out
  assert.deepEqual((await face.sent()).filter((m) => m.t === "program"), []);
  await started(face);
  await face.take();
  await face.page.selectOption("#preset", String(dub));
  assert.deepEqual(await face.take(), [{ t: "program", v: dub }]);
  assert.equal((await values(face)).feedback, 42); // the page waits for the plug-in's values
  assert.equal(await menuText(face), "Dub Tape Echo"); // and shows the choice meanwhile
  // the plug-in's state: numbers in single precision, switches as booleans
  const p = {};
  for (const [id, x] of Object.entries(table[dub].values)) p[id] = id === "sync" || id === "hold" ? x === 1 : Math.fround(x);
  await started(face, p);
  const s = await shown(face);
  assert.deepEqual([s.feedback, s.highcut, s.div, s.sync, s.mix], ["86 %", "2.60 kHz", "1/8 D", "true", "36 %"]);
  assert.equal(await menuText(face), "Dub Tape Echo");
  await started(face, Object.assign({}, p, { feedback: 80 }));
  assert.equal(await menuText(face), "Dub Tape Echo · modified");
  await face.close();
});

/** Rectangles of the chassis and its parts, in viewport pixels. */
function layout(face) {
  return face.page.evaluate(() => {
    const r = (e) => {
      const b = e.getBoundingClientRect();
      return { x: b.left, y: b.top, r: b.right, b: b.bottom, name: e.dataset.id || e.id || e.className || e.tagName };
    };
    const all = (sel) => Array.from(document.querySelectorAll(sel)).filter((e) => e.getClientRects().length > 0);
    // texts that must show whole: captions, readouts, menus, buttons, titles, the foot
    const cut = all(".vellKnob > i, .vellKnob > b, .vellSwitch > i, select, button, .fullBay > h2, .vellSeal, .maker, .vellFoot > *, #vellStatus")
      .filter((e) => e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)
      .map((e) => (e.dataset.id || e.id || e.className || e.tagName) + ": " + e.textContent);
    // a menu's longest choice must fit between its paddings
    const pen = document.createElement("canvas").getContext("2d");
    for (const sel of all("select")) {
      const st = getComputedStyle(sel);
      pen.font = st.fontWeight + " " + st.fontSize + " " + st.fontFamily;
      const room = sel.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight);
      const spacing = parseFloat(st.letterSpacing) || 0;
      for (const o of sel.options) {
        const text = st.textTransform === "uppercase" ? o.textContent.toUpperCase() : o.textContent;
        if (pen.measureText(text).width + spacing * text.length > room + 0.5) cut.push((sel.id || sel.getAttribute("aria-label")) + ": " + text);
      }
    }
    return {
      app: r(document.getElementById("app")),
      view: { x: 0, y: 0, r: innerWidth, b: innerHeight },
      parts: all(".vellTop > *, .vellRight > *, .vellScene, .fullPresets, .vellPlate, .vellMeter, .vellFoot > *").map(r),
      bays: all(".fullBay").map((b) => ({ bay: r(b), controls: Array.from(b.querySelectorAll("[data-id]")).map(r) })),
      cut,
    };
  });
}

const inside = (a, b) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.r <= b.r + 0.5 && a.b <= b.b + 0.5;
const overlap = (a, b) => Math.min(a.r, b.r) - Math.max(a.x, b.x) > 0.5 && Math.min(a.b, b.b) - Math.max(a.y, b.y) > 0.5;

test("layout at every window size: all of it on screen, nothing cut or overlapping; screenshots", async () => {
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  for (const size of SIZES) {
    const z = size === "fit" ? 1.2 : Number(size);
    const viewport = size === "fit" ? { width: 1100, height: 812 } : { width: Math.ceil(900 * z) + 16, height: Math.ceil(660 * z) + 16 };
    const face = await h.open(PAGE, { hosted: false, viewport, storage: { [STORE]: size } });
    await face.page.emulateMedia({ reducedMotion: "reduce" }); // settings at rest dim at once
    await face.page.evaluate(() => document.fonts.ready);
    // the longest text the preset menu can show: the longest name, modified
    await face.page.evaluate(() => {
      const names = DelayFull.presets.map((p) => p.name);
      DelayFull.choose(names.indexOf(names.reduce((a, b) => (b.length > a.length ? b : a))));
      DelayFull.kit.set("width", DelayFull.kit.v.width + 1);
    });
    const L = await layout(face);
    const where = `at ${size}`;
    assert.ok(Math.abs(L.app.r - L.app.x - 900 * z) < 1 && Math.abs(L.app.b - L.app.y - 660 * z) < 1, `${where}: ${JSON.stringify(L.app)}`);
    assert.ok(inside(L.app, L.view), `${where}: the chassis is off screen`);
    for (const p of L.parts) assert.ok(inside(p, L.app), `${where}: ${p.name} outside the chassis`);
    const controls = L.bays.flatMap((b) => b.controls);
    assert.equal(controls.length, 17, where);
    for (const b of L.bays) for (const c of b.controls) assert.ok(inside(c, b.bay), `${where}: ${c.name} outside its bay`);
    const boxes = L.bays.map((b) => b.bay).concat(controls);
    for (let i = 0; i < boxes.length; i++)
      for (let j = i + 1; j < boxes.length; j++) {
        const nested = inside(boxes[j], boxes[i]) || inside(boxes[i], boxes[j]);
        if (!nested) assert.ok(!overlap(boxes[i], boxes[j]), `${where}: ${boxes[i].name} overlaps ${boxes[j].name}`);
      }
    assert.deepEqual(L.cut, [], `${where}: texts cut`);
    await face.page.screenshot({ path: path.join(ARTEFACTS, `orvale-delay-face-${size === "fit" ? "fit" : Math.round(z * 100)}.png`) });
    await face.close();
  }
  // inside the plug-in: fitted to the editor window by the design size 900 × 660 (the height
  // limits it here), no preview controls
  const face = await h.open(PAGE, { hosted: true, viewport: { width: 1125, height: 726 } });
  await started(face, { mode: 1, div: 3, sync: true, feedback: 60 });
  const t = await face.page.evaluate(() => document.getElementById("app").style.transform);
  assert.equal(t, "scale(1.1)");
  assert.equal(await face.page.locator("#play").count(), 0);
  // the full edition's own seal, and no offer of a full version in its foot
  assert.equal(await face.page.locator(".vellSeal").textContent(), "Full Edition");
  assert.equal(await face.page.getByText("Get the full version").count(), 0);
  assert.deepEqual((await layout(face)).cut, []);
  await face.page.screenshot({ path: path.join(ARTEFACTS, "orvale-delay-face-hosted-110.png") });
  await face.close();
});

test("the scene shows the mode: dual ripples run on the right at their own time; hold stands them still", async () => {
  const face = await h.open(PAGE, { hosted: false });
  const dual = (await presets(face)).findIndex((p) => p.name === "Wide Dual");
  await face.page.selectOption("#preset", String(dual));
  const frame = () => face.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
  const ripple = () => face.page.evaluate(() => Object.assign({}, DelayFull.ripples[0]));
  await face.page.evaluate(() => DelayFull.ripples.push({ t0: performance.now() - 400, amp: 1 }));
  await frame();
  const r = await ripple();
  const spread = (await values(face)).spread;
  assert.ok(Math.abs(r.uR - r.u / Math.pow(2, spread / 100)) < 1e-9, JSON.stringify(r));
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  await face.page.screenshot({ path: path.join(ARTEFACTS, "orvale-delay-face-dual.png") });
  // held: the ripple stands, and no hit sets a new one off
  await face.page.click('[data-id="hold"] button');
  await frame();
  const u0 = (await ripple()).u;
  await face.page.evaluate(() => DelayFull.take({ type: "meter", inPk: 0.9, inL: 0.9, inR: 0.9 }));
  await frame();
  await frame();
  assert.equal((await ripple()).u, u0);
  assert.equal(await face.page.evaluate(() => DelayFull.ripples.length), 1);
  await face.page.screenshot({ path: path.join(ARTEFACTS, "orvale-delay-face-held.png") });
  // let go: it travels on from where it stood
  await face.page.click('[data-id="hold"] button');
  await face.page.waitForFunction((u0) => DelayFull.ripples[0].u > u0, u0);
  await face.close();
});
