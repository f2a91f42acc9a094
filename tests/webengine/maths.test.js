"use strict";
// The delay's maths object (orvaleDelayMath), which pages may use to draw the delay: its tables,
// constants and formulas, against the figures the native engine is specified by.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const w = require("./webengine");

const { math } = w.kit();
const near = (got, want, tol, what) => assert.ok(Math.abs(got - want) <= tol, `${what}: ${got}, want ${want}`);

const P = (o) => ({ time: 380, sync: false, tempo: 120, div: "n8", feedback: 42, lowcut: 20, highcut: 20000, mode: "stereo",
  spread: 50, flavour: "digital", moddepth: 0, modrate: 0.6, duck: 0, hold: false, width: 100, ...o });

test("tables and constants", () => {
  assert.deepEqual(math.FLAVOURS.map((o) => [o.key, o.name]), [["digital", "Digital"], ["tape", "Tape"], ["analog", "Analog"], ["diffuse", "Diffuse"]]);
  assert.deepEqual(math.MODES.map((o) => [o.key, o.name]), [["stereo", "Stereo"], ["pingpong", "Ping-pong"], ["dual", "Dual"]]);
  assert.deepEqual(math.NOTES.map((o) => [o.key, o.name, o.beats]),
    [["n2", "1/2", 2], ["n4", "1/4", 1], ["n8", "1/8", 0.5], ["n8d", "1/8 D", 0.75], ["n8t", "1/8 T", 1 / 3], ["n16", "1/16", 0.25]]);
  assert.deepEqual([math.MAX_MS, math.TAPE_HF, math.TAPE_LF, math.DUCK_MAX, math.MOD_MS], [6000, 6500, 40, 30, 5]);
});

test("formulas", () => {
  const cases = [
    ["timeOf free", math.timeOf(P({ time: 250 })), 250],
    ["timeOf 1/8 T at 240", math.timeOf(P({ sync: true, tempo: 240, div: "n8t" })), 83.333333],
    ["timeOf 1/2 at 40", math.timeOf(P({ sync: true, tempo: 40, div: "n2" })), 3000],
    ["ratioOf stereo", math.ratioOf(P({ spread: 100 })), 1],
    ["ratioOf dual +100", math.ratioOf(P({ mode: "dual", spread: 100 })), 2],
    ["ratioOf dual -100", math.ratioOf(P({ mode: "dual", spread: -100 })), 0.5],
    ["rightOf dual 1/2 at 40", math.rightOf(P({ mode: "dual", spread: 100, sync: true, tempo: 40, div: "n2" })), 6000],
    ["bbdCut 300 ms", math.bbdCut(300), 4500],
    ["bbdCut 1000 ms", math.bbdCut(1000), 2464.75],
    ["bbdCut 100 ms", math.bbdCut(100), 6500],
    ["bbdCut 2000 ms", math.bbdCut(2000), 2200],
    ["modMs 100 % at 0.5 Hz", math.modMs(100, 0.5), 5],
    ["modMs 100 % at 10 Hz", math.modMs(100, 10), 0.5],
    ["modMs 0 %", math.modMs(0, 1), 0],
    ["limit 0.9", math.limit(0.9), 0.9],
    ["limit 3", math.limit(3), 1.49966],
    ["limit -3", math.limit(-3), -1.49966],
    ["duckDb 100 % at -20 dB", math.duckDb(100, 0.1), 30],
    ["duckDb 100 % at -35 dB", math.duckDb(100, 10 ** (-35 / 20)), 15],
    ["duckDb 100 % at -40 dB", math.duckDb(100, 0.01), 10],
    ["duckDb 100 % at -50 dB", math.duckDb(100, 10 ** (-50 / 20)), 0],
    ["duckDb 50 % at -20 dB", math.duckDb(50, 0.1), 15],
    ["duckDb 0 %", math.duckDb(0, 1), 0],
  ];
  for (const [what, got, want] of cases) near(got, want, 1e-4 * Math.max(1, Math.abs(want)), what);
});

test("passDb: the loop's filters on one trip", () => {
  const cases = [
    ["open, Digital", P({}), 1000, 0],
    ["low cut at its corner", P({ lowcut: 120 }), 120, -3.0103],
    ["low cut an octave below: 12 dB per octave", P({ lowcut: 120 }), 60, -12.3045],
    ["high cut at its corner", P({ highcut: 7000 }), 7000, -3.0103],
    ["Tape at 6.5 kHz", P({ flavour: "tape" }), 6500, -3.0103 - 10 * Math.log10(1 + (40 / 6500) ** 2)],
    ["Tape at 40 Hz", P({ flavour: "tape" }), 40, -3.0103 - 10 * Math.log10(1 + (40 / 6500) ** 2)],
    ["Analog at its corner (300 ms: 4.5 kHz)", P({ flavour: "analog", time: 300 }), 4500, -6.0206],
    ["Diffuse keeps every frequency", P({ flavour: "diffuse" }), 5000, 0],
  ];
  for (const [what, p, hz, want] of cases) near(math.passDb(p, hz), want, 1e-3, what);
});
