"use strict";
// The web frame and the delay processor as the preview drives them: settings and host messages,
// meters, bypass, cleaning, faults, latency and block sizes.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const w = require("./webengine");

const BLOCK = 128;
const { kit, driver } = w.kit(48000);

/** n blocks of constant input (or silence); the last block's output. */
function blocks(d, n, l = 0, r = l) {
  const L = new Float32Array(BLOCK).fill(l), R = new Float32Array(BLOCK).fill(r);
  let out;
  for (let i = 0; i < n; i++) out = d.block(L, R);
  return out;
}

/** A processor of the test's own on the frame; hooks given as an object. */
function processor(hooks = {}, declaration = {}) {
  class P extends kit.OrvaleProcessor {
    constructor() {
      super(declaration);
    }
    run(L, R, n) {
      if (hooks.run) hooks.run(L, R, n, this);
    }
    latencyFor(p) {
      return hooks.latencyFor ? hooks.latencyFor(p) : 0;
    }
    reset() {
      if (hooks.reset) hooks.reset(this);
    }
  }
  globalThis.sampleRate = 48000;
  return driver(new P());
}

test("the module needs nothing from the page: it runs in a context of its own", () => {
  const d = w.delay(48000, true);
  d.send({ type: "state", state: { time: 10, feedback: 0 } });
  const x = new Float32Array(BLOCK);
  x[0] = 1;
  const [l] = d.block(x, x);
  assert.equal(l[0], 0); // mix 100 %: the repeats alone
  blocks(d, 2);
  const [l3] = blocks(d, 1);
  assert.ok(Math.abs(l3[480 - 3 * BLOCK] - 1) < 1e-3, "the repeat 10 ms later");
});

test("a state message: a switch left out is off, a number left out or not a number keeps its value, a choice must be a key, numbers are clamped", () => {
  const d = w.delay();
  const p = d.proc.p;
  d.send({ type: "state", state: { feedback: 70, hold: true, sync: true, flavour: "tape", width: 150 } });
  assert.deepEqual([p.feedback, p.hold, p.sync, p.flavour, p.width], [70, true, true, "tape", 150]);
  d.send({ type: "state", state: { flavour: "Tape", time: 5000, lowcut: -3, width: NaN, mix: "50", sync: 1, mode: "dual" } });
  assert.deepEqual(
    [p.feedback, p.hold, p.sync, p.flavour, p.time, p.lowcut, p.width, p.mix, p.mode],
    [70, false, false, "tape", 2000, 20, 150, 100, "dual"]
  );
  // the frame's own settings: out runs from -48 to 48 dB
  d.send({ type: "state", state: { out: -60 } });
  assert.equal(p.out, -48);
  // messages that are not objects, or states that are not, change nothing and are no fault
  for (const m of [null, 42, "state", { type: "state", state: null }, { type: "state", state: 3 }]) d.send(m);
  assert.equal(p.out, -48);
  assert.equal(d.posted.filter((m) => m.type === "fault").length, 0);
  // the processor reads the flavour in use from the settings: Tape repeats from the next block
  blocks(d, 8, 0.1);
  d.send({ type: "state", state: {} });
  blocks(d, 4);
  assert.equal(d.meters().at(-1).fl, 1);
});

test("a host message: bpm only above 1 and below 2000, null clears it; playing a boolean; ppq moves on while playing", () => {
  const d = w.delay();
  const h = d.proc.host;
  assert.deepEqual({ ...h }, { bpm: 120, hasBpm: false, playing: false, hasPosition: false, ppq: 0 });
  d.send({ type: "host", bpm: 2000 });
  d.send({ type: "host", bpm: 1 });
  d.send({ type: "host", bpm: "90" });
  assert.deepEqual([h.bpm, h.hasBpm], [120, false]);
  d.send({ type: "host", bpm: 140 });
  assert.deepEqual([h.bpm, h.hasBpm], [140, true]);
  d.send({ type: "host", bpm: null, playing: "yes", ppq: Infinity });
  assert.deepEqual([h.bpm, h.hasBpm, h.playing, h.hasPosition], [140, false, false, false]);
  d.send({ type: "host", playing: true, ppq: 0 });
  blocks(d, 375); // one second at 48 kHz
  assert.ok(Math.abs(h.ppq - 140 / 60) < 1e-9, `ppq ${h.ppq}`);
  d.send({ type: "host", playing: false });
  blocks(d, 10);
  assert.ok(Math.abs(h.ppq - 140 / 60) < 1e-9, "the song stops with the sound");
  d.send({ type: "host", playing: true, ppq: null });
  blocks(d, 10);
  assert.equal(h.hasPosition, false);
  assert.ok(Math.abs(h.ppq - 140 / 60) < 1e-9, "no position, no movement");
});

