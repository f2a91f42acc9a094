"use strict";
// The web engine against the native one: the same input and the same settings, changed between
// blocks, through the native delay engine (tests/webengine/NativeRender.cpp, built as native_render)
// and through the page's "orvale-delay" processor in Node, must give the same output.
//
// The documented differences are set alike: every setting is sent to both (the two sides'
// defaults differ), the host gives no tempo (the web engine always times notes by the tempo
// setting), both sides run blocks of 128 samples (the web frame works whole blocks, the native
// one chunks of at most 128), and the web side gets each number as the 32-bit float the native
// settings array holds. What is left is the web engine's 32-bit work buffers (the repeats are
// rounded to 32 bits before the mix) and the last bits of the maths library's functions.
//
// TOLERANCE is the largest difference allowed in any output sample, on either channel.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const w = require("./webengine");

const TOLERANCE = 1e-5;
const BLOCK = 128;

const TOOL = process.env.ZK_NATIVE_RENDER || path.join(w.ROOT, "build", "native_render");
const { math } = w.kit();
const FLAVOURS = math.FLAVOURS.map((o) => o.key);
const MODES = math.MODES.map((o) => o.key);
const NOTES = math.NOTES.map((o) => o.key);

/** Settings of block 0, then the changes at later blocks (375 blocks a second at 48 kHz). */
function schedule(flavour, mode) {
  const next = (list, key) => list[(list.indexOf(key) + 1) % list.length];
  return [
    [0, { time: 230, sync: false, tempo: 120, div: "n8", feedback: 60, lowcut: 20, highcut: 8000, mode, spread: 40,
          flavour, moddepth: 30, modrate: 0.9, duck: 0, hold: false, width: 100, mix: 50, out: 0, bypass: false }],
    [150, { time: 410, feedback: 85, highcut: 5000, lowcut: 200, width: 150, moddepth: 0, spread: -60 }],
    [300, { sync: true, tempo: 104, div: "n8d", duck: 60, mix: 80, out: -3 }],
    [450, { hold: true }],
    [600, { hold: false, feedback: 105, width: 60, moddepth: 50, modrate: 4 }],
    [750, { bypass: true }],
    [850, { bypass: false, flavour: next(FLAVOURS, flavour) }],
    [1000, { div: "n16", tempo: 200, mode: next(MODES, mode), time: 12, sync: false }],
  ];
}
const BLOCKS = 1200;

/** A replayable generator, uniform in -1 … 1. */
function noiseSource(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2147483648 - 1;
  };
}

/** The three inputs, planar left then right, n frames each. */
function inputs(rate, n) {
  const impulse = [new Float32Array(n), new Float32Array(n)];
  for (const [sec, l, r] of [[0.05, 1, 0], [0.7, 0, 0.9], [1.3, 0.6, -0.6], [2.1, -0.8, 0.3], [2.9, 1, 1]]) {
    const i = Math.round(sec * rate);
    impulse[0][i] = l;
    impulse[1][i] = r;
  }
  const rnd = noiseSource(12345);
  const noise = [new Float32Array(n), new Float32Array(n)];
  for (let i = 0; i < n; i++) {
    const on = (i / rate) % 0.8 < 0.35; // bursts, so that the repeats are heard alone in between
    noise[0][i] = on ? 0.5 * rnd() : 0;
    noise[1][i] = on ? 0.5 * rnd() : 0;
  }
  const loop = w.sounds().drumLoop(w.bufferMaker(rate));
  const drums = [new Float32Array(n), new Float32Array(n)];
  for (let c = 0; c < 2; c++) {
    const d = loop.getChannelData(c);
    for (let i = 0; i < n; i++) drums[c][i] = d[i % d.length];
  }
  return { impulse, noise, drums };
}

/** The native engine's settings line for a record of web settings. */
function nativeLine(block, changes) {
  const words = [];
  for (const [k, v] of Object.entries(changes)) {
    let x = v;
    if (k === "flavour") x = FLAVOURS.indexOf(v);
    else if (k === "mode") x = MODES.indexOf(v);
    else if (k === "div") x = NOTES.indexOf(v);
    else if (typeof v === "boolean") x = v ? 1 : 0;
    words.push(k, String(x));
  }
  return `at ${block} ${words.join(" ")}`;
}

