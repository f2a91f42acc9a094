"use strict";
// The preview's generated sounds (Orvale.sounds), made in Node with a stand-in for an audio
// context; and the drum loop against the render command's copy of it.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const w = require("./webengine");

const sounds = w.sounds();
const TOOL = process.env.ZK_NATIVE_RENDER || path.join(w.ROOT, "build", "native_render");

function peakOf(buf) {
  let p = 0;
  for (let c = 0; c < 2; c++) for (const x of buf.getChannelData(c)) p = Math.max(p, Math.abs(x));
  return p;
}

test("the drum loop: two bars at 104 BPM, 221538 samples at 48 kHz and 203538 at 44.1 kHz, peak exactly 0.7", () => {
  for (const [rate, length] of [[48000, 221538], [44100, 203538]]) {
    const loop = sounds.drumLoop(w.bufferMaker(rate));
    assert.equal(loop.numberOfChannels, 2);
    assert.equal(loop.length, length, `length at ${rate} Hz`);
    assert.equal(loop.sampleRate, rate);
    assert.equal(peakOf(loop), Math.fround(0.7), `peak at ${rate} Hz`);
    // the same samples every time: one generator, seed 7
    const again = sounds.drumLoop(w.bufferMaker(rate));
    assert.deepEqual(again.getChannelData(0), loop.getChannelData(0));
    // the hats and snares are panned: the two channels differ
    assert.notDeepEqual(loop.getChannelData(0), loop.getChannelData(1));
  }
});

test("the drum loop is the render command's built-in loop, sample for sample within float rounding at 48 kHz", () => {
  assert.ok(fs.existsSync(TOOL), `the native render tool is missing: ${TOOL} (build the project, or set ZK_NATIVE_RENDER)`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "loop-"));
  try {
    const file = path.join(dir, "loop.f32");
    execFileSync(TOOL, ["--drum-loop", "48000", file]);
    const bytes = fs.readFileSync(file);
    const native = new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    const page = sounds.drumLoop(w.bufferMaker(48000));
    const n = page.length;
    assert.equal(native.length, 2 * n, "length");
    let worst = 0;
    for (let c = 0; c < 2; c++) {
      const p = page.getChannelData(c);
      for (let i = 0; i < n; i++) worst = Math.max(worst, Math.abs(p[i] - native[c * n + i]));
    }
    // a few 32-bit roundings of values below 1, where the two maths libraries' last bits differ
    assert.ok(worst <= 4 * 2 ** -24, `largest difference ${worst}`); // measured: 0, bit for bit
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("pink noise: 8 s of stereo at -18 dBFS RMS per channel, the channels independent", () => {
  for (const rate of [48000, 44100]) {
    const pink = sounds.pinkNoise(w.bufferMaker(rate));
    assert.equal(pink.length, 8 * rate);
    const [l, r] = [pink.getChannelData(0), pink.getChannelData(1)];
    for (const ch of [l, r]) {
      let sum = 0;
      for (const x of ch) sum += x * x;
      const db = 10 * Math.log10(sum / ch.length);
      assert.ok(Math.abs(db + 18) < 0.001, `RMS ${db} dBFS`);
    }
    // each channel is its own noise (pink noise's slow lows leave independent channels only
    // loosely uncorrelated over 8 s)
    let cross = 0;
    for (let i = 0; i < l.length; i++) cross += l[i] * r[i];
    const correlation = cross / l.length / 10 ** (-18 / 10);
    assert.ok(Math.abs(correlation) < 0.3, `channel correlation ${correlation}`);
    // pink, not white: equal energy per octave, so a band an octave up carries about the same
    // energy as the band below it; white noise would double it
    const band = (ch, lo, hi) => {
      // energy of a crude band pass: one-pole high pass at lo, then one-pole low pass at hi
      const a = Math.exp((-2 * Math.PI * lo) / rate), b = 1 - Math.exp((-2 * Math.PI * hi) / rate);
      let hp = 0, prev = 0, lp = 0, e = 0;
      for (const x of ch) {
        hp = a * (hp + x - prev);
        prev = x;
        lp += b * (hp - lp);
        e += lp * lp;
      }
      return e;
    };
    const ratio = band(l, 2000, 4000) / band(l, 1000, 2000);
    assert.ok(ratio > 0.8 && ratio < 1.25, `octave energy ratio ${ratio}`);
  }
});
