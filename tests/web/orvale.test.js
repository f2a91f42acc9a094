"use strict";
// Orvale: number formats and parsing (in plain node), the shared knob and segmented switch (in the browser).
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const h = require("./harness");

// The script defines its global as a classic script would; its helpers need no document.
const context = vm.createContext({});
vm.runInContext(fs.readFileSync(path.join(__dirname, "../../Shared/web/orvale.js"), "utf8"), context);
const Orvale = context.Orvale;

test("parseNum reads a leading number with an optional k", () => {
  const cases = [
    ["2.4k", 2400],
    ["2.4 K", 2400],
    ["250 hz", 250],
    ["-3.5 dB", -3.5],
    ["  +12.0  ", 12],
    [".5", 0.5],
    ["7.", 7],
    ["1e3", 1],
    ["0.25kHz", 250],
    ["-0", -0],
    ["abc", NaN],
    ["", NaN],
    ["k", NaN],
    ["-", NaN],
    [".", NaN],
    ["- 3", NaN],
    ["dB -3", NaN],
    [null, NaN],
    [42, NaN],
  ];
  for (const [text, want] of cases) assert.ok(Object.is(Orvale.parseNum(text), want), `${JSON.stringify(text)} → ${Orvale.parseNum(text)}`);
});

test("fmtHz and fmtDb", () => {
  const hz = [
    [20, "20.0 Hz"],
    [99.94, "99.9 Hz"],
    [100, "100 Hz"],
    [440.4, "440 Hz"],
    [999, "999 Hz"],
    [1000, "1.00 kHz"],
    [2400, "2.40 kHz"],
    [9999, "10.00 kHz"],
    [10000, "10.0 kHz"],
    [12500, "12.5 kHz"],
  ];
  for (const [v, want] of hz) assert.equal(Orvale.fmtHz(v), want, String(v));
  const db = [
    [[0], "+0.0 dB"],
    [[3.25], "+3.3 dB"],
    [[-3.5], "-3.5 dB"],
    [[-12, 2], "-12.00 dB"],
    [[6, 0], "+6 dB"],
    [[1.5, "2"], "+1.5 dB"],
  ];
  for (const [args, want] of db) assert.equal(Orvale.fmtDb(...args), want, JSON.stringify(args));
  assert.deepEqual([Orvale.clamp(5, 0, 1), Orvale.clamp(-5, 0, 1), Orvale.clamp(0.5, 0, 1)], [1, 0, 0.5]);
});

/** Makes a knob on the fixture page; window.k is the knob, window.inputs what onInput received. */
function makeKnob(face, options) {
  return face.page.evaluate((o) => {
    window.inputs = [];
    window.k = Orvale.knob({
      ...o,
      format: o.unit ? (v) => v.toFixed(1) + " " + o.unit : undefined,
      onInput: (v) => window.inputs.push(v),
    });
    document.body.prepend(window.k.el);
    const style = document.createElement("style");
    style.textContent =
      ".knobWrap{position:relative;width:122px;height:122px}.knobWrap svg{width:122px;height:122px}" +
      ".knob{position:absolute;inset:0}.marker{position:absolute;left:50%;top:4px;width:2px;height:12px}";
    document.head.appendChild(style);
  }, options);
}
const knobState = (face) =>
  face.page.evaluate(() => {
    const box = window.k.el;
    const knob = box.querySelector(".knob");
    return {
      value: window.k.get(),
      inputs: window.inputs.splice(0),
      text: box.querySelector(".value").textContent,
      valueText: knob.getAttribute("aria-valuetext"),
      marker: box.querySelector(".marker").style.transform,
      arc: box.querySelectorAll("path")[2].getAttribute("d"),
    };
  });

