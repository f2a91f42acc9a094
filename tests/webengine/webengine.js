"use strict";
/*
 * Runs the page's web engine in Node, the way a browser's audio worklet runs it.
 *
 *   const w = require("./webengine");
 *   const d = w.delay(48000);                 // an "orvale-delay" processor at 48 kHz
 *   d.send({ type: "state", state: { ... } });
 *   const [l, r] = d.block(inL, inR);         // one block through process() (output arrays reused)
 *   d.posted                                  // every message the processor posted, in order
 *
 * The processor module is made as the face makes it: the source text of orvaleWorkletBase,
 * orvaleDelayMath and orvaleDelayWorklet joined into one script, run with only what an
 * AudioWorkletGlobalScope gives (a stand-in AudioWorkletProcessor with a port, registerProcessor,
 * sampleRate). Messages cross the port as structured clones, as in a browser.
 */
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const ROOT = path.join(__dirname, "..", "..");
const read = (file) => fs.readFileSync(path.join(ROOT, file), "utf8");

/** The page's scripts run as a page runs them; their globals. */
function pageScripts(files) {
  const page = vm.createContext({});
  for (const f of files) vm.runInContext(read(f), page, { filename: f });
  return page;
}

/** The worklet module's text, made from the three functions' source text. */
function moduleText() {
  const page = pageScripts(["Shared/web/orvale-worklet.js", "web/delay-dsp.js"]);
  return `(${page.orvaleDelayWorklet})((${page.orvaleWorkletBase})(), (${page.orvaleDelayMath})());`;
}

/** A stand-in for the AudioWorkletProcessor base class: a port whose posts are kept, cloned. */
class AudioWorkletProcessor {
  constructor() {
    const posted = [];
    this.port = {
      onmessage: null,
      posted,
      postMessage: (m) => posted.push(structuredClone(m)),
    };
  }
}

/**
 * Runs the module text with what an AudioWorkletGlobalScope gives it (AudioWorkletProcessor,
 * registerProcessor, sampleRate) and returns the registered processors.
 *
 * isolated: in a fresh context that has nothing else, which proves the module needs nothing from
 * the page; global lookups are slow there, so the engine runs at speed only in this process's own
 * global scope (which has no page either), where sampleRate is set anew before each processor.
 */
function workletScope(rate, text = moduleText(), isolated = false) {
  const registered = new Map();
  const registerProcessor = (name, cls) => registered.set(name, cls);
  if (isolated) {
    const scope = vm.createContext({ AudioWorkletProcessor, registerProcessor, sampleRate: rate });
    vm.runInContext(text, scope, { filename: "orvale-delay worklet" });
    return { registered, scope };
  }
  Object.assign(globalThis, { AudioWorkletProcessor, registerProcessor, sampleRate: rate });
  vm.runInThisContext(text, { filename: "orvale-delay worklet" });
  return { registered, scope: globalThis };
}

/** Drives one processor instance. */
function driver(proc) {
  let outL = new Float32Array(0), outR = new Float32Array(0);
  return {
    proc,
    posted: proc.port.posted,
    send(msg) {
      proc.port.onmessage({ data: structuredClone(msg) });
    },
    /** One block; inputs null for no input; returns the two output arrays (reused). */
    block(inL, inR, n = inL ? inL.length : 128) {
      if (outL.length !== n) {
        outL = new Float32Array(n);
        outR = new Float32Array(n);
      }
      const input = inL ? (inR ? [inL, inR] : [inL]) : [];
      proc.process([input], [[outL, outR]], {});
      return [outL, outR];
    },
    meters() {
      return proc.port.posted.filter((m) => m.type === "meter");
    },
  };
}

/** @type {Function | null} the module's processor class in this process, made once (and so compiled once) */
let delayClass = null;

/**
 * An "orvale-delay" processor at a rate. isolated: from a module run afresh in a context of its
 * own (see workletScope); otherwise every processor is made from one run of the module.
 */
function delay(rate = 48000, isolated = false) {
  let Cls = delayClass;
  if (isolated || !Cls) {
    Cls = workletScope(rate, moduleText(), isolated).registered.get("orvale-delay");
    if (!Cls) throw new Error("the module registered no orvale-delay");
    if (!isolated) delayClass = Cls;
  }
  globalThis.sampleRate = rate;
  return driver(new Cls({}));
}

/** The frame's building blocks and the maths in a scope at a rate, for processors of a test's own. */
function kit(rate = 48000) {
  const page = pageScripts(["Shared/web/orvale-worklet.js", "web/delay-dsp.js"]);
  workletScope(rate, "");
  const made = vm.runInThisContext(`({ kit: (${page.orvaleWorkletBase})(), math: (${page.orvaleDelayMath})() })`);
  return { kit: made.kit, math: made.math, driver };
}

/** The preview's generated sounds (Orvale.sounds), in this process's global scope (for speed). */
function sounds() {
  if (!globalThis.Orvale)
    for (const f of ["Shared/web/orvale.js", "Shared/web/orvale-audio.js"]) vm.runInThisContext(read(f), { filename: f });
  return globalThis.Orvale.sounds;
}

/** What Orvale.sounds needs of an audio context: its rate and createBuffer. */
function bufferMaker(rate) {
  return {
    sampleRate: rate,
    createBuffer(channels, length, sampleRate) {
      const data = Array.from({ length: channels }, () => new Float32Array(length));
      return { numberOfChannels: channels, length, sampleRate, getChannelData: (c) => data[c] };
    },
  };
}

module.exports = { ROOT, moduleText, workletScope, delay, kit, sounds, bufferMaker, pageScripts };
