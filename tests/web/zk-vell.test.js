"use strict";
// ZKVell, the chassis kit, with parameters the delay face does not use: a switch, a bipolar knob,
// a stepped knob and the default readout; missing page hooks.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

/** Starts the kit in the fixture with these parameters; drop lists selectors removed first. */
function init(face, drop = []) {
  return face.page.evaluate((drop) => {
    for (const sel of drop) document.querySelectorAll(sel).forEach((e) => e.remove());
    window.__changes = [];
    window.kit = ZKVell.init({
      id: "kit-test",
      name: "Test",
      params: [
        { id: "hold", label: "Hold", toggle: true },
        { id: "width", label: "Width", min: -100, max: 100, bipolar: true, unit: "%" },
        { id: "gain", label: "Gain", min: 0, max: 1, def: 0.25, unit: "dB" },
        { id: "steps", label: "Steps", min: 0, max: 10, step: 1, def: 3 },
        { id: "mode", label: "Mode", choices: ["A", "B", "C"] },
      ],
      onChange: (id, x) => window.__changes.push([id, x]),
    });
  }, drop);
}

const arcOf = (face, id) => face.page.evaluate((id) => document.querySelector(`[data-id="${id}"] path.value`).getAttribute("d"), id);

/** The arc path as the drawing defines it: clockwise, radius 30, two decimals. */
function arc(a0, a1) {
  const p = (a) => (30 * Math.sin(a)).toFixed(2) + " " + (-30 * Math.cos(a)).toFixed(2);
  return `M${p(a0)} A30 30 0 ${a1 - a0 > Math.PI ? 1 : 0} 1 ${p(a1)}`;
}

test("drawing and readouts: default readout, bipolar arcs, the track", async () => {
  const face = await h.open("vell.html", { hosted: false });
  await init(face);
  const texts = await face.page.evaluate(() => ({
    name: document.querySelector(".vellName").textContent,
    foot: document.querySelector(".vellFoot").textContent,
    gain: document.querySelector('[data-id="gain"] b').textContent,
    label: document.querySelector('[data-id="gain"]').getAttribute("aria-label"),
    valuetext: document.querySelector('[data-id="gain"]').getAttribute("aria-valuetext"),
    track: document.querySelector('[data-id="gain"] path.track').getAttribute("d"),
    grad: document.querySelector('[data-id="gain"] circle.cap').getAttribute("fill"),
  }));
  assert.equal(texts.name, "TestVell");
  assert.equal(texts.foot, "Preview: a sound to hear it with, in the browser" + "Get the full version");
  assert.deepEqual([texts.gain, texts.label, texts.valuetext], ["0.3 dB", "Gain", "0.3 dB"]);
  assert.equal(texts.track, arc(-2.36, 2.36));
  assert.equal(texts.grad, "url(#lk_gain)");
  // a bipolar knob at its centre shows no value arc; off centre the arc grows from 12 o'clock
  assert.equal(await arcOf(face, "width"), "");
  await face.page.evaluate(() => kit.set("width", 50));
  assert.equal(await arcOf(face, "width"), arc(0, 1.18));
  await face.page.evaluate(() => kit.set("width", -100));
  assert.equal(await arcOf(face, "width"), arc(-2.36, 0));
  // a plain knob's arc grows from the start; knobs clamp, a choice menu takes its index
  await face.page.evaluate(() => kit.set("gain", 7));
  assert.equal(await arcOf(face, "gain"), arc(-2.36, 2.36));
  assert.equal(await face.page.evaluate(() => kit.v.gain), 1);
  await face.page.evaluate(() => kit.set("mode", 2));
  assert.equal(await face.page.inputValue("[data-id=mode] select"), "2");
  await face.close();
});

test("switch and stepped knob: clicks, key steps, drag rounding, values sent when hosted", async () => {
  const face = await h.open("vell.html", { hosted: true, viewport: { width: 900, height: 560 } });
  await init(face);
  await face.state({ p: {}, clip: 1 });
  await face.take();
  const btn = "[data-id=hold] button";
  assert.equal(await face.page.getAttribute(btn, "aria-pressed"), "false");
  await face.page.click(btn);
  assert.equal(await face.page.getAttribute(btn, "aria-pressed"), "true");
  await face.page.click(btn);
  // a stepped knob: each arrow moves by one step even though 0.02 of the range rounds to nothing
  await face.page.focus('[data-id="steps"]');
  await face.page.keyboard.press("ArrowUp");
  await face.page.keyboard.press("ArrowUp");
  await face.page.keyboard.press("Shift+ArrowDown");
  assert.equal(await face.page.evaluate(() => kit.v.steps), 4);
  assert.deepEqual(await face.take(), [
    { t: "set", id: "hold", v: true },
    { t: "set", id: "hold", v: false },
    { t: "set", id: "steps", v: 4 },
    { t: "set", id: "steps", v: 5 },
    { t: "set", id: "steps", v: 4 },
  ]);
  // dragging rounds to the step: 40 px of 180 over 0 … 10 from 4 is 6.2, so 6
  const box = await face.page.locator('[data-id="steps"] svg').boundingBox();
  await face.page.mouse.move(box.x + 37, box.y + 37);
  await face.page.mouse.down();
  await face.page.mouse.move(box.x + 37, box.y + 37 - 40);
  await face.page.mouse.up();
  assert.equal(await face.page.evaluate(() => kit.v.steps), 6);
  // a value from the plug-in is stored as it comes and reported, a boolean as 0 or 1
  await face.page.waitForTimeout(300); // past the 250 ms in which the page's own moves stand
  await face.state({ p: { hold: true, width: 250, steps: "7" }, clip: 1 });
  assert.deepEqual(await face.page.evaluate(() => [kit.v.hold, kit.v.width, kit.v.steps]), [1, 250, 6]);
  const changes = await face.page.evaluate(() => window.__changes.slice(-2));
  assert.deepEqual(changes, [
    ["hold", 1],
    ["width", 250],
  ]);
  await face.close();
});