/** The numbers of an arc path "M x y A r r 0 large 1 x y". */
function arcNumbers(d) {
  return d.match(/-?\d+(?:\.\d+)?/g).map(Number);
}
/** The point on the arc at scale position p, as the drawing places it. */
function at(p) {
  const a = ((-138 + 276 * p) * Math.PI) / 180;
  return [61 + 50 * Math.sin(a), 61 - 50 * Math.cos(a)];
}
function assertArc(d, p0, p1, large, label) {
  const n = arcNumbers(d);
  assert.equal(n.length, 9, `${label}: ${d}`);
  const [x0, y0, r1, r2, rot, lg, sweep, x1, y1] = n;
  const [ax, ay] = at(p0);
  const [bx, by] = at(p1);
  assert.ok(Math.abs(x0 - ax) < 0.006 && Math.abs(y0 - ay) < 0.006, `${label}: start ${x0} ${y0}`);
  assert.ok(Math.abs(x1 - bx) < 0.006 && Math.abs(y1 - by) < 0.006, `${label}: end ${x1} ${y1}`);
  assert.deepEqual([r1, r2, rot, lg, sweep], [50, 50, 0, large, 1], label);
}

test("knob: drawing and setting", async () => {
  const face = await h.open("face.html", { hosted: false });
  await makeKnob(face, { label: "Tone", min: 20, max: 20000, value: 20000, def: 632.4555320336759, skew: "log", unit: "Hz" });
  const parts = await face.page.evaluate(() => {
    const box = window.k.el;
    const wrap = box.firstElementChild;
    const knob = wrap.querySelector(".knob");
    const paths = [...box.querySelectorAll("path")];
    return {
      box: box.className,
      order: [...box.children].map((c) => c.className),
      wrap: [...wrap.children].map((c) => c.tagName.toLowerCase() + (c.className.baseVal ?? c.className)),
      viewBox: wrap.querySelector("svg").getAttribute("viewBox"),
      knob: [knob.tabIndex, knob.getAttribute("role"), knob.getAttribute("aria-label"), knob.firstElementChild.className],
      label: box.querySelector(".label").textContent,
      paths: paths.map((p) => [p.getAttribute("stroke"), p.getAttribute("stroke-width"), p.getAttribute("fill")]),
      ticks: paths[0].getAttribute("d"),
      tickOpacity: paths[0].getAttribute("opacity"),
      track: paths[1].getAttribute("d"),
      caps: [paths[1].getAttribute("stroke-linecap"), paths[2].getAttribute("stroke-linecap")],
    };
  });
  assert.equal(parts.box, "knobBox");
  assert.deepEqual(parts.order, ["knobWrap", "value", "label"]);
  assert.deepEqual(parts.wrap, ["svg", "divknob"]);
  assert.equal(parts.viewBox, "0 0 122 122");
  assert.deepEqual(parts.knob, [0, "slider", "Tone", "marker"]);
  assert.equal(parts.label, "Tone");
  assert.deepEqual(parts.paths, [
    ["#8e9499", "1", "none"],
    ["#d6b66d30", "1.5", "none"],
    ["#d6b66d", "2.5", "none"],
  ]);
  assert.equal(parts.tickOpacity, "0.75");
  assert.deepEqual(parts.caps, ["round", "round"]);
  // 21 ticks, long (54 → 60) for even i, short (56 → 60) for odd i
  const ticks = parts.ticks.match(/M[^M]+/g).map((seg) => seg.match(/-?\d+(?:\.\d+)?/g).map(Number));
  assert.equal(ticks.length, 21);
  ticks.forEach(([x0, y0, x1, y1], i) => {
    const r0 = Math.hypot(x0 - 61, y0 - 61);
    const r1 = Math.hypot(x1 - 61, y1 - 61);
    assert.ok(Math.abs(r0 - (i % 2 ? 56 : 54)) < 0.01 && Math.abs(r1 - 60) < 0.01, `tick ${i}`);
    const deg = (Math.atan2(x1 - 61, 61 - y1) * 180) / Math.PI;
    assert.ok(Math.abs(deg - (-138 + (276 * i) / 20)) < 0.02, `tick ${i} at ${deg}°`);
  });
  assertArc(parts.track, 0, 1, 1, "track");

  let s = await knobState(face);
  assert.equal(s.value, 20000);
  assert.equal(s.text, "20000.0 Hz");
  assert.equal(s.valueText, "20000.0 Hz");
  assert.equal(s.marker, "translateX(-50%) rotate(138deg)");
  assertArc(s.arc, 0, 1, 1, "full");

  const steps = [
    // [call, value afterwards, onInput calls]
    [[632.4555320336759], 632.4555320336759, []], // the log middle: position 0.5
    [[NaN, true], 632.4555320336759, []],
    [["300", true], 632.4555320336759, []],
    [[5], 20, []], // clamped
    [[1e9, true], 20000, [20000]],
    [[20000, true], 20000, [20000]], // reported even when unchanged
    [[20000], 20000, []],
  ];
  for (const [args, want, inputs] of steps) {
    await face.page.evaluate((a) => window.k.set(...a), args);
    s = await knobState(face);
    assert.ok(Math.abs(s.value - want) < 1e-9, `set(${args}): ${s.value}`);
    assert.deepEqual(s.inputs, inputs, `set(${args})`);
  }
  await face.page.evaluate(() => window.k.set(632.4555320336759));
  s = await knobState(face);
  assert.equal(s.marker, "translateX(-50%) rotate(0deg)");
  assertArc(s.arc, 0, 0.5, 0, "half"); // 138° of sweep: the small arc

  await face.page.evaluate(() => window.k.setEnabled(false));
  assert.equal(await face.page.evaluate(() => window.k.el.classList.contains("disabled")), true);
  await face.page.evaluate(() => window.k.setEnabled(true));
  assert.equal(await face.page.evaluate(() => window.k.el.classList.contains("disabled")), false);
  await face.close();
});