test("before the first settings the defaults play (350 ms, feedback 40 %, mix 100 %) and no meter goes out", () => {
  const d = w.delay();
  const x = new Float32Array(BLOCK);
  x[0] = 1;
  const out = [];
  out.push(d.block(x, x)[0].slice());
  for (let b = 1; b < 300; b++) out.push(d.block(new Float32Array(BLOCK), new Float32Array(BLOCK))[0].slice());
  const at = (i) => out[Math.floor(i / BLOCK)][i % BLOCK];
  assert.equal(at(0), 0, "mix 100 %: no dry signal");
  assert.ok(Math.abs(at(16800) - 1) < 2e-3, `first repeat ${at(16800)}`);
  assert.ok(Math.abs(at(33600) - 0.4) < 2e-3, `second repeat ${at(33600)}`);
  assert.equal(d.meters().length, 0);
});

test("meters: after the first settings one every fourth 128-sample block at 48 kHz, span 512, with the frame's and the delay's values", () => {
  const d = w.delay();
  blocks(d, 9, 0.5);
  assert.equal(d.meters().length, 0);
  d.send({ type: "state", state: { time: 250, mode: "dual", spread: 100, flavour: "analog", mix: 50 } });
  const arrived = [];
  for (let b = 0; b < 16; b++) {
    const before = d.meters().length;
    blocks(d, 1, 0.5, -0.25);
    if (d.meters().length > before) arrived.push(b);
  }
  assert.ok(arrived[0] <= 3, "the first meter within four blocks of the first settings");
  assert.deepEqual(arrived.map((b) => b - arrived[0]), [0, 4, 8, 12].slice(0, arrived.length));
  const m = d.meters();
  assert.ok(m.length >= 3);
  assert.deepEqual(m.map((x) => x.span), m.map(() => 512));
  assert.deepEqual(Object.keys(m[0]).sort(), [
    "duck", "fl", "inL", "inPk", "inR", "latency", "lim", "load", "outPk", "overruns", "span", "tL", "tR", "type", "wetL", "wetR",
  ]);
  const last = m.at(-1);
  assert.equal(last.type, "meter");
  assert.equal(last.inPk, 0.5);
  assert.deepEqual([last.inL, last.inR], [0.5, 0.25]);
  assert.equal(last.fl, 2);
  assert.equal(last.latency, 0);
  assert.ok(Math.abs(last.tL - 250) < 1e-9 && Math.abs(last.tR - 500) < 1e-9, `times ${last.tL}, ${last.tR}`);
  assert.ok(last.outPk > 0 && last.load >= 0 && Number.isInteger(last.overruns));
  // the peaks start again with every meter: silence gives zeros
  blocks(d, 8);
  const quiet = d.meters().at(-1);
  assert.deepEqual([quiet.inPk, quiet.inL, quiet.inR], [0, 0, 0]);
});

test("with bypass on the output is the lined-up input at unity gain, whatever mix and out say; bypass glides off", () => {
  const d = w.delay();
  d.send({ type: "state", state: { bypass: true, mix: 30, out: -20, feedback: 90, time: 20 } });
  const rnd = (() => {
    let s = 1;
    return () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 31 - 1) * 0.5;
  })();
  let worst = 0;
  for (let b = 0; b < 40; b++) {
    const L = Float32Array.from({ length: BLOCK }, rnd), R = Float32Array.from({ length: BLOCK }, rnd);
    const [l, r] = d.block(L, R);
    for (let i = 0; i < BLOCK; i++) worst = Math.max(worst, Math.abs(l[i] - L[i]), Math.abs(r[i] - R[i]));
  }
  assert.ok(worst < 1e-7, `bypassed output differs from the input by ${worst}`);
  // switching bypass off glides with the 20 ms time constant: one block takes 1 - e^(-128/960)
  d.send({ type: "state", state: { bypass: false, mix: 30, out: -20, feedback: 90, time: 20 } });
  blocks(d, 1, 0.5);
  assert.ok(Math.abs(d.proc.byp - Math.exp(-128 / 960)) < 1e-12, `bypass after one block ${d.proc.byp}`);
});

test("input is cleaned: not a number, NaN and tiny values become 0, the rest is held to ±64; mono input is used on both sides", () => {
  const d = processor();
  d.send({ type: "state", state: {} });
  const raw = [NaN, Infinity, -Infinity, 1e-21, -1e-21, 100, -65, 0.5, -0.25];
  const want = [0, 64, -64, 0, 0, 64, -64, 0.5, -0.25];
  const L = new Float32Array(BLOCK);
  L.set(raw);
  const [l, r] = d.block(L); // one channel in
  assert.deepEqual([...l.slice(0, want.length)], want);
  assert.deepEqual([...r.slice(0, want.length)], want);
  // no input at all is silence; a one-channel output gets the left alone
  const out = new Float32Array(BLOCK);
  d.proc.process([[]], [[out]], {});
  assert.deepEqual([...out.slice(0, 3)], [0, 0, 0]);
});