test("missing page hooks are skipped", async () => {
  const face = await h.open("vell.html", { hosted: false });
  await init(face, [".vellName", ".vellFoot", ".vellSeal", ".vellControls", "#vellPower", "#winSize"]);
  // without the row the controls go straight onto the plate
  const n = await face.page.evaluate(() => document.querySelectorAll(".vellPlate > [data-id]").length);
  assert.equal(n, 5);
  await face.page.evaluate(() => kit.meter(document.getElementById("mIn"), 2));
  assert.equal(await face.page.evaluate(() => parseFloat(document.querySelector("#mIn > i").style.height)), 100);
  await face.page.evaluate(() => kit.meter(null, 0.5));
  await face.close();
});

test("a drag whose release never arrived ends: no hovering drag, the gesture closed once", async () => {
  // 18 px of 180 over −100 … 100 from 0 is 20; the pointer then goes on to 30 px (33.3 if still dragging)
  const cases = [
    {
      name: "a move with the primary button up",
      // the first move the page sees after a release it missed
      cut: () => {
        const k = document.querySelector('[data-id="width"]');
        const r = k.querySelector("svg").getBoundingClientRect();
        const e = new PointerEvent("pointermove", {
          pointerId: window.__pid,
          pointerType: "mouse",
          buttons: 0,
          clientX: r.x + r.width / 2,
          clientY: r.y + r.height / 2 - 24,
          bubbles: true,
        });
        k.dispatchEvent(e);
      },
    },
    {
      name: "the pointer capture taken away",
      cut: () => document.querySelector('[data-id="width"]').releasePointerCapture(window.__pid),
    },
  ];
  for (const c of cases) {
    const face = await h.open("vell.html", { hosted: true, viewport: { width: 900, height: 560 } });
    await init(face);
    await face.state({ p: {}, clip: 1 });
    await face.page.evaluate(() =>
      document.querySelector('[data-id="width"]').addEventListener("pointerdown", (e) => (window.__pid = e.pointerId))
    );
    await face.take();
    const box = await face.page.locator('[data-id="width"] svg').boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await face.page.mouse.move(x, y);
    await face.page.mouse.down();
    await face.page.mouse.move(x, y - 18);
    assert.equal(await face.page.evaluate(() => kit.v.width), 20, c.name);
    await face.page.evaluate(c.cut);
    await face.page.mouse.move(x, y - 30, { steps: 3 });
    assert.equal(await face.page.evaluate(() => kit.v.width), 20, `${c.name}: the value stays where the drag ended`);
    await face.page.mouse.up();
    assert.deepEqual(
      (await face.take()).filter((m) => m.t === "grab"),
      [
        { t: "grab", id: "width", v: true },
        { t: "grab", id: "width", v: false },
      ],
      `${c.name}: one gesture, opened and closed`
    );
    await face.close();
  }
});

test("a choice menu shows the nearest choice for a plug-in value off its list; the value is kept as it came", async () => {
  const face = await h.open("vell.html", { hosted: true, viewport: { width: 900, height: 560 } });
  await init(face);
  const cases = [
    // [value from the plug-in, the menu's choice]
    [7, "2"],
    [-1, "0"],
    [1.4, "1"],
    [1.6, "2"],
    [2.5, "2"],
    [-0.4, "0"],
    [1e9, "2"],
    [true, "1"],
  ];
  for (const [x, want] of cases) {
    await face.state({ p: { mode: x }, clip: 1 });
    const shown = await face.page.evaluate(() => {
      const sel = document.querySelector("[data-id=mode] select");
      return { value: sel.value, text: sel.selectedOptions[0] ? sel.selectedOptions[0].textContent : "" };
    });
    assert.equal(shown.value, want, `${x}`);
    assert.equal(shown.text, ["A", "B", "C"][Number(want)], `${x}: the menu is not blank`);
    assert.equal(await face.page.evaluate(() => kit.v.mode), x === true ? 1 : x, `${x} is stored as it came`);
  }
  await face.close();
});