test("knob: an arc that grows from the origin", async () => {
  const face = await h.open("face.html", { hosted: false });
  await makeKnob(face, { min: -12, max: 12, value: 0, origin: 0 });
  assert.equal((await knobState(face)).arc, "", "no arc at the origin");
  for (const [v, p0, p1] of [
    [6, 0.5, 0.75],
    [-12, 0, 0.5],
    [0.001, 0.5, 0.5 + 0.001 / 24], // too short to draw: under 0.0001 of the scale
  ]) {
    await face.page.evaluate((x) => window.k.set(x), v);
    const { arc } = await knobState(face);
    if (p1 - p0 < 0.0001) assert.equal(arc, "", `value ${v}`);
    else assertArc(arc, p0, p1, 0, `value ${v}`);
  }
  assert.equal((await knobState(face)).text, "0");
  await face.close();
});

test("knob gestures: drag, wheel, keys and double-click", async () => {
  const face = await h.open("face.html", { hosted: false });
  const { page } = face;
  await makeKnob(face, { min: 0, max: 100, value: 50, def: 25 });
  await page.evaluate(() => {
    window.prevented = [];
    for (const type of ["keydown", "wheel"]) {
      window.addEventListener(type, (e) => {
        if (e.type === "wheel" || e.key.startsWith("Arrow")) window.prevented.push(e.defaultPrevented);
      });
    }
  });
  const knob = page.locator(".knobBox .knob");
  const box = await knob.boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  const value = () => page.evaluate(() => window.k.get());
  const near = (a, b) => Math.abs(a - b) < 1e-6;

  // dragging: 19 px up is a tenth of the range; with Shift 0.15 of that
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  await page.mouse.move(cx, cy - 19, { steps: 4 });
  assert.ok(near(await value(), 60), `drag up: ${await value()}`);
  await page.mouse.move(cx, cy + 19, { steps: 2 });
  assert.ok(near(await value(), 40), `drag down: ${await value()}`);
  await page.keyboard.down("Shift");
  await page.mouse.move(cx, cy, { steps: 3 });
  await page.keyboard.up("Shift");
  assert.ok(near(await value(), 41.5), `fine drag: ${await value()}`);
  await page.mouse.up();
  await page.mouse.move(cx, cy - 50);
  assert.ok(near(await value(), 41.5), "no drag after release");
  assert.ok((await knobState(face)).inputs.length >= 3, "drags are reported");

  const steps = [
    // [what, expected value afterwards]
    [() => page.keyboard.press("ArrowUp"), 42.5],
    [() => page.keyboard.press("ArrowRight"), 43.5],
    [() => page.keyboard.press("Shift+ArrowDown"), 43.4],
    [() => page.keyboard.press("ArrowLeft"), 42.4],
    [() => page.mouse.wheel(0, -100), 43.6],
    [() => page.mouse.wheel(0, 100), 42.4],
    [() => page.keyboard.down("Shift").then(() => page.mouse.wheel(0, -100)).then(() => page.keyboard.up("Shift")), 42.6],
    // browsers that turn a Shift wheel into a horizontal one
    [
      () =>
        knob.evaluate((k) =>
          k.dispatchEvent(new WheelEvent("wheel", { deltaX: 100, shiftKey: true, bubbles: true, cancelable: true }))
        ),
      42.4,
    ],
    [() => page.mouse.dblclick(cx, cy), 25],
  ];
  await knob.focus();
  await page.mouse.move(cx, cy);
  await knobState(face);
  for (const [act, want] of steps) {
    await act();
    // wheel events reach the page asynchronously: wait for the value, then check it
    await face.until(async () => near(await value(), want)).catch(() => {});
    const s = await knobState(face);
    assert.ok(near(s.value, want), `${act}: ${s.value}, want ${want}`);
    assert.ok(s.inputs.length >= 1 && near(s.inputs.at(-1), want), `${act} is reported`);
  }
  const prevented = await page.evaluate(() => window.prevented);
  assert.ok(prevented.length >= 8 && prevented.every(Boolean), `defaults stopped: ${prevented}`);
  await page.keyboard.press("Tab");
  await face.close();
});

