/*
 * orvale-worklet.js: the plain function orvaleWorkletBase, the web processing
 * frame of the product line's audio-worklet processors.
 *
 * The function uses nothing from the page: its source text is joined with the
 * processor's into one worklet module, and called there. It returns the frame's
 * building blocks:
 *
 * API (of the object orvaleWorkletBase() returns)
 *   OrvaleProcessor            base class of a processor: new (declaration, options)
 *   clean(x)                   one input sample: not a number, NaN or |x| < 1e-20 → 0, clamped to ±64
 *   isTiny(v)                  true when -1e-20 < v < 1e-20
 *   flushMemory(z)             each value of a filter memory that is not finite or is tiny becomes 0
 *   DLEN, MAX_LATENCY          dry ring length, largest latency (samples)
 *
 * A processor extends OrvaleProcessor, passes its settings declaration to it and
 * may define start(), reset(), latencyFor(p), run(L, R, n), report(record),
 * changed(p) and message(d). The frame does what must never go wrong: settings
 * tested against the declaration, input cleaned, the untouched signal kept lined
 * up for mix and bypass, a latency change made behind a fade, mix / output /
 * bypass glided, the output bounded, faults repaired and reported (at most three
 * times), levels, latency and load posted as "meter" every 512 samples or more
 * once the first settings have arrived.
 *
 * Signal path of one block of n samples (the browser's blocks are 128):
 *   clean input → latency gate → dry ring (input delayed by lat) → run()
 *   → mix, gain and bypass glided (20 ms) → output bound (±1e9) → peaks
 */
/**
 * One declared setting: a number (min, max, def), a choice (options, def) or a switch (bool, def).
 * @typedef {object} SettingForm
 * @property {number} [min]
 * @property {number} [max]
 * @property {ReadonlyArray<string>} [options]  the option keys; the value is the key itself
 * @property {boolean} [bool]                   true for a switch
 * @property {number | string | boolean} def
 */

/** @typedef {Record<string, SettingForm>} Declaration  setting name → form */
/** @typedef {Record<string, number | string | boolean>} Settings  setting name → present value */

/**
 * The song as the processor sees it.
 * @typedef {object} Song
 * @property {number} bpm
 * @property {boolean} hasBpm
 * @property {boolean} playing
 * @property {boolean} hasPosition
 * @property {number} ppq           position of the block's first sample, quarter notes
 */

/**
 * The frame's "meter" message; the processor's report adds its own keys.
 * @typedef {Record<string, unknown> & { type: "meter", inPk: number, outPk: number, latency: number,
 *   load: number, overruns: number, span: number }} Meter
 */

/**
 * What a processor may read of the frame (and must not reuse as names of its own state: mix, gain,
 * byp, gate, lat, wait, started, dry, dpos, ready, faults, peak, count and the load figures).
 * @typedef {object} OrvaleFrame
 * @property {number} fs                sample rate, Hz
 * @property {Settings} p               present value of every declared setting
 * @property {Song} host                the song
 * @property {boolean} ready            the first settings have arrived
 * @property {number} lat               latency applied to the dry path, samples
 * @property {Float32Array} dryL        the block's untouched input, delayed by lat
 * @property {Float32Array} dryR
 * @property {Float32Array} sideL       the block's cleaned side-chain input
 * @property {Float32Array} sideR
 * @property {boolean} hasSide          a side-chain is connected
 */

/**
 * What orvaleWorkletBase returns.
 * @typedef {object} OrvaleWorkletKit
 * @property {any} OrvaleProcessor
 * @property {(x: unknown) => number} clean
 * @property {(v: number) => boolean} isTiny
 * @property {(z: Float64Array | number[]) => void} flushMemory
 * @property {number} DLEN
 * @property {number} MAX_LATENCY
 */

/**
 * @returns {OrvaleWorkletKit}
 */