test("a block whose processing throws passes its cleaned input through; the first three faults are reported", () => {
  let resets = 0;
  const d = processor({
    run(L) {
      L[0] = 9; // half done, then it fails: none of it is heard
      throw new Error("broken engine");
    },
    reset() {
      resets++;
    },
  });
  d.send({ type: "state", state: { mix: 50 } });
  resets = 0;
  const L = new Float32Array(BLOCK).fill(0.25), R = new Float32Array(BLOCK).fill(-0.5);
  L[3] = NaN;
  for (let b = 0; b < 5; b++) {
    const [l, r] = d.block(L, R);
    assert.deepEqual([l[0], l[3], l[4], r[0]], [0.25, 0, 0.25, -0.5]);
  }
  const faults = d.posted.filter((m) => m.type === "fault");
  assert.deepEqual(faults, [1, 2, 3].map(() => ({ type: "fault", message: "broken engine" })));
  assert.equal(d.proc.faults, 5);
  assert.equal(resets, 5);
});

test("output outside ±1e9 or NaN: that sample pair is silenced, the rest kept, the block is a fault", () => {
  let resets = 0;
  let bad = NaN;
  const d = processor({
    run(L, R) {
      L[5] = bad;
      R[7] = -1e10;
    },
    reset() {
      resets++;
    },
  });
  d.send({ type: "state", state: {} });
  resets = 0;
  const x = Float32Array.from({ length: BLOCK }, (_, i) => (i + 1) / 256);
  const [l, r] = d.block(x, x);
  assert.deepEqual([l[5], r[5], l[7], r[7]], [0, 0, 0, 0]);
  assert.deepEqual([l[4], r[4], l[6], r[8]], [x[4], x[4], x[6], x[8]]);
  assert.equal(resets, 1);
  assert.deepEqual(d.posted.filter((m) => m.type === "fault"), [{ type: "fault", message: "output was not a number" }]);
});

test("latency: taken at once by the first block; a change fades out, switches while silent, waits for the new delay, then fades in", () => {
  const d = processor({ latencyFor: (p) => p.lat, run: (L, R) => (L.fill(0), R.fill(0)) }, { lat: { min: 0, max: 200000, def: 0 } });
  d.send({ type: "state", state: { lat: 300, mix: 0 } }); // the dry path alone
  const ramp = (b) => Float32Array.from({ length: BLOCK }, (_, i) => ((b * BLOCK + i) % 1000) / 1000);
  const outs = [];
  let b = 0;
  const run = (n) => {
    for (let k = 0; k < n; k++, b++) outs.push(d.block(ramp(b), ramp(b))[0].slice());
  };
  const at = (i) => outs[Math.floor(i / BLOCK)][i % BLOCK];
  const input = (i) => (i % 1000) / 1000;
  run(20);
  for (let i = 300; i < 20 * BLOCK; i += 37) assert.equal(at(i), Math.fround(input(i - 300)), `sample ${i}`);
  assert.equal(d.proc.lat, 300);
  d.send({ type: "state", state: { lat: 1000000, mix: 0 } }); // held to 131072 - 4096
  run(4); // the gate falls by 128 / 480 a block: 0.733, 0.467, 0.2, 0
  assert.equal(d.proc.gate, 0);
  assert.equal(d.proc.lat, 300, "switched only once silent");
  run(1);
  assert.equal(d.proc.lat, 126976);
  run(990); // silent while the new delay fills
  for (let i = 25 * BLOCK; i < b * BLOCK; i += 11) assert.equal(at(i), 0, `sample ${i} during the wait`);
  run(20);
  const i = (b - 1) * BLOCK + 5;
  assert.ok(Math.abs(at(i) - Math.fround(input(i - 126976))) < 1e-6, "back, aligned with the new delay");
});

test("work buffers are made only when the block size changes", () => {
  const d = w.delay();
  d.send({ type: "state", state: { flavour: "diffuse", moddepth: 40, duck: 50 } });
  blocks(d, 2, 0.1);
  const L = new Float32Array(BLOCK).fill(0.1), L64 = new Float32Array(64);
  const out = [[new Float32Array(BLOCK), new Float32Array(BLOCK)]], out64 = [[new Float32Array(64), new Float32Array(64)]];
  const made = [];
  const Real = globalThis.Float32Array;
  globalThis.Float32Array = class extends Real {
    constructor(...args) {
      super(...args);
      made.push(this.length);
    }
  };
  try {
    for (let b = 0; b < 50; b++) d.proc.process([[L, L]], out, {});
    assert.deepEqual(made, [], "blocks of the same size");
    d.proc.process([[L64, L64]], out64, {});
    assert.deepEqual(made, [64, 64, 64, 64, 64, 64], "a new size: six work buffers once");
    made.length = 0;
    d.proc.process([[L64, L64]], out64, {});
    assert.deepEqual(made, []);
  } finally {
    globalThis.Float32Array = Real;
  }
});