test("knob: a drag whose release never arrived ends instead of following a hovering pointer", async () => {
  // 19 px up from 50 is 60; the pointer then goes on to 38 px over the knob (70 if still dragging)
  const cases = [
    {
      name: "a move with the primary button up",
      // the first move the page sees after a release it missed, while the knob holds the capture
      cut: (page) =>
        page.evaluate(() => {
          const k = window.k.el.querySelector(".knob");
          const r = k.getBoundingClientRect();
          const init = { pointerId: window.pid, pointerType: "mouse", buttons: 0, bubbles: true };
          k.dispatchEvent(new PointerEvent("pointermove", { ...init, clientX: r.x + r.width / 2, clientY: r.y + r.height / 2 - 24 }));
          return k.hasPointerCapture(window.pid);
        }),
      captured: false,
    },
    {
      name: "the pointer capture taken away",
      cut: (page) => page.evaluate(() => window.k.el.querySelector(".knob").releasePointerCapture(window.pid)),
    },
    {
      name: "the capture refused and the button let go beside the knob",
      refuse: true,
      cut: async (page, x, y) => {
        await page.mouse.move(x + 300, y - 19);
        await page.mouse.up();
      },
    },
  ];
  for (const c of cases) {
    const face = await h.open("face.html", { hosted: false });
    const { page } = face;
    await makeKnob(face, { min: 0, max: 100, value: 50 });
    await page.evaluate((refuse) => {
      const k = window.k.el.querySelector(".knob");
      k.addEventListener("pointerdown", (e) => (window.pid = e.pointerId));
      if (refuse) {
        k.setPointerCapture = () => {
          throw new DOMException("refused", "NotFoundError");
        };
      }
    }, !!c.refuse);
    const box = await page.locator(".knobBox .knob").boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y - 19, { steps: 2 });
    assert.ok(Math.abs((await knobState(face)).value - 60) < 1e-6, c.name);
    const held = await c.cut(page, x, y);
    if ("captured" in c) assert.equal(held, c.captured, `${c.name}: the capture is let go`);
    await page.mouse.move(x, y - 38, { steps: 3 });
    assert.ok(Math.abs((await knobState(face)).value - 60) < 1e-6, `${c.name}: the value stays where the drag ended`);
    await page.mouse.up();
    await face.close();
  }
});

