"use strict";
// The delay face on the Vell chassis: formats, knob gestures, following the plug-in, ripples,
// meters, the aqueduct scene, the preview wiring, and screenshots for looking at.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const fs = require("node:fs");
const h = require("./harness");

const PAGE = "../../../web/index.html";
const STORE = "zkwin2.zk-delay-vell";

const near = (a, b, tol, msg) => assert.ok(Math.abs(a - b) <= tol, `${msg}: ${a}, want ${b} ± ${tol}`);
const value = (face, id) => face.page.evaluate((id) => DelayVell.kit.v[id], id);
const setValue = (face, id, x) => face.page.evaluate(([id, x]) => DelayVell.kit.set(id, x), [id, x]);
const nextFrame = (face) => face.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
const readout = (face, id) => face.page.evaluate((id) => document.querySelector(`[data-id="${id}"] b`).textContent, id);

/** A state message that starts the hosted page, with the plug-in's values. */
const started = (face, p = {}) => face.state({ p, clip: 1, bpm: 104 });

/** Centre of a knob's drawing in viewport pixels. */
async function knobCentre(face, id) {
  const box = await face.page.locator(`[data-id="${id}"] svg`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

/** Presses on a knob, moves up by each of the travels (screen px from the press), and releases. */
async function drag(face, id, travels, { shift = [] } = {}) {
  const c = await knobCentre(face, id);
  await face.page.mouse.move(c.x, c.y);
  await face.page.mouse.down();
  const seen = [];
  for (let i = 0; i < travels.length; i++) {
    if (shift[i]) await face.page.keyboard.down("Shift");
    await face.page.mouse.move(c.x, c.y - travels[i], { steps: 3 });
    seen.push(await value(face, id));
    if (shift[i]) await face.page.keyboard.up("Shift");
  }
  await face.page.mouse.up();
  return seen;
}

test("readouts: frequency and time formats", async () => {
  const face = await h.open(PAGE, { hosted: false });
  const hz = [
    [500, "500 Hz"],
    [999.4, "999 Hz"],
    [999.6, "1000 Hz"], // rounds up, still below 1000
    [1000, "1.00 kHz"],
    [7000, "7.00 kHz"],
    [9999.6, "10.00 kHz"],
    [10000, "10.0 kHz"],
    [20000, "20.0 kHz"],
  ];
  for (const [x, want] of hz) {
    await setValue(face, "highcut", x);
    assert.equal(await readout(face, "highcut"), want, `Tone ${x}`);
  }
  const ms = [
    [19.6, "20 ms"],
    [999.4, "999 ms"],
    [1000, "1.00 s"],
    [1153.8, "1.15 s"],
  ];
  for (const [x, want] of ms) assert.equal(await face.page.evaluate((x) => DelayVell.fmtMs(x), x), want);
  await setValue(face, "feedback", 42.5);
  await setValue(face, "mix", 0);
  assert.deepEqual([await readout(face, "feedback"), await readout(face, "mix")], ["43 %", "0 %"]);
  // a knob at the start of its scale shows the track without a value arc
  assert.equal(await face.page.evaluate(() => document.querySelector('[data-id="mix"] path.value').getAttribute("d")), "");
  await face.close();
});

test("note time label at 104 BPM, and the tempo from the plug-in", async () => {
  const face = await h.open(PAGE, { hosted: true });
  const label = () => face.page.evaluate(() => document.querySelector(".vellNoteTime").textContent);
  assert.equal(await label(), "288 ms"); // 1/8 = 60000 / 104 × 0.5
  await face.page.selectOption("[data-id=div] select", "0");
  assert.equal(await label(), "1.15 s"); // 1/2 before the plug-in has spoken: the page keeps it
  await face.state({ p: { div: 0 }, bpm: 120, clip: 1 });
  await nextFrame(face); // a new tempo shows at the next frame
  assert.equal(await label(), "1.00 s");
  await face.state({ p: {}, bpm: 0, clip: 1 }); // no tempo from the host: the last one stays
  assert.equal(await face.page.evaluate(() => DelayVell.song.bpm), 120);
  // the engine's own time wins once reported; a report of 0 keeps the last good one
  await face.state({ p: {}, bpm: 120, x: { type: "meter", live: false, tL: 400 } }); // not live: not taken
  await face.state({ p: {}, bpm: 120, x: { type: "meter", live: true, tL: 612.4 } });
  await nextFrame(face);
  assert.equal(await label(), "612 ms");
  await face.state({ p: {}, bpm: 120, x: { type: "meter", live: true, tL: 0 } });
  await nextFrame(face);
  assert.equal(await label(), "612 ms");
  await face.close();
});

test("dragging: 90 px to 3162 Hz, 180 px to the end, held past it; Shift rescales the whole travel", async () => {
  const face = await h.open(PAGE, { hosted: false });
  await setValue(face, "highcut", 500);
  const [half, full, past, back] = await drag(face, "highcut", [90, 180, 260, 170]);
  near(half, 500 * Math.sqrt(40), 0.5, "90 px");
  assert.equal(full, 20000);
  assert.equal(past, 20000);
  near(back, 500 * Math.pow(40, 170 / 180), 1, "back to 170 px");
  await setValue(face, "mix", 0);
  const [plain, fine] = await drag(face, "mix", [90, 91], { shift: [false, true] });
  near(plain, 50, 1e-9, "90 px without Shift");
  near(fine, (100 * 91) / 700, 1e-9, "Shift held: 91 px of 700");
  // double-click goes back to the default
  const c = await knobCentre(face, "mix");
  await face.page.mouse.dblclick(c.x, c.y);
  assert.equal(await value(face, "mix"), 28);
  await face.close();
});

test("dragging at 150 %: 270 screen px cover the whole range (browser and hosted)", async () => {
  for (const mode of h.MODES) {
    const face = await h.open(PAGE, {
      hosted: mode.hosted,
      viewport: mode.hosted ? { width: 1350, height: 840 } : { width: 1500, height: 950 },
      storage: { [STORE]: "1.5" },
    });
    if (mode.hosted) await started(face);
    await setValue(face, "mix", 0);
    const [half, full] = await drag(face, "mix", [135, 270]);
    near(half, 50, 1e-9, `${mode.name} 135 px`);
    assert.equal(full, 100, mode.name);
    await face.close();
  }
});

test("wheel by its delta: notches, a touchpad's small deltas, lines, pages and sideways wheels", async () => {
  const face = await h.open(PAGE, { hosted: false });
  // Mix runs 0 … 100 over the knob's whole travel: 100 px of wheel (a notch) move it by 1.
  // Each case: n events of (deltaX, deltaY, deltaMode) from a starting value.
  const cases = [
    { name: "notches up", n: 100, dy: -100, from: 0, want: 100 },
    { name: "notches up, one short", n: 99, dy: -100, from: 0, want: 99 },
    { name: "notches down", n: 100, dy: 100, from: 100, want: 0 },
    { name: "touchpad, 1 px", n: 500, dy: -1, from: 0, want: 5 },
    { name: "touchpad, 4 px", n: 250, dy: -4, from: 0, want: 10 },
    { name: "a smaller notch still moves a step", n: 10, dy: -53, from: 0, want: 10 },
    { name: "a fast flick", n: 1, dy: -480, from: 0, want: 4.8 },
    { name: "three lines a notch", n: 20, dy: -3, mode: 1, from: 0, want: 20 },
    { name: "one line", n: 10, dy: 1, mode: 1, from: 50, want: 40 },
    { name: "a page is ten notches", n: 2, dy: -1, mode: 2, from: 0, want: 20 },
    { name: "sideways, to the left", n: 10, dx: -100, from: 0, want: 10 },
    { name: "sideways, to the right", n: 10, dx: 100, from: 50, want: 40 },
    { name: "past the end", n: 30, dy: -100, from: 90, want: 100 },
  ];
  for (const c of cases) {
    await setValue(face, "mix", c.from);
    const prevented = await face.page.evaluate((c) => {
      const k = document.querySelector('[data-id="mix"]');
      let all = true;
      for (let i = 0; i < c.n; i++) {
        const e = new WheelEvent("wheel", { deltaX: c.dx || 0, deltaY: c.dy || 0, deltaMode: c.mode || 0, cancelable: true, bubbles: true });
        k.dispatchEvent(e);
        all = all && e.defaultPrevented;
      }
      return all;
    }, c);
    assert.ok(prevented, "the page never scrolls from a wheel on a knob");
    near(await value(face, "mix"), c.want, 1e-6, c.name);
  }
  // a real wheel notch from the browser
  await setValue(face, "mix", 50);
  const box = await face.page.locator('[data-id="mix"] svg').boundingBox();
  await face.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await face.page.mouse.wheel(0, -100);
  await face.until(async () => (await value(face, "mix")) !== 50);
  near(await value(face, "mix"), 51, 1e-6, "one notch");
  await face.close();
});

test("arrows: 50 arrows or 200 Shift-arrows cover the range; other keys are left alone", async () => {
  const face = await h.open(PAGE, { hosted: false });
  const cases = [
    { how: "ArrowUp", n: 50, from: 0, want: 100 },
    { how: "ArrowRight", n: 49, from: 0, want: 98 },
    { how: "ArrowDown", n: 50, from: 100, want: 0 },
    { how: "Shift+ArrowUp", n: 200, from: 0, want: 100 },
    { how: "Shift+ArrowLeft", n: 100, from: 100, want: 50 },
  ];
  await face.page.focus('[data-id="mix"]');
  const other = await face.page.evaluate(() => {
    const e = new KeyboardEvent("keydown", { key: "PageUp", cancelable: true, bubbles: true });
    document.querySelector('[data-id="mix"]').dispatchEvent(e);
    return [e.defaultPrevented, DelayVell.kit.v.mix];
  });
  assert.deepEqual(other, [false, 28]);
  for (const c of cases) {
    await setValue(face, "mix", c.from);
    // one real key press, the rest as the same key events sent by the page
    await face.page.focus('[data-id="mix"]');
    await face.page.keyboard.press(c.how);
    const prevented = await face.page.evaluate(
      ({ n, key, shiftKey }) => {
        const k = document.querySelector('[data-id="mix"]');
        let all = true;
        for (let i = 0; i < n; i++) {
          const e = new KeyboardEvent("keydown", { key, shiftKey, cancelable: true, bubbles: true });
          k.dispatchEvent(e);
          all = all && e.defaultPrevented;
        }
        return all;
      },
      { n: c.n - 1, key: c.how.replace("Shift+", ""), shiftKey: c.how.startsWith("Shift+") }
    );
    assert.ok(prevented, "arrow keys' default action is stopped");
    near(await value(face, "mix"), c.want, 1e-9, `${c.n} × ${c.how} from ${c.from}`);
  }
  await face.close();
});

test("knobs and meters tell a screen reader their values; the focus glow is the keyboard's only", async () => {
  const face = await h.open(PAGE, { hosted: false });
  const aria = (sel) =>
    face.page.evaluate(
      (sel) => ["aria-valuemin", "aria-valuemax", "aria-valuenow", "aria-valuetext"].map((a) => document.querySelector(sel).getAttribute(a)),
      sel
    );
  assert.deepEqual(await aria('[data-id="highcut"]'), ["500", "20000", "7000", "7.00 kHz"]);
  assert.deepEqual(await aria('[data-id="feedback"]'), ["0", "110", "42", "42 %"]);
  await setValue(face, "highcut", 500);
  await drag(face, "highcut", [90]);
  const [, , now, text] = await aria('[data-id="highcut"]');
  near(Number(now), 500 * Math.sqrt(40), 0.001, "valuenow follows the drag");
  assert.equal(text, "3.16 kHz");
  // the glow: none after a press and a drag, shown once the keyboard moves the focus
  const glow = (id) => face.page.evaluate((id) => getComputedStyle(document.querySelector(`[data-id="${id}"] svg`)).filter, id);
  assert.equal(await face.page.evaluate(() => document.activeElement.dataset.id), "highcut");
  assert.equal(await glow("highcut"), "none");
  await face.page.keyboard.press("Tab");
  assert.equal(await face.page.evaluate(() => document.activeElement.dataset.id), "mix");
  assert.match(await glow("mix"), /drop-shadow/);
  // a key on a knob focused by the pointer lights it too
  await drag(face, "feedback", [10]);
  assert.equal(await glow("feedback"), "none");
  await face.page.keyboard.press("ArrowUp");
  assert.match(await glow("feedback"), /drop-shadow/);
  // meters: the level as a share in percent, and in dB
  await face.page.evaluate(() => DelayVell.take({ type: "meter", inPk: 0.5, outPk: 0 }));
  await face.until(async () => (await aria("#mIn"))[2] !== null && (await aria("#mIn"))[2] !== "0");
  // read at once: the level falls as the frames go by
  const [min, max, level, said] = await aria("#mIn");
  assert.deepEqual([min, max], ["0", "100"]);
  assert.ok(Number(level) > 50 && Number(level) <= 89, `In meter from −6 dB: ${level} %`);
  const db = Number(/^−(\d+) dB$/.exec(said)[1]);
  assert.ok(Math.abs(54 - (54 * Number(level)) / 100 - db) <= 1, `${said} at ${level} % of 54 dB`);
  await face.close();
});

test("hosted: grabs and sets of a drag, none before the first state, nothing for an unchanged value", async () => {
  const face = await h.open(PAGE, { hosted: true, viewport: { width: 900, height: 560 } });
  await face.take(); // "ready"
  await face.page.focus('[data-id="mix"]');
  await face.page.keyboard.press("ArrowUp"); // before the first state message: dropped by the bridge
  assert.deepEqual(await face.take(), []);
  await started(face, { mix: 28, feedback: 42, highcut: 7000, div: 2, bypass: false });
  await drag(face, "feedback", [18]);
  const sent = await face.take();
  assert.deepEqual(sent[0], { t: "grab", id: "feedback", v: true });
  assert.deepEqual(sent[sent.length - 1], { t: "grab", id: "feedback", v: false });
  const sets = sent.filter((m) => m.t === "set");
  assert.ok(sets.length >= 1 && sets.every((m) => m.id === "feedback" && typeof m.v === "number"));
  near(sets[sets.length - 1].v, 42 + 110 * 0.1, 1e-9, "18 px = a tenth of 0 … 110");
  // a double-click is two presses, each a closed gesture; the reset to the default comes after them,
  // outside any gesture, as wheel and key moves do
  const c = await knobCentre(face, "feedback");
  await face.page.mouse.dblclick(c.x, c.y);
  assert.deepEqual(
    (await face.take()).map((m) => [m.t, m.v]),
    [
      ["grab", true],
      ["grab", false],
      ["grab", true],
      ["grab", false],
      ["set", 42],
    ]
  );
  // wheel and keys send values but no grab; the power button sends bypass as 0 or 1
  await face.page.focus('[data-id="highcut"]');
  await face.page.keyboard.press("ArrowDown");
  await face.page.click("#vellPower");
  await face.page.selectOption("[data-id=div] select", "5");
  const more = await face.take();
  assert.deepEqual(
    more.map((m) => [m.t, m.id]),
    [
      ["set", "highcut"],
      ["set", "bypass"],
      ["set", "div"],
    ]
  );
  assert.deepEqual([more[1].v, more[2].v], [1, 5]);
  // the value a control already has: nothing sent, nothing reported
  await face.page.evaluate(() => DelayVell.kit.set("mix", DelayVell.kit.v.mix));
  await face.page.click("#vellPower");
  await face.page.click("#vellPower");
  assert.deepEqual(
    (await face.take()).map((m) => [m.id, m.v]),
    [
      ["bypass", 0],
      ["bypass", 1],
    ]
  );
  await face.close();
});

test("following the plug-in: not over a fresh move for 250 ms; bypass shows Off; a focused menu keeps its choice", async () => {
  const face = await h.open(PAGE, { hosted: true, clock: true });
  await started(face, { feedback: 42, mix: 28, highcut: 7000, div: 2, bypass: false });
  await face.page.focus('[data-id="feedback"]');
  await face.page.keyboard.press("ArrowUp");
  const moved = await value(face, "feedback");
  near(moved, 44.2, 1e-9, "one arrow");
  await face.page.clock.runFor(200);
  await started(face, { feedback: 42 }); // the echo of the old value
  assert.equal(await value(face, "feedback"), moved);
  await face.page.clock.runFor(100);
  await started(face, { feedback: 42 });
  assert.equal(await value(face, "feedback"), 42);
  assert.equal(await readout(face, "feedback"), "42 %");

  // values of the wrong type are ignored; a boolean counts as 0 or 1
  await started(face, { mix: "50", highcut: null, bypass: true });
  assert.deepEqual([await value(face, "mix"), await value(face, "highcut"), await value(face, "bypass")], [28, 7000, 1]);
  const power = await face.page.evaluate(() => {
    const b = document.getElementById("vellPower");
    return [b.textContent, b.getAttribute("aria-pressed")];
  });
  assert.deepEqual(power, ["Off", "false"]);
  await started(face, { bypass: false });
  assert.equal(await face.page.textContent("#vellPower"), "On");

  const menu = "[data-id=div] select";
  await face.page.focus(menu);
  await started(face, { div: 4 });
  assert.equal(await value(face, "div"), 4);
  assert.equal(await face.page.inputValue(menu), "2");
  await face.page.focus('[data-id="mix"]');
  assert.equal(await face.page.inputValue(menu), "4");

  // waiting: true before any message, false right after one, true again after a second of silence
  assert.equal(await face.page.evaluate(() => DelayVell.kit.waiting()), false);
  await face.page.clock.runFor(1100);
  assert.equal(await face.page.evaluate(() => DelayVell.kit.waiting()), true);
  await face.close();
});

test("ripples: steady input, close hits, bypass, and the 25th pushing out the oldest", async () => {
  const face = await h.open(PAGE, { hosted: false, clock: true });
  const run = (ms) => face.page.clock.runFor(ms);
  const hit = (pk) => face.page.evaluate((pk) => DelayVell.take({ type: "meter", inL: pk, inR: pk * 0.9, inPk: pk }), pk);
  const count = () => face.page.evaluate(() => DelayVell.ripples.length);
  const clear = () => face.page.evaluate(() => DelayVell.ripples.splice(0));
  await setValue(face, "feedback", 100); // ripples keep their strength, so only age removes them
  await setValue(face, "div", 0); // 1/2: 1.15 s per arch, 9.2 s to the end
  await run(1000); // the page clock starts near 0, and the first onset must be 90 ms past 0

  // the plug-in reports about every 33 ms; quiet reports let the follower fall
  const silence = async (ms) => {
    await face.page.evaluate(() => {
      window.__quiet = setInterval(() => DelayVell.take({ type: "meter", inL: 0, inR: 0, inPk: 0 }), 33);
    });
    await run(ms);
    await face.page.evaluate(() => clearInterval(window.__quiet));
  };

  // a steady level sets off one ripple as it starts, none once the follower has caught up
  for (let i = 0; i < 30; i++) {
    await hit(0.5);
    await run(33);
  }
  assert.equal(await count(), 1, "steady input");
  await silence(600);
  await clear();

  // two hits 80 ms apart give one
  await hit(0.3);
  await run(80);
  await hit(0.9);
  assert.equal(await count(), 1, "two hits 80 ms apart");
  await silence(600);
  await clear();

  // a hit must rise above 1.35 × the previous follower level + 0.004; quiet ones never count
  await hit(0.02);
  assert.equal(await count(), 0, "below 0.025");
  await silence(600);
  await hit(0.2);
  await clear();
  await run(100);
  await hit(0.27); // under 1.35 × 0.2 + 0.004 = 0.274
  assert.equal(await count(), 0, "under the bar");
  await run(100);
  await hit(0.38); // the follower now stands at 0.27: over 0.3685
  assert.equal(await count(), 1, "over the bar");
  await silence(600);
  await clear();

  // bypassed: no ripple, but the meters still take the level
  await setValue(face, "bypass", 1);
  await hit(0.8);
  assert.equal(await count(), 0, "bypassed");
  assert.equal(await face.page.evaluate(() => DelayVell.live.inPk), 0.8);
  await setValue(face, "bypass", 0);
  await silence(600);

  // 25 onsets: the list keeps the last 24
  const births = [];
  for (let i = 0; i < 25; i++) {
    await hit(0.5);
    births.push(await face.page.evaluate(() => DelayVell.ripples[DelayVell.ripples.length - 1].t0));
    await run(60);
    await hit(0); // the follower falls to 0.5 · e^(−0.06 / 0.18) ≈ 0.36: the next hit clears the bar
    await run(60);
  }
  const list = await face.page.evaluate(() => DelayVell.ripples.map((r) => [r.t0, r.amp]));
  assert.equal(list.length, 24);
  assert.deepEqual(
    list.map((r) => r[0]),
    births.slice(1)
  );
  assert.ok(list.every((r) => r[1] === 0.7), "amp = min(1, 1.4 × pk)");
  await face.close();
});

test("meters: 54 dB of travel, a fall to 3 % per second, stale repeats fade", async () => {
  const face = await h.open(PAGE, { hosted: false, clock: true });
  const bars = () =>
    face.page.evaluate(() => ["mIn", "mOut"].map((id) => parseFloat(document.querySelector(`#${id} > i`).style.height)));
  await face.page.evaluate(() => DelayVell.take({ type: "meter", inPk: 1, outPk: Math.pow(10, -27 / 20), wetL: 0.5 }));
  await face.page.clock.runFor(20);
  const [inH, outH] = await bars();
  near(inH, 100, 2, "0 dB"); // one frame of fall at most
  near(outH, 50, 2, "−27 dB");
  await face.page.evaluate(() => DelayVell.take({ type: "meter", inPk: 1e-4, outPk: 0 }));
  const before = await face.page.evaluate(() => DelayVell.live.inPk);
  await face.page.clock.runFor(1000);
  const after = await face.page.evaluate(() => [DelayVell.live.inPk, DelayVell.live.wet]);
  near(after[0] / before, 0.03, 0.003, "fall in one second");
  assert.ok(after[1] < 0.5 * Math.pow(0.8, 20), `stale repeats fade by 20 % per frame: ${after[1]}`);
  const [, outLow] = await bars();
  assert.equal(outLow, 0, "below −54 dB the bar rests at the bottom");

  // while the engine keeps reporting, the repeats' peak follows them down at the meters' rate
  await face.page.evaluate(() => {
    DelayVell.take({ type: "meter", wetL: 0.5, wetR: 0.2 });
    window.__feed = setInterval(() => DelayVell.take({ type: "meter", wetL: 0.001, wetR: 0.002 }), 33);
  });
  await face.page.clock.runFor(1000);
  const wet = await face.page.evaluate(() => (clearInterval(window.__feed), DelayVell.live.wet));
  near(wet, 0.5 * 0.03, 0.003, "repeats' peak after a second of quiet repeats");
  await face.close();
});

test("scene: geometry and canvas size at 100 %, 150 % and with the pixel ratio cap", async () => {
  const cases = [
    { name: "browser 100 %", hosted: false, viewport: { width: 1125, height: 700 }, store: "1", px: [860, 302], dpr: 1 },
    { name: "browser 150 %", hosted: false, viewport: { width: 1500, height: 950 }, store: "1.5", px: [1290, 453], dpr: 1.5 },
    { name: "hosted 150 %", hosted: true, viewport: { width: 1350, height: 840 }, store: "1", px: [1290, 453], dpr: 1.5 },
    { name: "ratio 2 at 150 %", hosted: false, viewport: { width: 1500, height: 950 }, store: "1.5", ratio: 2, px: [2150, 755], dpr: 2.5 },
  ];
  for (const c of cases) {
    const init = c.ratio ? [(r) => Object.defineProperty(window, "devicePixelRatio", { get: () => r }), c.ratio] : undefined;
    const face = await h.open(PAGE, { hosted: c.hosted, viewport: c.viewport, storage: { [STORE]: c.store }, init });
    await face.until((p) => p.evaluate(() => DelayVell.scene.hasSize()));
    const got = await face.page.evaluate(() => {
      const cv = document.getElementById("scene");
      const s = DelayVell.scene;
      return { size: [s.size.W, s.size.H], dpr: s.size.dpr, px: [cv.width, cv.height], geo: s.geo };
    });
    assert.deepEqual(got.size, [860, 302], c.name);
    assert.deepEqual(got.px, c.px, c.name);
    near(got.dpr, c.dpr, 1e-9, c.name);
    const g = got.geo;
    assert.deepEqual([g.waterY, g.xa, g.xb, g.pw, g.yS, g.yT1, g.pw2, g.yS2, g.yT2, g.yTop], [217, 58, 802, 21, 171, 116, 14, 107, 78, 70]);
    near(g.s, 106.29, 0.005, "bay");
    near(g.r, 42.64, 0.005, "radius");
    near(g.yC, 128.36, 0.005, "crown");
    near(g.r2, 19.57, 0.005, "small radius");
    near(g.yC2, 87.43, 0.005, "small crown");
    await face.close();
  }
});

test("scene: hosted, a new visible share rescales the canvas without a window event", async () => {
  const face = await h.open(PAGE, { hosted: true, viewport: { width: 1125, height: 700 } });
  const px = () => face.page.evaluate(() => [document.getElementById("scene").width, document.getElementById("scene").height]);
  await face.until((p) => p.evaluate(() => DelayVell.scene.hasSize()));
  assert.deepEqual(await px(), [1075, 378]); // scale 1.25
  await face.state({ p: {}, clip: 0.8 }); // 900 × 560 visible: scale 1
  // at the loop's next frame (inside the plug-in a frame may wait for the loop's rate)
  await face.until(async () => JSON.stringify(await px()) === "[860,302]");
  await face.close();
});

test("scene: a box under 60 px is not drawn and is sized again on a later frame", async () => {
  const face = await h.open(PAGE, { hosted: false });
  await face.until((p) => p.evaluate(() => DelayVell.scene.hasSize()));
  const afterShrink = await face.page.evaluate(() => {
    const cv = document.getElementById("scene");
    cv.style.height = "59px";
    DelayVell.scene.resize();
    return DelayVell.scene.hasSize();
  });
  assert.equal(afterShrink, false);
  await face.page.evaluate(() => (document.getElementById("scene").style.height = ""));
  await face.until((p) => p.evaluate(() => DelayVell.scene.hasSize()));
  await face.close();
});

test("scene: glow by Feedback and bypass; a ripple's strength and removal", async () => {
  const face = await h.open(PAGE, { hosted: false, clock: true });
  const frame = () => face.page.clock.runFor(17);
  const glow = () => face.page.evaluate(() => DelayVell.scene.glow.slice());
  await face.page.evaluate(() => (DelayVell.live.wet = 0));
  await setValue(face, "mix", 100);
  await setValue(face, "feedback", 110); // draws as 100: every arch glows the same
  await frame();
  const g110 = await glow();
  assert.equal(g110.length, 7);
  assert.ok(g110.every((x) => Math.abs(x - 0.12) < 1e-12), `feedback 110: ${g110}`);
  await setValue(face, "feedback", 0); // only the first arch
  await frame();
  assert.deepEqual(await glow(), [0.12, 0, 0, 0, 0, 0, 0]);
  await setValue(face, "bypass", 1);
  await frame();
  near((await glow())[0], 0.03, 1e-12, "bypassed: a quarter");
  await setValue(face, "bypass", 0);

  // feedback 100: a ripple keeps amp × wetGain all the way and is removed after 8 delay times
  await setValue(face, "feedback", 100);
  const T = await face.page.evaluate(() => {
    DelayVell.ripples.push({ t0: performance.now(), amp: 0.5 });
    return DelayVell.delayMs();
  });
  await face.page.clock.runFor(Math.round(5 * T));
  const r = await face.page.evaluate(() => DelayVell.ripples.map((x) => [x.u, x.a]));
  assert.equal(r.length, 1);
  near(r[0][1], 0.5, 1e-12, "strength after 5 delay times");
  await face.page.clock.runFor(Math.round(3.2 * T));
  assert.equal(await face.page.evaluate(() => DelayVell.ripples.length), 0, "gone after 8 delay times");

  // feedback 0: removed right after it has lit the first arch
  await setValue(face, "feedback", 0);
  await face.page.evaluate(() => DelayVell.ripples.push({ t0: performance.now(), amp: 1 }));
  await face.page.clock.runFor(Math.round(0.9 * T));
  assert.equal(await face.page.evaluate(() => DelayVell.ripples.length), 1, "before the first arch");
  await face.page.clock.runFor(Math.round(0.3 * T));
  assert.equal(await face.page.evaluate(() => DelayVell.ripples.length), 0, "past the first arch");
  await face.close();
});

test("scene: light colours by Tone", async () => {
  const face = await h.open(PAGE, { hosted: false });
  const colours = async (hz) => {
    await setValue(face, "highcut", hz);
    return face.page.evaluate(() => [1, 2, 3, 4, 5, 6, 7, 8].map((p) => DelayVell.scene.lightAt(p)));
  };
  const BRIGHT = [190, 236, 240];
  const DARK = [58, 92, 104];
  const DEEP = [34, 52, 66];
  assert.deepEqual(await colours(20000), Array(8).fill(BRIGHT));
  const low = await colours(500);
  // the first arch is already past DARK, towards DEEP; from the third arch on it is DEEP
  assert.deepEqual(low[0], [55, 86, 99]); // dark 0.57: DARK mixed 0.14 towards DEEP
  assert.notDeepEqual(low[1], DEEP);
  assert.deepEqual(low.slice(2), Array(6).fill(DEEP));
  assert.notDeepEqual(low[0], DARK);
  const mid = await colours(500 * Math.pow(40, 0.5)); // toneN 0.5: dark 0.285 after one pass
  assert.deepEqual(mid[0], [115, 154, 162]);
  await face.close();
});

test("preview wiring in a browser, with a stand-in for the preview engine", async () => {
  // Orvale.preview and the engine's three page functions, as the preview scripts provide them
  const stub = () => {
    const calls = (window.__preview = { opts: null, posts: [] });
    const fake = (opts) => {
      calls.opts = opts;
      return { post: (m) => calls.posts.push(JSON.parse(JSON.stringify(m))) };
    };
    let orvale;
    Object.defineProperty(window, "Orvale", {
      configurable: true,
      get: () => orvale,
      set: (o) => {
        orvale = o;
        Object.defineProperty(o, "preview", { configurable: true, get: () => fake, set: () => {} });
      },
    });
    for (const n of ["orvaleWorkletBase", "orvaleDelayMath", "orvaleDelayWorklet"]) {
      if (typeof window[n] !== "function") window[n] = new Function("return {}");
    }
  };
  const face = await h.open(PAGE, { hosted: false, init: stub });
  const wired = await face.page.evaluate(() => {
    const o = window.__preview.opts;
    const foot = document.querySelector(".vellFoot");
    return {
      order: [...foot.children].map((e) => e.className || e.tagName.toLowerCase() + ":" + e.type),
      left: [...foot.querySelector(".left").children].map((e) => e.className),
      status: document.getElementById("vellStatus").textContent,
      name: o.name,
      code: typeof o.code === "string" ? o.code.split("function").length - 1 : 0,
      els: Object.fromEntries(Object.entries(o.els).map(([k, e]) => [k, e.id || e.tagName.toLowerCase() + ":" + e.type])),
      source: [...o.els.source.options].map((x) => [x.value, x.text]),
      monitor: [o.els.monitor.min, o.els.monitor.max, o.els.monitor.value, o.els.monitor.hidden],
      accept: o.els.file.accept,
    };
  });
  assert.deepEqual(wired.order, ["left", "vellGet", "input:file", "input:range"]);
  assert.deepEqual(wired.left, ["vellPreview", "vellStatus"]);
  assert.equal(wired.status, "Preview · drum loop at 104 BPM");
  assert.equal(wired.name, "orvale-delay");
  assert.ok(wired.code >= 3, "the module is made from the three engine functions");
  assert.deepEqual(wired.els, { source: "source", play: "play", monitor: "input:range", status: "vellStatus", file: "input:file" });
  assert.deepEqual(wired.source, [
    ["loop", "Drum loop"],
    ["pink", "Pink noise"],
    ["file", "Audio file…"],
  ]);
  assert.deepEqual(wired.monitor, ["-60", "6", "0", true]);
  assert.equal(wired.accept, "audio/*");

  // the settings push: at start, on a change and when the engine is ready
  const posts = () => face.page.evaluate(() => window.__preview.posts.splice(0));
  const first = await posts();
  assert.deepEqual(first, [
    {
      type: "state",
      state: {
        time: 380, sync: true, tempo: 104, div: "n8", feedback: 42, lowcut: 120, highcut: 7000, mode: "stereo",
        spread: 50, flavour: "tape", moddepth: 0, modrate: 0.6, duck: 0, hold: false, width: 100, mix: 28, out: 0,
        bypass: false,
      },
    },
    { type: "host", bpm: 104 },
  ]);
  await face.page.selectOption("[data-id=div] select", "4");
  await face.page.click("#vellPower");
  const changed = await posts();
  assert.deepEqual(
    changed.filter((m) => m.type === "state").map((m) => [m.state.div, m.state.bypass]),
    [
      ["n8t", false],
      ["n8t", true],
    ]
  );
  await face.page.evaluate(() => window.__preview.opts.onReady({ post: (m) => window.__preview.posts.push(m) }));
  assert.deepEqual((await posts()).map((m) => m.type), ["state", "host"]);
  // meter messages from the engine go through the intake, without the live test
  const taken = await face.page.evaluate(() => {
    const { opts } = window.__preview;
    const L = DelayVell.live;
    Object.assign(L, { inPk: 0, outPk: 0 });
    opts.onMessage({ type: "meter", inPk: 0.25, outPk: 0.5, tL: 300 });
    const meter = [L.inPk, L.outPk, L.tL];
    opts.onMessage({ type: "fault", inPk: 0.9 });
    return [meter, L.inPk];
  });
  assert.deepEqual(taken, [[0.25, 0.5, 300], 0.25]);
  await face.close();
});

test("without a preview engine the face works silently; hosted, the preview is never built", async () => {
  // in the browser, a page whose preview script did not give Orvale.preview
  const noPreview = () => {
    let orvale;
    Object.defineProperty(window, "Orvale", {
      configurable: true,
      get: () => orvale,
      set: (o) => {
        orvale = o;
        Object.defineProperty(o, "preview", { configurable: true, get: () => undefined, set: () => {} });
      },
    });
  };
  for (const mode of h.MODES) {
    const face = await h.open(PAGE, { hosted: mode.hosted, init: mode.hosted ? undefined : noPreview });
    const got = await face.page.evaluate(() => ({
      status: document.getElementById("vellStatus").textContent,
      play: !!document.getElementById("play"),
      name: document.querySelector(".vellName").textContent,
      seal: document.querySelector(".vellSeal").textContent,
      get: [document.querySelector(".vellGet").textContent, document.querySelector(".vellGet").title],
      captions: [...document.querySelectorAll(".vellControls i")].map((e) => e.textContent),
      hidden: getComputedStyle(document.getElementById("vellStatus")).visibility,
    }));
    assert.deepEqual([got.status, got.play], ["Preview", false]);
    assert.equal(got.name, "DelayEcho · Vell");
    assert.equal(got.seal, "Vell · Free");
    assert.deepEqual(got.get, ["Get the full version", "Orvale Delay: four flavours, ping-pong and dual, ducking, modulation, hold"]);
    assert.deepEqual(got.captions, ["Note", "Feedback", "Tone", "Mix"]);
    assert.equal(got.hidden, mode.hosted ? "hidden" : "visible");
    await face.close();
  }
});

test("chassis layout at 100 % to the pixel", async () => {
  const face = await h.open(PAGE, { hosted: false });
  const boxes = await face.page.evaluate(() => {
    const app = document.getElementById("app").getBoundingClientRect();
    /** @param {string} sel */
    const rel = (sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return [r.left - app.left, r.top - app.top, r.width, r.height].map((x) => Math.round(x * 100) / 100);
    };
    return {
      app: [app.width, app.height],
      top: rel(".vellTop"),
      scene: rel(".vellScene"),
      canvas: rel("#scene"),
      plate: rel(".vellPlate"),
      foot: rel(".vellFoot"),
      meter: rel("#mIn").slice(2),
      knob: rel('[data-id="mix"] svg').slice(2),
      menu: rel("[data-id=div] select").slice(2),
      note: rel('[data-id="div"]')[2],
    };
  });
  assert.deepEqual(boxes.app, [900, 560]);
  assert.deepEqual(boxes.top, [0, 0, 900, 54]);
  assert.deepEqual(boxes.scene, [20, 62, 860, 302]);
  assert.deepEqual(boxes.canvas, [20, 62, 860, 302]);
  assert.deepEqual(boxes.plate, [20, 374, 860, 156]);
  assert.deepEqual(boxes.foot, [0, 530, 900, 30]);
  assert.deepEqual(boxes.meter, [12, 110]);
  assert.deepEqual(boxes.knob, [74, 74]);
  assert.deepEqual(boxes.menu, [96, 36]);
  assert.equal(boxes.note, 118);
  await face.close();
});

test("screenshots at 100 % and 150 %, hosted and in a browser (kept in tests/web/out)", async () => {
  fs.mkdirSync(h.OUT, { recursive: true });
  const shots = [
    { file: "face-browser-100.png", hosted: false, viewport: { width: 940, height: 600 }, store: "1" },
    { file: "face-browser-150.png", hosted: false, viewport: { width: 1400, height: 880 }, store: "1.5" },
    { file: "face-hosted-100.png", hosted: true, viewport: { width: 900, height: 560 }, store: "1" },
    { file: "face-hosted-150.png", hosted: true, viewport: { width: 1350, height: 840 }, store: "1" },
  ];
  for (const s of shots) {
    const face = await h.open(PAGE, { hosted: s.hosted, viewport: s.viewport, storage: { [STORE]: s.store } });
    await face.page.evaluate(() => document.fonts.ready);
    const data = { type: "meter", live: true, inPk: 0.7, outPk: 0.55, inL: 0.7, inR: 0.6, wetL: 0.3, wetR: 0.25, tL: 0 };
    if (s.hosted) {
      await face.state({ p: { feedback: 62, highcut: 4200, mix: 40, div: 2, bypass: false }, bpm: 104, clip: 1 });
      await face.state({ p: {}, bpm: 104, x: data });
    } else {
      await face.page.evaluate((d) => DelayVell.take(d), data);
    }
    // let the ripple travel out from under the abutment, with the repeats still reported
    await face.page.evaluate(() => {
      const r = DelayVell.ripples[0];
      if (r) r.t0 -= 1.35 * DelayVell.delayMs();
      DelayVell.live.at = performance.now() + 5000;
    });
    await face.page.waitForTimeout(120);
    await face.page.screenshot({ path: path.join(h.OUT, s.file) });
    await face.close();
  }
});

test("the frame loop draws nothing and keeps no timer while the page is hidden, and resumes when shown", async () => {
  // counts the frames and timers the page asks for, and the scene's frames
  const counting = () => {
    window.__asked = { frames: 0, timers: 0 };
    const raf = window.requestAnimationFrame.bind(window);
    const later = window.setTimeout.bind(window);
    window.requestAnimationFrame = (fn) => (window.__asked.frames++, raf(fn));
    window.setTimeout = (fn, ms, ...rest) => (window.__asked.timers++, later(fn, ms, ...rest));
    let hidden = false;
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (hidden ? "hidden" : "visible") });
    window.__hide = (h) => {
      hidden = h;
      document.dispatchEvent(new Event("visibilitychange"));
    };
  };
  const ways = [
    { name: "browser tab hidden", hosted: false, hide: (f) => f.page.evaluate(() => window.__hide(true)), show: (f) => f.page.evaluate(() => window.__hide(false)) },
    { name: "editor hidden", hosted: true, hide: (f) => started(f).then(() => f.state({ p: {}, clip: 1, shown: false })), show: (f) => f.state({ p: {}, clip: 1, shown: true }) },
  ];
  for (const way of ways) {
    const face = await h.open(PAGE, { hosted: way.hosted, init: counting });
    await face.page.evaluate(() => {
      window.__draws = 0;
      const draw = DelayVell.scene.draw;
      DelayVell.scene.draw = (now, clock) => (window.__draws++, draw(now, clock));
    });
    await face.until((p) => p.evaluate(() => window.__draws > 2));
    await way.hide(face);
    // a hit while hidden sets a ripple off, which must not start the loop either
    await face.page.evaluate(() => DelayVell.take({ type: "meter", inL: 0.8, inR: 0.8, inPk: 0.8 }));
    const before = await face.page.evaluate(() => [window.__draws, window.__asked.frames, window.__asked.timers]);
    await face.page.waitForTimeout(400);
    const after = await face.page.evaluate(() => [window.__draws, window.__asked.frames, window.__asked.timers]);
    assert.deepEqual(after, before, `${way.name}: nothing drawn, no frame or timer asked for`);
    await way.show(face);
    await face.until((p) => p.evaluate((n) => window.__draws > n + 2, after[0]));
    await face.close();
  }
});

test("a stored size too large for the window leaves the size menu and the foot within reach", async () => {
  const face = await h.open(PAGE, { hosted: false, viewport: { width: 1000, height: 640 }, storage: { [STORE]: "1.5" } });
  const seen = await face.page.evaluate(() => {
    const inView = (sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
    };
    return { menu: inView("#winSize"), foot: inView(".vellFoot"), value: document.getElementById("winSize").value };
  });
  assert.deepEqual(seen, { menu: true, foot: true, value: "1.1" }); // room for 1.11 at most
  // the menu still works from there, and the choice stays stored for a larger window
  assert.equal(await face.page.evaluate((k) => localStorage.getItem(k), STORE), "1.5");
  await face.page.selectOption("#winSize", "0.9");
  assert.equal(await face.page.evaluate(() => document.getElementById("app").style.zoom), "0.9");
  await face.close();
});