function orvaleWorkletBase() {
  "use strict";

  const scope = /** @type {any} */ (globalThis);

  const DLEN = 131072; // dry ring, samples (a power of two: indices wrap with DMASK)
  const DMASK = DLEN - 1;
  const LIMIT = 64; // input clamp, full scale = 1
  const TINY = 1e-20;
  const MAX_LATENCY = DLEN - 4096;
  const GATE_SECONDS = 0.01; // fade around a latency change
  const GLIDE_SECONDS = 0.02; // mix, gain and bypass time constant
  const SNAP = 1e-5;
  const OUTPUT_BOUND = 1e9;
  const METER_SPAN = 512; // samples between meter messages, at least
  const LOAD_WINDOW_MS = 1000; // budget summed before the load is worked out
  const FAULTS_REPORTED = 3;

  /** @param {unknown} x @returns {number} */
  function clean(x) {
    if (typeof x !== "number" || !(x >= TINY || x <= -TINY)) return 0; // NaN fails both
    return x > LIMIT ? LIMIT : x < -LIMIT ? -LIMIT : x;
  }

  /** @param {number} v */
  function isTiny(v) {
    return v > -TINY && v < TINY;
  }

  /** @param {Float64Array | number[]} z */
  function flushMemory(z) {
    for (let i = 0; i < z.length; i++) {
      const v = z[i];
      if (!(v < Infinity && v > -Infinity) || isTiny(v)) z[i] = 0;
    }
  }

  /** The frame's own settings; a processor's declaration may override them. */
  /** @type {Declaration} */
  const FRAME_SETTINGS = {
    mix: { min: 0, max: 100, def: 100 },
    out: { min: -48, max: 48, def: 0 },
    bypass: { bool: true, def: false },
  };

  /** @returns {number} milliseconds, or NaN where the audio thread has no clock */
  function clockMs() {
    return typeof Date === "function" ? Date.now() : NaN;
  }

  /** @param {unknown} e @returns {string} */
  function textOf(e) {
    if (e && typeof e === "object" && "message" in e) return String(/** @type {any} */ (e).message);
    return String(e);
  }

  /** AudioWorkletProcessor in the worklet; a plain class where it is missing, so that a
      processor can also be made and driven outside a worklet. */
  const Base = typeof scope.AudioWorkletProcessor === "function" ? scope.AudioWorkletProcessor : class {};

  class OrvaleProcessor extends Base {
    /**
     * @param {Declaration} declaration  the processor's settings
     * @param {unknown} [options]        the node's options, handed on to AudioWorkletProcessor
     */
    constructor(declaration, options) {
      super(options);
      const self = /** @type {any} */ (this);
      /** @type {number} */
      this.fs = typeof scope.sampleRate === "number" && scope.sampleRate > 0 ? scope.sampleRate : 48000;
      /** @type {Declaration} */
      this.decl = Object.assign({}, FRAME_SETTINGS, declaration || {});
      /** @type {Settings} */
      this.p = {};
      for (const k of Object.keys(this.decl)) this.p[k] = this.decl[k].def;
      /** @type {Song} */
      this.host = { bpm: 120, hasBpm: false, playing: false, hasPosition: false, ppq: 0 };

      // frame state: a processor never reuses these names
      this.mix = 1;
      this.gain = 1;
      this.byp = 0;
      this.gate = 1;
      this.lat = 0;
      this.wait = 0;
      this.started = false;
      this.ready = false;
      this.dry = [new Float32Array(DLEN), new Float32Array(DLEN)];
      this.dpos = 0;
      this.faults = 0;
      this.peak = new Float64Array(2); // input, output: largest magnitudes since the last meter
      this.count = 0;
      this.busyMs = 0;
      this.budgetMs = 0;
      this.load = 0;
      this.overruns = 0;
      /** @type {Meter} */
      this.meter = { type: "meter", inPk: 0, outPk: 0, latency: 0, load: 0, overruns: 0, span: 0 };
      this.n = 0; // block size the work buffers are made for
      this.L = new Float32Array(0);
      this.R = new Float32Array(0);
      this.dryL = new Float32Array(0);
      this.dryR = new Float32Array(0);
      this.sideL = new Float32Array(0);
      this.sideR = new Float32Array(0);
      this.hasSide = false;

      if (self.port) self.port.onmessage = (/** @type {{ data: unknown }} */ e) => this.receive(e.data);
      if (typeof self.start === "function") self.start();
      this.resetEngine();
    }

    /** The processor's latency for settings p, samples. */
    /** @param {Settings} _p @returns {number} */
    latencyFor(_p) {
      return 0;
    }

    /** Replaces the n samples of L and R with the processor's output; every processor has one. */
    /** @param {Float32Array} _L @param {Float32Array} _R @param {number} _n */
    run(_L, _R, _n) {}

    // messages ------------------------------------------------------------------------------------

    /** @param {unknown} d */
    receive(d) {
      if (!d || typeof d !== "object") return;
      const msg = /** @type {Record<string, unknown>} */ (d);
      try {
        if (msg.type === "state") this.applyState(msg.state);
        else if (msg.type === "host") this.applyHost(msg);
        else {
          const self = /** @type {any} */ (this);
          if (typeof self.message === "function") self.message(msg);
        }
      } catch (e) {
        this.fault(textOf(e));
      }
    }

    /** Every declared setting is taken from the record when it is of its form. */
    /** @param {unknown} state */
    applyState(state) {
      if (!state || typeof state !== "object") return;
      const s = /** @type {Record<string, unknown>} */ (state);
      for (const k of Object.keys(this.decl)) {
        const form = this.decl[k];
        const v = s[k];
        if (form.bool) this.p[k] = v === true; // a switch left out is off
        else if (form.options) {
          if (typeof v === "string" && form.options.indexOf(v) >= 0) this.p[k] = v;
        } else if (typeof v === "number" && !Number.isNaN(v)) {
          const lo = /** @type {number} */ (form.min);
          const hi = /** @type {number} */ (form.max);
          this.p[k] = v < lo ? lo : v > hi ? hi : v;
        }
      }
      if (!this.ready) {
        this.mix = this.mixTarget();
        this.gain = this.gainTarget();
        this.byp = this.bypassTarget();
        this.ready = true;
      }
      const self = /** @type {any} */ (this);
      if (typeof self.changed === "function") self.changed(this.p);
    }

    /** @param {Record<string, unknown>} m */
    applyHost(m) {
      const h = this.host;
      if (m.bpm === null) h.hasBpm = false;
      else if (typeof m.bpm === "number" && m.bpm > 1 && m.bpm < 2000) {
        h.bpm = m.bpm;
        h.hasBpm = true;
      }
      if (typeof m.playing === "boolean") h.playing = m.playing;
      if (m.ppq === null) h.hasPosition = false;
      else if (typeof m.ppq === "number" && Number.isFinite(m.ppq)) {
        h.ppq = m.ppq;
        h.hasPosition = true;
      }
    }

    mixTarget() {
      return /** @type {number} */ (this.p.mix) / 100;
    }
    gainTarget() {
      return Math.pow(10, /** @type {number} */ (this.p.out) / 20);
    }
    bypassTarget() {
      return this.p.bypass === true ? 1 : 0;
    }

    // faults --------------------------------------------------------------------------------------

    /** The processor's reset; a reset that fails is ignored (the fault is already counted). */
    resetEngine() {
      const self = /** @type {any} */ (this);
      if (typeof self.reset !== "function") return;
      try {
        self.reset();
      } catch (_) {
        // nothing more can be done here
      }
    }

    /** @param {string} message */
    fault(message) {
      this.faults++;
      this.resetEngine();
      this.dry[0].fill(0);
      this.dry[1].fill(0);
      if (!Number.isFinite(this.mix)) this.mix = 1;
      if (!Number.isFinite(this.gain)) this.gain = 1;
      if (!Number.isFinite(this.byp)) this.byp = 0;
      const self = /** @type {any} */ (this);
      if (this.faults <= FAULTS_REPORTED && self.port) self.port.postMessage({ type: "fault", message });
    }

    // audio ---------------------------------------------------------------------------------------

    /**
     * @param {Float32Array[][]} inputs
     * @param {Float32Array[][]} outputs
     * @returns {boolean}
     */
    process(inputs, outputs) {
      const out = outputs && outputs[0];
      if (!out || out.length === 0 || !out[0] || out[0].length === 0) return true;
      const n = out[0].length;
      const t0 = clockMs();
      try {
        this.render(inputs, out, n);
      } catch (e) {
        this.passThrough(inputs, out, n);
        this.fault(textOf(e));
      }
      this.count += n;
      if (this.count >= METER_SPAN) this.postMeter();

      // load against the time budget; a block that takes its budget rounded up plus 1 ms overran
      const spent = clockMs() - t0;
      if (spent >= 0) {
        const budget = (n / this.fs) * 1000;
        if (spent >= Math.ceil(budget) + 1) this.overruns++;
        this.busyMs += spent;
        this.budgetMs += budget;
        if (this.budgetMs >= LOAD_WINDOW_MS) {
          this.load = this.busyMs / this.budgetMs;
          this.busyMs = 0;
          this.budgetMs = 0;
        }
      }
      return true;
    }

    /**
     * The block's work: steps 1 to 10 of a block.
     * @param {Float32Array[][]} inputs
     * @param {Float32Array[]} out
     * @param {number} n
     */
    render(inputs, out, n) {
      // 1. work buffers, made anew only when the block size changes
      if (n !== this.n) {
        this.n = n;
        this.L = new Float32Array(n);
        this.R = new Float32Array(n);
        this.dryL = new Float32Array(n);
        this.dryR = new Float32Array(n);
        this.sideL = new Float32Array(n);
        this.sideR = new Float32Array(n);
      }
      const L = this.L, R = this.R, dryL = this.dryL, dryR = this.dryR;

      // 2. side-chain: the second input (right = left when mono)
      const side = inputs && inputs[1];
      this.hasSide = !!(side && side.length > 0 && side[0] && side[0].length === n);
      if (this.hasSide) {
        const sl = side[0];
        const sr = side.length > 1 && side[1] && side[1].length === n ? side[1] : sl;
        for (let i = 0; i < n; i++) {
          this.sideL[i] = clean(sl[i]);
          this.sideR[i] = clean(sr[i]);
        }
      } else {
        this.sideL.fill(0);
        this.sideR.fill(0);
      }

      // 3. main input, cleaned (right = left when mono); its peak
      const input = inputs && inputs[0];
      let inPk = this.peak[0];
      if (input && input.length > 0 && input[0] && input[0].length === n) {
        const il = input[0];
        const ir = input.length > 1 && input[1] && input[1].length === n ? input[1] : il;
        for (let i = 0; i < n; i++) {
          const l = clean(il[i]);
          const r = clean(ir[i]);
          L[i] = l;
          R[i] = r;
          const a = Math.max(Math.abs(l), Math.abs(r));
          if (a > inPk) inPk = a;
        }
      } else {
        L.fill(0);
        R.fill(0);
      }
      this.peak[0] = inPk;

      // 4. latency gate: fade down, switch while silent, wait out the new latency, fade up
      let want = Math.round(Number(this.latencyFor(this.p)));
      if (Number.isNaN(want)) want = 0;
      want = want < 0 ? 0 : want > MAX_LATENCY ? MAX_LATENCY : want;
      const step = n / (this.fs * GATE_SECONDS);
      const gate0 = this.gate;
      let gate1;
      if (this.wait > 0) this.wait -= n;
      if (want === this.lat && this.wait <= 0) gate1 = Math.min(gate0 + step, 1);
      else {
        gate1 = Math.max(gate0 - step, 0);
        if (want !== this.lat && (gate0 === 0 || !this.started)) {
          this.lat = want;
          this.wait = this.started ? want : 0;
          this.resetEngine();
          this.dry[0].fill(0);
          this.dry[1].fill(0);
          gate1 = this.started ? 0 : 1;
        }
      }
      this.gate = gate1;
      this.started = true;

      // 5. dry alignment
      const ringL = this.dry[0], ringR = this.dry[1];
      const dpos = this.dpos, lat = this.lat;
      for (let i = 0; i < n; i++) {
        const w = (dpos + i) & DMASK;
        ringL[w] = L[i];
        ringR[w] = R[i];
        const r = (dpos + i - lat) & DMASK;
        dryL[i] = ringL[r];
        dryR[i] = ringR[r];
      }
      this.dpos = (dpos + n) & DMASK;

      // 6. the processor
      this.run(L, R, n);

      // 7. the song moves on
      const h = this.host;
      if (h.playing && h.hasPosition) h.ppq += (n / this.fs) * h.bpm / 60;

      // 8. glides of mix, gain and bypass
      const k = 1 - Math.exp(-n / (this.fs * GLIDE_SECONDS));
      const mix0 = this.mix, gain0 = this.gain, byp0 = this.byp;
      const mix1 = glide(mix0, this.mixTarget(), k);
      const gain1 = glide(gain0, this.gainTarget(), k);
      const byp1 = glide(byp0, this.bypassTarget(), k);
      this.mix = mix1;
      this.gain = gain1;
      this.byp = byp1;

      // 9. output: dry + wet share of (processed − dry), gain, S-shaped gate; bounded
      const outL = out[0];
      const outR = out.length > 1 ? out[1] : null;
      let outPk = this.peak[1];
      let broken = false;
      for (let i = 0; i < n; i++) {
        const t = (i + 1) / n;
        const b = byp0 + (byp1 - byp0) * t;
        const wet = (mix0 + (mix1 - mix0) * t) * (1 - b);
        const gt = gain0 + (gain1 - gain0) * t;
        const g = gt + b * (1 - gt);
        const x = gate0 + (gate1 - gate0) * t;
        const G = x * x * (3 - 2 * x);
        let l = (dryL[i] + wet * (L[i] - dryL[i])) * g * G;
        let r = (dryR[i] + wet * (R[i] - dryR[i])) * g * G;
        if (!(l > -OUTPUT_BOUND && l < OUTPUT_BOUND && r > -OUTPUT_BOUND && r < OUTPUT_BOUND)) {
          l = r = 0;
          broken = true;
        }
        outL[i] = l;
        if (outR) outR[i] = r;
        const a = Math.max(Math.abs(l), Math.abs(r));
        if (a > outPk) outPk = a;
      }
      this.peak[1] = outPk;

      // 10. a broken block: silence for its bad samples, then a reset
      if (broken) this.fault("output was not a number");
    }

    /**
     * A block whose processing failed: the cleaned input goes out as it came.
     * @param {Float32Array[][]} inputs
     * @param {Float32Array[]} out
     * @param {number} n
     */
    passThrough(inputs, out, n) {
      const input = inputs && inputs[0];
      const il = input && input.length > 0 ? input[0] : null;
      const ir = input && input.length > 1 ? input[1] : il;
      for (let c = 0; c < out.length; c++) {
        const from = c === 0 ? il : ir;
        const to = out[c];
        for (let i = 0; i < n; i++) to[i] = from && i < from.length ? clean(from[i]) : 0;
      }
    }

    /** Posts the meter once the first settings have arrived; the peaks and count start again. */
    postMeter() {
      const m = this.meter;
      m.inPk = this.peak[0];
      m.outPk = this.peak[1];
      m.latency = this.lat;
      m.load = this.load;
      m.overruns = this.overruns;
      m.span = this.count;
      const self = /** @type {any} */ (this);
      if (typeof self.report === "function") {
        const extra = self.report(m);
        if (extra && typeof extra === "object" && extra !== m) Object.assign(m, extra);
      }
      if (this.ready && self.port) self.port.postMessage(m);
      this.peak[0] = 0;
      this.peak[1] = 0;
      this.count = 0;
    }
  }

  /**
   * A smoothed value one block nearer its target, snapped to it within 1e-5.
   * @param {number} from @param {number} target @param {number} k
   */
  function glide(from, target, k) {
    const to = from + (target - from) * k;
    return Math.abs(target - to) < SNAP ? target : to;
  }

  return { OrvaleProcessor, clean, isTiny, flushMemory, DLEN, MAX_LATENCY };
}