test("knob typed entry: Enter commits, Escape cancels, leaving commits, keys stay in the field", async () => {
  const face = await h.open("face.html", { hosted: false });
  const { page } = face;
  await makeKnob(face, { label: "Tone", min: 20, max: 20000, value: 1000, unit: "Hz" });
  await page.evaluate(() => {
    window.leaked = [];
    for (const type of ["keydown", "keyup", "keypress"]) {
      window.addEventListener(type, (e) => e.target instanceof HTMLInputElement && window.leaked.push(e.key));
    }
  });
  const readout = page.locator(".knobBox .value");
  const field = page.locator(".knobBox .value input");
  const cases = [
    // [typed, how it ends, value afterwards, reported]
    ["2.4k", "Enter", 2400, true],
    ["250 hz", "Enter", 250, true],
    ["abc", "Enter", 250, false],
    ["5000", "Escape", 250, false],
    ["30k", "Enter", 20000, true], // clamped
    ["800", "blur", 800, true],
  ];
  for (const [typed, end, want, reported] of cases) {
    const before = (await knobState(face)).text;
    await readout.click();
    assert.equal(await field.count(), 1);
    const sel = await field.evaluate((i) => [i.value, i.selectionStart, i.selectionEnd, document.activeElement === i]);
    assert.deepEqual(sel, [before, 0, before.length, true], "the field holds the readout, all selected");
    await field.click(); // a click while typing opens no second field
    assert.equal(await field.count(), 1);
    await field.fill(typed);
    await page.keyboard.press("ArrowUp"); // stays in the field
    if (end === "blur") await page.locator("#status").click();
    else await page.keyboard.press(end);
    const s = await knobState(face);
    assert.equal(await field.count(), 0, `${typed}: field closed`);
    assert.ok(Math.abs(s.value - want) < 1e-9, `${typed} ${end}: ${s.value}`);
    assert.deepEqual(s.inputs, reported ? [want] : [], `${typed} ${end}`);
    assert.equal(s.text, want.toFixed(1) + " Hz", "the readout is shown again");
  }
  assert.deepEqual(await page.evaluate(() => window.leaked), [], "keys typed in the field go no further");
  await face.close();
});

test("seg: one button per option, the present one lit", async () => {
  const face = await h.open("face.html", { hosted: false });
  const { page } = face;
  await page.evaluate(() => {
    window.changes = [];
    window.s = Orvale.seg({
      label: "Mode",
      options: [
        { value: 0, text: "Stereo" },
        { value: 1, text: "Ping-pong" },
        { value: 2, text: "Dual" },
      ],
      value: 1,
      onChange: (v) => window.changes.push(v),
    });
    document.body.prepend(window.s.el);
  });
  const state = () =>
    page.evaluate(() => ({
      value: window.s.get(),
      on: [...window.s.el.querySelectorAll(".seg button")].map((b) => b.classList.contains("on")),
      changes: window.changes.splice(0),
    }));
  const shape = await page.evaluate(() => ({
    box: window.s.el.className,
    cap: window.s.el.querySelector(".cap").textContent,
    buttons: [...window.s.el.querySelectorAll(".seg button")].map((b) => [b.textContent, b.type]),
  }));
  assert.deepEqual(shape, {
    box: "segBox",
    cap: "Mode",
    buttons: [
      ["Stereo", "button"],
      ["Ping-pong", "button"],
      ["Dual", "button"],
    ],
  });
  assert.deepEqual(await state(), { value: 1, on: [false, true, false], changes: [] });
  await page.getByRole("button", { name: "Dual" }).click();
  assert.deepEqual(await state(), { value: 2, on: [false, false, true], changes: [2] });
  await page.getByRole("button", { name: "Dual" }).click();
  assert.deepEqual(await state(), { value: 2, on: [false, false, true], changes: [] });
  await page.evaluate(() => window.s.set(0));
  assert.deepEqual(await state(), { value: 0, on: [true, false, false], changes: [] });
  await page.evaluate(() => window.s.setEnabled(false));
  assert.equal(await page.evaluate(() => window.s.el.classList.contains("disabled")), true);
  await face.close();
});