function renderNative(dir, name, rate, input, steps) {
  const job = path.join(dir, name + ".job");
  const inFile = path.join(dir, name + ".in");
  const outFile = path.join(dir, name + ".out");
  fs.writeFileSync(job, [`rate ${rate}`, `block ${BLOCK}`, ...steps.map(([b, c]) => nativeLine(b, c))].join("\n") + "\n");
  const n = input[0].length;
  const planar = new Float32Array(2 * n);
  planar.set(input[0], 0);
  planar.set(input[1], n);
  fs.writeFileSync(inFile, Buffer.from(planar.buffer));
  execFileSync(TOOL, [job, inFile, outFile]);
  const bytes = fs.readFileSync(outFile);
  const out = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  return [out.subarray(0, n), out.subarray(n)];
}

function renderWeb(rate, input, steps) {
  const d = w.delay(rate);
  const n = input[0].length;
  const out = [new Float32Array(n), new Float32Array(n)];
  const state = {};
  const at = new Map(steps);
  for (let b = 0, o = 0; o < n; b++, o += BLOCK) {
    if (at.has(b)) {
      for (const [k, v] of Object.entries(at.get(b))) state[k] = typeof v === "number" ? Math.fround(v) : v;
      d.send({ type: "state", state });
    }
    const m = Math.min(BLOCK, n - o);
    const [l, r] = d.block(input[0].subarray(o, o + m), input[1].subarray(o, o + m), m);
    out[0].set(l.subarray(0, m), o);
    out[1].set(r.subarray(0, m), o);
  }
  assert.equal(d.posted.filter((m) => m.type === "fault").length, 0, "the web engine reported a fault");
  return out;
}

function compare(a, b) {
  let worst = 0, at = -1, peak = 0;
  for (let c = 0; c < 2; c++)
    for (let i = 0; i < a[c].length; i++) {
      const e = Math.abs(a[c][i] - b[c][i]);
      if (!(e <= worst)) {
        worst = e;
        at = i;
      }
      peak = Math.max(peak, Math.abs(a[c][i]));
    }
  return { worst, at, peak };
}

function tool() {
  assert.ok(fs.existsSync(TOOL), `the native render tool is missing: ${TOOL} (build the project, or set ZK_NATIVE_RENDER)`);
}

test("web and native engines agree on impulses, noise and the drum loop, every flavour and mode, with settings moving between blocks", (t) => {
  tool();
  const rate = 48000;
  const n = BLOCKS * BLOCK;
  const sources = inputs(rate, n);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "parity-"));
  const rows = [];
  try {
    for (const flavour of FLAVOURS)
      for (const mode of MODES) {
        const steps = schedule(flavour, mode);
        for (const [name, input] of Object.entries(sources)) {
          const native = renderNative(dir, `${flavour}-${mode}-${name}`, rate, input, steps);
          const web = renderWeb(rate, input, steps);
          const r = compare(native, web);
          rows.push({ flavour, mode, name, ...r });
          assert.ok(r.peak > 0.05, `${flavour} ${mode} ${name}: the render is silent`);
        }
      }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  for (const r of rows)
    t.diagnostic(`${r.flavour.padEnd(8)}${r.mode.padEnd(10)}${r.name.padEnd(9)}max |web - native| ${r.worst.toExponential(2)}` +
      ` (sample ${r.at}), output peak ${r.peak.toFixed(3)}`);
  for (const r of rows)
    assert.ok(r.worst <= TOLERANCE, `${r.flavour} ${r.mode} ${r.name}: ${r.worst} at sample ${r.at} exceeds ${TOLERANCE}`);
});

test("web and native engines agree at 44.1 kHz", (t) => {
  tool();
  const rate = 44100;
  const n = BLOCKS * BLOCK;
  const { drums } = inputs(rate, n);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "parity-"));
  try {
    for (const flavour of FLAVOURS) {
      const steps = schedule(flavour, "stereo");
      const r = compare(renderNative(dir, flavour, rate, drums, steps), renderWeb(rate, drums, steps));
      t.diagnostic(`44.1 kHz ${flavour.padEnd(8)}drums max |web - native| ${r.worst.toExponential(2)}`);
      assert.ok(r.worst <= TOLERANCE, `${flavour}: ${r.worst} at sample ${r.at} exceeds ${TOLERANCE}`);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
