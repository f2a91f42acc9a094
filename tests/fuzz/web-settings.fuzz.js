"use strict";
/*
 * Fuzz loop for the web engine's messages (the preview's worklet, "orvale-delay"): a seeded
 * generator sends settings, host and other messages, well-formed, mutated and plain garbage,
 * between blocks of hostile input, at every rate a browser uses.
 *
 * After every message and block: every declared setting holds a value of its form (a finite
 * number within its range, one of a choice's keys, a boolean); nothing escapes the port handler or
 * process() as an exception; every output sample is finite and within ±64 times the largest output
 * gain (+48 dB): the input is cleaned to ±64, the repeats are held under it, and mix and bypass
 * blend the two; every meter the processor posts has finite numbers.
 *
 *   node tests/fuzz/web-settings.fuzz.js [SECONDS] [SEED]     (defaults 10 s and 1)
 *
 * Prints the messages and blocks it ran; exits 1 with the seed, the step and the message history
 * that led to the first broken invariant.
 */
const w = require("../webengine/webengine");

const seconds = Number(process.argv[2] || 10);
const seed = Number(process.argv[3] || 1);

/** mulberry32: a small seeded generator, so that a failing run can be repeated. */
function generator(s) {
  let a = s >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = generator(seed);
const pick = (list) => list[Math.floor(random() * list.length)];
const chance = (p) => random() < p;

const BOUND = 64 * Math.pow(10, 48 / 20) * (1 + 1e-6);
const RATES = [8000, 22050, 44100, 48000, 96000, 192000, 384000];
const NUMBERS = [0, -0, 1, -1, 0.5, 1e-40, -1e-310, 1e300, -1e300, Infinity, -Infinity, NaN, 2 ** 53, 42, 7000];
const weird = () =>
  pick([
    () => pick(NUMBERS),
    () => (random() - 0.5) * 10 ** Math.floor(random() * 12),
    () => pick(["", "50", "tape", "Tape", "n8", "dual", "__proto__", "constructor", "NaN"]),
    () => chance(0.5),
    () => null,
    () => undefined,
    () => [pick(NUMBERS), "x"],
    () => ({ nested: pick(NUMBERS) }),
  ])();

function message(decl) {
  const keys = Object.keys(decl);
  const kind = random();
  if (kind < 0.45) {
    // a state: every setting of its form, some mutated or left out
    const state = {};
    for (const k of keys) {
      if (chance(0.1)) continue;
      const f = decl[k];
      if (chance(0.2)) state[k] = weird();
      else if (f.bool) state[k] = chance(0.5);
      else if (f.options) state[k] = pick(f.options);
      else state[k] = f.min + (f.max - f.min) * random() * (chance(0.1) ? 3 : 1);
    }
    if (chance(0.1)) state[pick(["__proto__", "constructor", "toString", "extra"])] = weird();
    return { type: "state", state: chance(0.05) ? weird() : state };
  }
  if (kind < 0.7) {
    const m = { type: "host" };
    if (chance(0.8)) m.bpm = chance(0.7) ? 20 + random() * 300 : weird();
    if (chance(0.8)) m.playing = chance(0.8) ? chance(0.5) : weird();
    if (chance(0.8)) m.ppq = chance(0.7) ? random() * 1000 : weird();
    return m;
  }
  if (kind < 0.85) return { type: pick(["set", "meter", "reset", "", "STATE", "host "]), key: pick(keys), value: weird() };
  return weird();
}

/** One block of hostile input: silence, noise, DC, denormals, NaN and infinity bursts. */
function input(n) {
  const kind = Math.floor(random() * 7);
  const make = () => {
    const x = new Float32Array(n);
    for (let i = 0; i < n; i++) {
      const q = 0.1 * (random() * 2 - 1);
      x[i] = [0, random() * 2 - 1, 0.7, 1e-40 * random(), chance(0.002) ? 0.9 : q,
        chance(0.08) ? NaN : q, chance(0.08) ? (chance(0.5) ? Infinity : -Infinity) : q][kind];
    }
    return x;
  };
  return [make(), make()];
}

function check(d, decl, what) {
  for (const [k, f] of Object.entries(decl)) {
    const v = d.proc.p[k];
    const ok = f.bool
      ? typeof v === "boolean"
      : f.options
        ? f.options.includes(v)
        : typeof v === "number" && Number.isFinite(v) && v >= f.min && v <= f.max;
    if (!ok) throw new Error(`${what}: setting ${k} holds ${String(v)}`);
  }
}

const history = [];
let messages = 0, blocks = 0, samples = 0, processors = 0, largest = 0;
const until = Date.now() + seconds * 1000;
try {
  while (Date.now() < until) {
    const rate = pick(RATES);
    const d = w.delay(rate);
    processors++;
    const decl = d.proc.decl;
    history.length = 0;
    for (let step = 0; step < 300; step++) {
      for (let k = Math.floor(random() * 4); k > 0; k--) {
        const m = message(decl);
        history.push(m);
        if (history.length > 20) history.shift();
        d.send(m);
        messages++;
        check(d, decl, "after a message");
      }
      const n = chance(0.8) ? 128 : 1 + Math.floor(random() * 512);
      const [inL, inR] = input(n);
      const [l, r] = d.block(inL, chance(0.1) ? null : inR, n);
      blocks++;
      samples += n;
      for (const y of [l, r])
        for (let i = 0; i < n; i++) {
          if (!Number.isFinite(y[i]) || Math.abs(y[i]) > BOUND) throw new Error(`output sample ${y[i]} at ${rate} Hz`);
          largest = Math.max(largest, Math.abs(y[i]));
        }
      check(d, decl, "after a block");
      for (const m of d.posted.splice(0))
        if (m && m.type === "meter")
          for (const [k, v] of Object.entries(m))
            if (typeof v === "number" && !Number.isFinite(v)) throw new Error(`meter ${k} = ${v}`);
    }
  }
} catch (e) {
  console.error(`web-settings fuzz: seed ${seed}, after ${messages} messages: ${e.stack || e}`);
  console.error("last messages:", JSON.stringify(history, (k, v) => (typeof v === "number" && !Number.isFinite(v) ? String(v) : v)));
  process.exit(1);
}
console.log(
  `web-settings fuzz: seed ${seed}, ${seconds} s: ${messages} messages and ${blocks} blocks (${samples} samples) through ${processors} processors; largest |y| ${largest.toFixed(3)}`
);
