/*
 * delay-dsp.js: the delay's web engine, as two plain functions that use nothing
 * from the page, so that their source text joins the frame's into one worklet
 * module (and they load as ordinary page scripts too).
 *
 * API
 *   orvaleDelayMath()              the delay's tables, constants and formulas, for page and processor:
 *     FLAVOURS, MODES, NOTES         [{ key, name }] (notes also { beats }), in the engine's order
 *     MAX_MS, TAPE_HF, TAPE_LF, DUCK_MAX, MOD_MS
 *     timeOf(p)                      left delay, ms (sync: the tempo setting and the note)
 *     ratioOf(p)                     right / left time: 2^(spread / 100) in "dual", else 1
 *     rightOf(p)                     right delay, ms (timeOf × ratioOf)
 *     bbdCut(ms)                     analog band-limit corner, Hz
 *     modMs(depth, rate)             modulation swing, ms each way
 *     limit(x)                       the loop's soft limiter (never reaches 1.5)
 *     duckDb(depth, env)             ducking reduction, dB (positive), for an input envelope (linear)
 *     passDb(p, hz)                  what the loop's filters do to a frequency on one trip, dB
 *   orvaleDelayWorklet(kit, math)  defines OrvaleDelay on kit.OrvaleProcessor (kit from
 *                                  orvaleWorkletBase()), registers it as "orvale-delay", returns it
 *
 * The processor runs the native delay engine's loop, control block for control block (64 samples):
 *   line → read head (crossfade: Digital, Diffuse | glide: Tape, Analog; + modulation, tape wander) × fade
 *        → flavour stage → low cut → high cut × fade = y
 *   y → ducking → width → the repeats heard
 *   y → DC blocker → × feedback + input (ping-pong routing) → soft limiter → hold feed → guard → line
 * Lines are 32-bit; every other value is a 64-bit number. Adds no latency.
 */

/**
 * A table entry: the engine's key and its display name.
 * @typedef {object} DelayOption
 * @property {string} key
 * @property {string} name
 */
/** @typedef {DelayOption & { beats: number }} DelayNote */

/**
 * The settings the formulas read (the processor's p).
 * @typedef {object} DelaySettings
 * @property {number} time
 * @property {boolean} sync
 * @property {number} tempo
 * @property {string} div
 * @property {number} feedback
 * @property {number} lowcut
 * @property {number} highcut
 * @property {string} mode
 * @property {number} spread
 * @property {string} flavour
 * @property {number} moddepth
 * @property {number} modrate
 * @property {number} duck
 * @property {boolean} hold
 * @property {number} width
 */

/**
 * What orvaleDelayMath returns.
 * @typedef {object} DelayMath
 * @property {ReadonlyArray<DelayOption>} FLAVOURS
 * @property {ReadonlyArray<DelayOption>} MODES
 * @property {ReadonlyArray<DelayNote>} NOTES
 * @property {number} MAX_MS
 * @property {number} TAPE_HF
 * @property {number} TAPE_LF
 * @property {number} DUCK_MAX
 * @property {number} MOD_MS
 * @property {(p: DelaySettings) => number} timeOf
 * @property {(p: DelaySettings) => number} ratioOf
 * @property {(p: DelaySettings) => number} rightOf
 * @property {(ms: number) => number} bbdCut
 * @property {(depthPercent: number, rateHz: number) => number} modMs
 * @property {(x: number) => number} limit
 * @property {(depthPercent: number, envelope: number) => number} duckDb
 * @property {(p: DelaySettings, hz: number) => number} passDb
 */

/** @returns {DelayMath} */
function orvaleDelayMath() {
  "use strict";

  const FLAVOURS = Object.freeze([
    Object.freeze({ key: "digital", name: "Digital" }),
    Object.freeze({ key: "tape", name: "Tape" }),
    Object.freeze({ key: "analog", name: "Analog" }),
    Object.freeze({ key: "diffuse", name: "Diffuse" }),
  ]);
  const MODES = Object.freeze([
    Object.freeze({ key: "stereo", name: "Stereo" }),
    Object.freeze({ key: "pingpong", name: "Ping-pong" }),
    Object.freeze({ key: "dual", name: "Dual" }),
  ]);
  const NOTES = Object.freeze([
    Object.freeze({ key: "n2", name: "1/2", beats: 2 }),
    Object.freeze({ key: "n4", name: "1/4", beats: 1 }),
    Object.freeze({ key: "n8", name: "1/8", beats: 0.5 }),
    Object.freeze({ key: "n8d", name: "1/8 D", beats: 0.75 }),
    Object.freeze({ key: "n8t", name: "1/8 T", beats: 1 / 3 }),
    Object.freeze({ key: "n16", name: "1/16", beats: 0.25 }),
  ]);

  const MAX_MS = 6000; // longest delay either side can ask for
  const TAPE_HF = 6500; // Hz, tape high-loss one-pole
  const TAPE_LF = 40; // Hz, tape low-loss one-pole
  const DUCK_MAX = 30; // dB, largest ducking reduction
  const MOD_MS = 5; // swing at full depth, each way

  /** @param {string} key */
  function beatsOf(key) {
    for (const n of NOTES) if (n.key === key) return n.beats;
    return 0.5;
  }

  /** @param {DelaySettings} p */
  function timeOf(p) {
    return p.sync ? (60000 / p.tempo) * beatsOf(p.div) : p.time;
  }

  /** @param {DelaySettings} p */
  function ratioOf(p) {
    return p.mode === "dual" ? Math.pow(2, p.spread / 100) : 1;
  }

  /** @param {DelaySettings} p */
  function rightOf(p) {
    return timeOf(p) * ratioOf(p);
  }

  /** 4500 Hz at 300 ms, narrowing as 1/sqrt(ms), held to 2200 … 6500 Hz. @param {number} ms */
  function bbdCut(ms) {
    return Math.min(6500, Math.max(2200, 4500 * Math.sqrt(300 / Math.max(ms, 1))));
  }

  /** @param {number} depthPercent @param {number} rateHz */
  function modMs(depthPercent, rateHz) {
    return depthPercent > 0 ? (depthPercent / 100) * MOD_MS / Math.max(1, rateHz) : 0;
  }

  /** Unchanged up to full scale; above it 1 + 0.5 tanh(2 (|x| − 1)), sign kept. @param {number} x */
  function limit(x) {
    const a = x < 0 ? -x : x;
    if (!(a > 1)) return x;
    const t = 1 + 0.5 * Math.tanh((a - 1) * 2);
    return x < 0 ? -t : t;
  }

  /** None below −50 dB, depth × DUCK_MAX from −20 dB up. @param {number} depthPercent @param {number} envelope */
  function duckDb(depthPercent, envelope) {
    if (!(depthPercent > 0)) return 0;
    const envDb = envelope > 1e-6 ? 20 * Math.log10(envelope) : -120;
    return (depthPercent / 100) * DUCK_MAX * Math.min(1, Math.max(0, (envDb - -50) / 30));
  }

  /**
   * The loop's filters on one trip, in dB (0 or less; the feedback level is not included): the low
   * and high cut as second-order slopes (when in the path), the tape's first-order slopes at TAPE_HF
   * and TAPE_LF, the analog band limit as twice a second-order slope at bbdCut of the left time.
   * @param {DelaySettings} p @param {number} hz
   */
  function passDb(p, hz) {
    const f = Math.max(hz, 1e-3);
    /** @param {number} r  frequency ratio, above 1 in the stop band @param {number} order */
    const slope = (r, order) => -10 * Math.log10(1 + Math.pow(r, 2 * order));
    let db = 0;
    if (p.lowcut > 20.5) db += slope(p.lowcut / f, 2);
    if (p.highcut < 19900) db += slope(f / p.highcut, 2);
    if (p.flavour === "tape") db += slope(f / TAPE_HF, 1) + slope(TAPE_LF / f, 1);
    else if (p.flavour === "analog") db += 2 * slope(f / bbdCut(timeOf(p)), 2);
    return db;
  }

  return Object.freeze({
    FLAVOURS,
    MODES,
    NOTES,
    MAX_MS,
    TAPE_HF,
    TAPE_LF,
    DUCK_MAX,
    MOD_MS,
    timeOf,
    ratioOf,
    rightOf,
    bbdCut,
    modMs,
    limit,
    duckDb,
    passDb,
  });
}

/**
 * One channel's state.
 * @typedef {object} DelayChannel
 * @property {number} dA   read-head delay now, samples
 * @property {number} dB   delay being crossfaded to, samples
 * @property {number} xf   crossfade position 0..1 (0 = none)
 * @property {number} off  modulation offset at the end of the last control block, samples
 * @property {Float64Array} hp  low-cut memory
 * @property {Float64Array} lp  high-cut memory
 * @property {Float64Array} a1  first analog band-limit memory
 * @property {Float64Array} a2  second analog band-limit memory
 * @property {number} t1   tape high-loss one-pole
 * @property {number} t2   tape low-loss one-pole
 * @property {number} env  analog compander envelope
 * @property {number} dc   DC blocker of the fed-back signal
 * @property {number} hold loop length while holding, samples
 * @property {Int32Array} apLen  all-pass lengths, samples
 * @property {Float32Array[]} ap all-pass lines
 */

/**
 * The delay processor's own state, made by start(); the names are the native engine's.
 * @typedef {object} DelayState
 * @property {DelayChannel[]} ch           left, right
 * @property {number} fl                   flavour in use: 0 Digital, 1 Tape, 2 Analog, 3 Diffuse
 * @property {number} flWant               flavour asked for
 * @property {number} modeIdx              0 Stereo, 1 Ping-pong, 2 Dual
 * @property {number} divBeats             quarter notes per repeat of the note asked for
 * @property {number} size                 delay line length, samples
 * @property {number} mask                 size − 1
 * @property {number} hi                   longest readable delay, size − 8
 * @property {number} w                    write index of both lines
 * @property {number} apMask               all-pass line length − 1
 * @property {number} apW                  write index of the eight all-pass lines
 * @property {Float32Array} bufL           left delay line
 * @property {Float32Array} bufR           right delay line
 * @property {Float64Array} hpC            low-cut coefficients b0, b1, b2, a1, a2
 * @property {Float64Array} lpC            high-cut coefficients
 * @property {Float64Array} bbd            analog band-limit coefficients
 * @property {number} fLow                 low-cut corner in use, Hz
 * @property {number} fHigh                high-cut corner in use, Hz
 * @property {number} fBbd                 band-limit corner in use, Hz
 * @property {number} gk                   gliding head's step share per sample
 * @property {number} xinc                 crossfade step per sample
 * @property {number} dAtt                 ducking envelope attack share per sample
 * @property {number} dRel                 ducking envelope release share per sample
 * @property {number} anAtt                compander envelope attack share per sample
 * @property {number} anRel                compander envelope release share per sample
 * @property {number} dcA                  DC blocker (5 Hz) share per sample
 * @property {number} tapeA                tape high-loss one-pole share
 * @property {number} tapeB                tape low-loss one-pole share
 * @property {number} k20Full              20 ms glide step of a full control block
 * @property {number} kHoldFull            hold step of a full control block
 * @property {number} kDownFull            ducking step down of a full control block
 * @property {number} kUpFull              ducking step up of a full control block
 * @property {boolean} lpOn                high cut in the path
 * @property {boolean} hpOn                low cut in the path
 * @property {boolean} glide               heads glide (Tape, Analog) rather than crossfade
 * @property {boolean} primed              the first block after a reset has taken the settings
 * @property {boolean} holding             hold seen by the last block
 * @property {number} seed                 tape drift generator, 32-bit unsigned
 * @property {number} fade                 flavour fade gain
 * @property {number} fb                   smoothed feedback, 0 … 1.1
 * @property {number} pp                   ping-pong amount, 0 … 1
 * @property {number} hd                   hold amount, 0 … 1
 * @property {number} wd                   width, 0 … 2
 * @property {number} dk                   ducking gain
 * @property {number} modA                 modulation swing, samples
 * @property {number} env                  input envelope for ducking
 * @property {number} ph                   modulation phase, radians
 * @property {number} wowPh                tape wow phase
 * @property {number} flPh                 tape flutter phase
 * @property {number} drift                tape drift, second smoothing
 * @property {number} drift0               tape drift, first smoothing
 * @property {number} duckDb               ducking reduction now, dB (positive)
 * @property {number} inL                  reported input peak, left
 * @property {number} inR                  reported input peak, right
 * @property {number} wetL                 reported repeats peak, left
 * @property {number} wetR                 reported repeats peak, right
 * @property {number} lim                  reported limiter peak
 * @property {number} tL                   reported left delay, ms
 * @property {number} tR                   reported right delay, ms
 */

/**
 * @param {OrvaleWorkletKit} kit   the frame's building blocks (orvaleWorkletBase())
 * @param {DelayMath} math         the delay's maths (orvaleDelayMath())
 * @returns {any}                  the processor class OrvaleDelay
 */
function orvaleDelayWorklet(kit, math) {
  "use strict";

  const scope = /** @type {any} */ (globalThis);
  const { isTiny, flushMemory } = kit;

  const CH = 64; // control block, samples
  const TWO_PI = 6.283185307179586;
  const DIGITAL = 0, TAPE = 1, ANALOG = 2, DIFFUSE = 3;
  const STEREO = 0, PINGPONG = 1, DUAL = 2;

  // timing
  const LINE_GUARD = 8; // samples at the end of a line never read
  const HEAD_ROOM_SECONDS = 0.012; // a derived delay stays this far below hi
  const SHORTEST = 2; // samples
  const CROSSFADE_SECONDS = 0.03;
  const HEAD_GLIDE_SECONDS = 0.12;
  // tape
  const WOW_HZ = 0.55, FLUTTER_HZ = 6.3;
  const WOW_SECONDS = 0.00072, FLUTTER_SECONDS = 0.00002; // depths, seconds of delay
  const DRIFT_SCALE = 1.2, DRIFT_SECONDS = 0.7, DRIFT_SMOOTH_SECONDS = 0.15;
  const WANDER_FULL_MS = 200;
  const DRIFT_SEED = 22222, LCG_MUL = 1664525, LCG_ADD = 1013904223;
  // analog
  const ANALOG_ATTACK = 0.0004, ANALOG_RELEASE = 0.03, CEILING = 0.25, FLOOR = 0.01;
  // diffuse
  const AP_G = 0.55;
  const AP_MS = [[5.3, 8.9, 13.7, 21.1], [6.1, 9.7, 14.9, 22.3]];
  const AP_LINE_SECONDS = 0.024;
  const FLAVOUR_FADE_SECONDS = 0.005;
  // stereo, modulation, ducking, hold
  const MOD_ROOM = 0.45;
  const DUCK_ATTACK = 0.002, DUCK_RELEASE = 0.12, DUCK_DOWN = 0.008, DUCK_UP = 0.12;
  const HOLD_SECONDS = 0.004, STEREO_GLIDE_SECONDS = 0.02;

  /** @type {Declaration} */
  const DECLARATION = {
    time: { min: 1, max: 2000, def: 350 },
    sync: { bool: true, def: false },
    tempo: { min: 40, max: 240, def: 120 },
    div: { options: math.NOTES.map((o) => o.key), def: "n8" },
    feedback: { min: 0, max: 110, def: 40 },
    lowcut: { min: 20, max: 2000, def: 20 },
    highcut: { min: 500, max: 20000, def: 20000 },
    mode: { options: math.MODES.map((o) => o.key), def: "stereo" },
    spread: { min: -100, max: 100, def: 50 },
    flavour: { options: math.FLAVOURS.map((o) => o.key), def: "digital" },
    moddepth: { min: 0, max: 100, def: 0 },
    modrate: { min: 0.05, max: 10, def: 0.6 },
    duck: { min: 0, max: 100, def: 0 },
    hold: { bool: true, def: false },
    width: { min: 0, max: 200, def: 100 },
  };

  /** @param {ReadonlyArray<DelayOption>} table @param {unknown} key */
  const indexOf = (table, key) => Math.max(0, table.findIndex((o) => o.key === key));

  /** Nearest whole number, halves away from zero. @param {number} v */
  const roundAway = (v) => (v < 0 ? -Math.round(-v) : Math.round(v));

  /** @param {number} from @param {number} target @param {number} k @param {number} snap */
  function glideTo(from, target, k, snap) {
    const to = from + (target - from) * k;
    return Math.abs(target - to) < snap ? target : to;
  }

  /** Second-order Butterworth coefficients [b0, b1, b2, a1, a2] into c. */
  /** @param {Float64Array} c @param {number} hz @param {number} fs @param {boolean} high */
  function setBiquad(c, hz, fs, high) {
    const f = hz < 5 ? 5 : hz > 0.45 * fs ? 0.45 * fs : hz;
    const w0 = (TWO_PI * f) / fs;
    const cs = Math.cos(w0);
    const al = Math.sin(w0) * 0.7071067811865476;
    const a0 = 1 + al;
    if (high) {
      c[0] = (1 + cs) / 2 / a0;
      c[1] = -(1 + cs) / a0;
    } else {
      c[0] = (1 - cs) / 2 / a0;
      c[1] = (1 - cs) / a0;
    }
    c[2] = c[0];
    c[3] = (-2 * cs) / a0;
    c[4] = (1 - al) / a0;
  }

  /** One sample through a section in transposed direct form, memory z. */
  /** @param {Float64Array} c @param {Float64Array} z @param {number} x */
  function tick(c, z, x) {
    const y = c[0] * x + z[0];
    z[0] = c[1] * x - c[3] * y + z[1];
    z[1] = c[2] * x - c[4] * y;
    return y;
  }

  /** The soft limiter above full scale. @param {number} a */
  const limitAbove = (a) => 1 + 0.5 * Math.tanh((a - 1) * 2);


  /** @returns {DelayChannel} */
  function makeChannel() {
    return {
      dA: 0, dB: 0, xf: 0, off: 0,
      hp: new Float64Array(2), lp: new Float64Array(2), a1: new Float64Array(2), a2: new Float64Array(2),
      t1: 0, t2: 0, env: 0, dc: 0, hold: 1,
      apLen: new Int32Array(4), ap: [],
    };
  }

  // The frame's class, seen with the state the frame and start() give every instance.
  const Processor = /** @type {new (declaration: Declaration, options?: unknown) => OrvaleFrame & DelayState} */ (
    kit.OrvaleProcessor
  );

  class OrvaleDelay extends Processor {
    /** @param {unknown} [options] */
    constructor(options) {
      super(DECLARATION, options);
    }

    /** Sizes the lines for the sample rate and sets every coefficient (once, from the frame). */
    start() {
      const fs = this.fs;
      this.fl = DIGITAL;
      this.flWant = DIGITAL;
      this.modeIdx = STEREO;
      this.divBeats = 0.5;
      this.indices(this.p);

      let size = 4096;
      while (size < (fs * math.MAX_MS) / 1000 + 8192) size *= 2;
      this.size = size;
      this.mask = size - 1;
      this.hi = size - LINE_GUARD;
      this.w = 0;
      this.bufL = new Float32Array(size);
      this.bufR = new Float32Array(size);

      let apSize = 256;
      while (apSize < fs * AP_LINE_SECONDS) apSize *= 2;
      this.apMask = apSize - 1;
      this.apW = 0;
      this.ch = [makeChannel(), makeChannel()];
      for (let c = 0; c < 2; c++) {
        const ch = this.ch[c];
        for (let k = 0; k < 4; k++) {
          ch.ap.push(new Float32Array(apSize));
          ch.apLen[k] = Math.max(1, roundAway((AP_MS[c][k] * fs) / 1000));
        }
      }

      this.hpC = new Float64Array(5);
      this.lpC = new Float64Array(5);
      this.bbd = new Float64Array(5);
      this.fLow = 20;
      this.fHigh = 20000;
      this.fBbd = 4500;
      this.lpOn = false;
      this.hpOn = false;

      this.gk = 1 - Math.exp(-1 / (HEAD_GLIDE_SECONDS * fs));
      this.xinc = 1 / (CROSSFADE_SECONDS * fs);
      this.dAtt = 1 - Math.exp(-1 / (DUCK_ATTACK * fs));
      this.dRel = 1 - Math.exp(-1 / (DUCK_RELEASE * fs));
      this.anAtt = 1 - Math.exp(-1 / (ANALOG_ATTACK * fs));
      this.anRel = 1 - Math.exp(-1 / (ANALOG_RELEASE * fs));
      this.dcA = 1 - Math.exp((-TWO_PI * 5) / fs);
      this.tapeA = 1 - Math.exp((-TWO_PI * math.TAPE_HF) / fs);
      this.tapeB = 1 - Math.exp((-TWO_PI * math.TAPE_LF) / fs);
      this.k20Full = 1 - Math.exp(-CH / (STEREO_GLIDE_SECONDS * fs));
      this.kHoldFull = 1 - Math.exp(-CH / (HOLD_SECONDS * fs));
      this.kDownFull = 1 - Math.exp(-CH / (DUCK_DOWN * fs));
      this.kUpFull = 1 - Math.exp(-CH / (DUCK_UP * fs));

      this.glide = false;
      this.primed = false;
      this.holding = false;
      this.seed = DRIFT_SEED;
      this.fade = 1;
      this.fb = 0;
      this.pp = 0;
      this.hd = 0;
      this.wd = 1;
      this.dk = 1;
      this.modA = 0;
      this.env = 0;
      this.ph = 0;
      this.wowPh = 0;
      this.flPh = 0;
      this.drift = 0;
      this.drift0 = 0;
      this.duckDb = 0;
      // reported values
      this.inL = 0;
      this.inR = 0;
      this.wetL = 0;
      this.wetR = 0;
      this.lim = 0;
      this.tL = 0;
      this.tR = 0;
    }

    /** The choices as indices, read once per settings message. @param {Record<string, unknown>} p */
    indices(p) {
      this.flWant = indexOf(math.FLAVOURS, p.flavour);
      this.modeIdx = indexOf(math.MODES, p.mode);
      this.divBeats = math.NOTES[indexOf(math.NOTES, p.div)].beats;
    }

    /** @param {Record<string, unknown>} p */
    changed(p) {
      this.indices(p);
    }

    /** Silences the lines and every filter state; the next block primes again. */
    reset() {
      this.bufL.fill(0);
      this.bufR.fill(0);
      this.clearColour();
      for (let c = 0; c < 2; c++) this.ch[c].xf = this.ch[c].off = 0;
      this.fade = 1;
      this.dk = 1;
      this.primed = false;
      this.holding = false;
      this.env = 0;
      this.drift = this.drift0 = 0;
      this.inL = this.inR = this.wetL = this.wetR = this.lim = 0;
    }

    clearColour() {
      for (let c = 0; c < 2; c++) {
        const ch = this.ch[c];
        ch.hp.fill(0);
        ch.lp.fill(0);
        ch.a1.fill(0);
        ch.a2.fill(0);
        ch.t1 = ch.t2 = ch.env = ch.dc = 0;
        for (let k = 0; k < 4; k++) ch.ap[k].fill(0);
      }
    }

    /** @param {Float32Array} L @param {Float32Array} R @param {number} n */
    run(L, R, n) {
      for (let o = 0; o < n; o += CH) this.chunk(L, R, o, Math.min(CH, n - o));

      // tiny and non-finite states become 0
      for (let c = 0; c < 2; c++) {
        const ch = this.ch[c];
        flushMemory(ch.hp);
        flushMemory(ch.lp);
        flushMemory(ch.a1);
        flushMemory(ch.a2);
        if (isTiny(ch.t1)) ch.t1 = 0;
        if (isTiny(ch.t2)) ch.t2 = 0;
        if (isTiny(ch.dc)) ch.dc = 0;
        if (isTiny(ch.env)) ch.env = 0;
      }
      if (isTiny(this.env)) this.env = 0;

      // a state that has run away: start clean, heads jumping to their places
      const S = this.stateSum();
      if (!(S > -1e12 && S < 1e12)) {
        this.reset();
        for (let c = 0; c < 2; c++) this.ch[c].dA = this.ch[c].dB = 0;
        this.fb = this.pp = this.hd = 0;
        this.wd = 1;
        this.modA = 0;
        this.ph = this.wowPh = this.flPh = 0;
      }

      const cl = this.ch[0], cr = this.ch[1];
      this.tL = ((cl.xf > 0.5 ? cl.dB : cl.dA) * 1000) / this.fs;
      this.tR = ((cr.xf > 0.5 ? cr.dB : cr.dA) * 1000) / this.fs;
    }

    stateSum() {
      let S = this.dk + this.fb + this.hd + this.pp + this.wd + this.modA + this.fade + this.drift + this.drift0 + this.env;
      for (let k = 0; k < 2; k++) {
        const c = this.ch[k];
        S += c.dc + c.t1 + c.t2 + c.env + c.dA + c.dB + c.off + c.hp[0] + c.hp[1] + c.lp[0] + c.lp[1] +
          c.a1[0] + c.a1[1] + c.a2[0] + c.a2[1];
      }
      return S;
    }

    /** @param {Record<string, unknown>} rec */
    report(rec) {
      rec.fl = this.fl;
      rec.duck = this.duckDb;
      rec.wetL = this.wetL;
      rec.wetR = this.wetR;
      rec.inL = this.inL;
      rec.inR = this.inR;
      rec.lim = this.lim;
      rec.tL = this.tL;
      rec.tR = this.tR;
      this.inL = this.inR = this.wetL = this.wetR = this.lim = 0;
    }

    /**
     * One control block of m ≤ 64 samples at offset o.
     * @param {Float32Array} L @param {Float32Array} R @param {number} o @param {number} m
     */
    chunk(L, R, o, m) {
      const p = /** @type {DelaySettings} */ (/** @type {unknown} */ (this.p));
      const fs = this.fs;
      const cl = this.ch[0], cr = this.ch[1];
      const k20 = m === CH ? this.k20Full : 1 - Math.exp(-m / (STEREO_GLIDE_SECONDS * fs));
      const mode = this.modeIdx;
      const holdOn = p.hold;
      const want = this.flWant;

      // flavour switch behind the fade
      const g0 = this.fade;
      const gStep = m / (FLAVOUR_FADE_SECONDS * fs);
      let jump = !this.primed;
      if (!this.primed) this.fl = want;
      if (want !== this.fl && g0 === 0) {
        this.fl = want;
        this.clearColour();
        jump = true;
      }
      const g1 = want !== this.fl ? Math.max(0, g0 - gStep) : Math.min(1, g0 + gStep);
      this.fade = g1;
      const fl = this.fl;
      this.glide = fl === TAPE || fl === ANALOG;

      // delay times: the note always at the tempo setting
      const msL = p.sync ? (60000 / p.tempo) * this.divBeats : p.time;
      let tl = msL * fs * 0.001;
      let tr = mode === DUAL ? Math.pow(2, p.spread / 100) * msL * fs * 0.001 : tl;
      if (!this.glide) {
        tl = roundAway(tl);
        tr = roundAway(tr);
      }
      const top = this.hi - HEAD_ROOM_SECONDS * fs;
      tl = !(tl >= SHORTEST) ? SHORTEST : tl > top ? top : tl;
      tr = !(tr >= SHORTEST) ? SHORTEST : tr > top ? top : tr;

      // targets
      const fbT = p.feedback / 100;
      const ppT = mode === PINGPONG ? 1 : 0;
      const hdT = holdOn ? 1 : 0;
      const wdT = p.width / 100;
      const modT = math.modMs(p.moddepth, p.modrate) * fs * 0.001;

      if (jump) {
        cl.dA = cl.dB = tl;
        cr.dA = cr.dB = tr;
        cl.xf = cr.xf = 0;
      }

      // the first block after a reset takes every value as it is; until the first settings have
      // arrived every block is such a first block, so that they take effect without gliding
      if (!this.primed) {
        this.fb = fbT;
        this.pp = ppT;
        this.hd = hdT;
        this.wd = wdT;
        this.modA = modT;
        this.fLow = p.lowcut;
        this.fHigh = p.highcut;
        this.fBbd = math.bbdCut(msL);
        setBiquad(this.hpC, this.fLow, fs, true);
        setBiquad(this.lpC, this.fHigh, fs, false);
        setBiquad(this.bbd, this.fBbd, fs, false);
        this.primed = this.ready;
      }

      // hold capture
      if (holdOn && !this.holding)
        for (let c = 0; c < 2; c++) {
          const ch = this.ch[c];
          const d = roundAway(ch.xf > 0.5 ? ch.dB : ch.dA);
          ch.hold = d < 1 ? 1 : d > this.hi ? this.hi : d;
        }
      this.holding = holdOn;

      // glides
      const fb0 = this.fb, pp0 = this.pp, hd0 = this.hd, wd0 = this.wd;
      const kHold = m === CH ? this.kHoldFull : 1 - Math.exp(-m / (HOLD_SECONDS * fs));
      this.fb = glideTo(fb0, fbT, k20, 1e-5);
      this.pp = glideTo(pp0, ppT, k20, 1e-4);
      this.hd = glideTo(hd0, hdT, kHold, 1e-4);
      this.wd = glideTo(wd0, wdT, k20, 1e-5);
      this.modA += (modT - this.modA) * k20;
      if (this.modA < 1e-9) this.modA = 0;

      // loop filter corners
      let f = this.fLow + (p.lowcut - this.fLow) * k20;
      if (Math.abs(f - p.lowcut) < 0.01) f = p.lowcut;
      if (f !== this.fLow) {
        this.fLow = f;
        setBiquad(this.hpC, f, fs, true);
      }
      f = this.fHigh + (p.highcut - this.fHigh) * k20;
      if (Math.abs(f - p.highcut) < 0.5) f = p.highcut;
      if (f !== this.fHigh) {
        this.fHigh = f;
        setBiquad(this.lpC, f, fs, false);
      }
      this.hpOn = this.fLow > 20.5;
      this.lpOn = this.fHigh < 19900;

      // the bucket-brigade corner follows the heads
      if (fl === ANALOG) {
        const fc = math.bbdCut(((cl.dA + cr.dA) * 500) / fs);
        if (Math.abs(fc - this.fBbd) > 1) {
          this.fBbd = fc;
          setBiquad(this.bbd, fc, fs, false);
        }
      }

      // modulation offsets at the end of the block, tape wander on top, within the room
      this.ph += (TWO_PI * p.modrate * m) / fs;
      if (this.ph > TWO_PI) this.ph -= TWO_PI;
      let offL = this.modA === 0 ? 0 : this.modA * Math.sin(this.ph);
      let offR = this.modA === 0 ? 0 : this.modA * Math.cos(this.ph);
      if (fl === TAPE) {
        this.wowPh += (TWO_PI * WOW_HZ * m) / fs;
        if (this.wowPh > TWO_PI) this.wowPh -= TWO_PI;
        this.flPh += (TWO_PI * FLUTTER_HZ * m) / fs;
        if (this.flPh > TWO_PI) this.flPh -= TWO_PI;
        this.seed = (Math.imul(this.seed, LCG_MUL) + LCG_ADD) >>> 0;
        const rnd = this.seed / 2147483648 - 1;
        const kd = m / (DRIFT_SECONDS * fs);
        this.drift0 = this.drift0 * (1 - kd) + rnd * Math.sqrt(kd) * DRIFT_SCALE;
        this.drift += (this.drift0 - this.drift) * (m / (DRIFT_SMOOTH_SECONDS * fs));
        const wow = Math.min(msL / WANDER_FULL_MS, 1) * fs *
          (WOW_SECONDS * (Math.sin(this.wowPh) + 0.5 * this.drift) + FLUTTER_SECONDS * Math.sin(this.flPh));
        offL += wow;
        offR += wow;
      }
      const room = MOD_ROOM * Math.min(tl, tr);
      offL = offL < -room ? -room : offL > room ? room : offL;
      offR = offR < -room ? -room : offR > room ? room : offR;
      const oL0 = cl.off, oR0 = cr.off;
      cl.off = offL;
      cr.off = offR;

      // ducking gain from the envelope the previous block left
      const dk0 = this.dk;
      const red = math.duckDb(p.duck, this.env);
      const dkT = red > 0 ? Math.pow(10, -red / 20) : 1;
      const down = dkT < dk0;
      const kDuck = m === CH ? (down ? this.kDownFull : this.kUpFull) : 1 - Math.exp(-m / ((down ? DUCK_DOWN : DUCK_UP) * fs));
      this.dk = glideTo(dk0, dkT, kDuck, 1e-5);
      this.duckDb = this.dk < 1 ? -20 * Math.log10(Math.max(this.dk, 1e-4)) : 0;

      this.samples(L, R, o, m, tl, tr,
        fb0, (this.fb - fb0) / m, pp0, (this.pp - pp0) / m, hd0, (this.hd - hd0) / m,
        wd0, (this.wd - wd0) / m, g0, (g1 - g0) / m, dk0, (this.dk - dk0) / m,
        oL0, (offL - oL0) / m, oR0, (offR - oR0) / m);
    }

    /**
     * The per-sample loop of one control block, with every glided value as a straight ramp.
     * @param {Float32Array} L @param {Float32Array} R @param {number} o @param {number} m
     * @param {number} tl @param {number} tr
     * @param {number} fb @param {number} dfb @param {number} pp @param {number} dpp
     * @param {number} hd @param {number} dhd @param {number} wd @param {number} dwd
     * @param {number} g @param {number} dg @param {number} dk @param {number} ddk
     * @param {number} oL @param {number} dOL @param {number} oR @param {number} dOR
     */
    samples(L, R, o, m, tl, tr, fb, dfb, pp, dpp, hd, dhd, wd, dwd, g, dg, dk, ddk, oL, dOL, oR, dOR) {
      const cl = this.ch[0], cr = this.ch[1];
      const lineL = this.bufL, lineR = this.bufR, mask = this.mask, apMask = this.apMask;
      const dAtt = this.dAtt, dRel = this.dRel, dcA = this.dcA;
      let env = this.env, w = this.w;
      let iL = 0, iR = 0, wL = 0, wR = 0, lm = 0;
      for (let i = o; i < o + m; i++) {
        const xl = L[i], xr = R[i];
        const al = Math.abs(xl), ar = Math.abs(xr);
        if (al > iL) iL = al;
        if (ar > iR) iR = ar;
        const a = al > ar ? al : ar;
        env += (a > env ? dAtt : dRel) * (a - env);
        fb += dfb;
        pp += dpp;
        hd += dhd;
        wd += dwd;
        g += dg;
        dk += ddk;
        oL += dOL;
        oR += dOR;
        // heads and colour, faded in and out
        this.w = w;
        let yl = this.colour(cl, this.head(cl, lineL, tl, oL) * g) * g;
        let yr = this.colour(cr, this.head(cr, lineR, tr, oR) * g) * g;
        this.apW = (this.apW + 1) & apMask;
        // DC blocker of what is fed back
        cl.dc += dcA * (yl - cl.dc);
        const ul = yl - cl.dc;
        cr.dc += dcA * (yr - cr.dc);
        const ur = yr - cr.dc;
        // input and feedback, routed by ping-pong
        let wl = xl + pp * ((xl + xr) * 0.5 - xl) + fb * (ul + pp * (ur - ul));
        let wr = xr * (1 - pp) + fb * (ur + pp * (ul - ur));
        // soft limiter
        const awl = Math.abs(wl);
        if (awl > 1) {
          const t = limitAbove(awl);
          if (awl - t > lm) lm = awl - t;
          wl = wl < 0 ? -t : t;
        }
        const awr = Math.abs(wr);
        if (awr > 1) {
          const t = limitAbove(awr);
          if (awr - t > lm) lm = awr - t;
          wr = wr < 0 ? -t : t;
        }
        // hold feed
        if (hd > 0) {
          const sl = lineL[(w - cl.hold) & mask];
          const sr = lineR[(w - cr.hold) & mask];
          wl += hd * (sl + pp * (sr - sl) - wl);
          wr += hd * (sr + pp * (sl - sr) - wr);
        }
        // guard and write
        if (!(wl > -4 && wl < 4)) wl = 0;
        if (!(wr > -4 && wr < 4)) wr = 0;
        lineL[w] = wl;
        lineR[w] = wr;
        w = (w + 1) & mask;
        // ducking and width, heard only
        yl *= dk;
        yr *= dk;
        const mid = (yl + yr) * 0.5;
        const side = (yl - yr) * 0.5 * wd;
        const outL = mid + side, outR = mid - side;
        L[i] = outL;
        R[i] = outR;
        const aoL = Math.abs(outL), aoR = Math.abs(outR);
        if (aoL > wL) wL = aoL;
        if (aoR > wR) wR = aoR;
      }
      this.env = env;
      this.w = w;
      if (iL > this.inL) this.inL = iL;
      if (iR > this.inR) this.inR = iR;
      if (wL > this.wetL) this.wetL = wL;
      if (wR > this.wetR) this.wetR = wR;
      if (lm > this.lim) this.lim = lm;
    }

    /**
     * One channel's read head for one sample: glides towards `wanted` or crossfades to it, and reads
     * `off` samples further back.
     * @param {DelayChannel} c @param {Float32Array} line @param {number} wanted @param {number} off
     */
    head(c, line, wanted, off) {
      if (this.glide) {
        let step = (wanted - c.dA) * this.gk;
        if (step < -1) step = -1;
        if (step > 0.75) step = 0.75;
        c.dA += step;
        return this.rd(line, c.dA + off);
      }
      if (c.xf === 0) {
        if (c.dA === wanted) return this.rd(line, c.dA + off);
        c.dB = wanted;
      }
      c.xf += this.xinc;
      if (c.xf >= 1) {
        c.dA = c.dB;
        c.xf = 0;
        return this.rd(line, c.dA + off);
      }
      const t = c.xf * c.xf * (3 - 2 * c.xf);
      return this.rd(line, c.dA + off) * (1 - t) + this.rd(line, c.dB + off) * t;
    }

    /**
     * Four-point Hermite read d samples behind the write index (held to 2 … hi), exact for whole d.
     * @param {Float32Array} line @param {number} d
     */
    rd(line, d) {
      if (!(d >= 2)) d = 2;
      else if (d > this.hi) d = this.hi;
      const w = this.w, mask = this.mask;
      const i = d | 0;
      const f = d - i;
      const y0 = line[(w - i) & mask];
      if (f === 0) return y0;
      const ym = line[(w - i + 1) & mask];
      const y1 = line[(w - i - 1) & mask];
      const y2 = line[(w - i - 2) & mask];
      const c1 = 0.5 * (y1 - ym);
      const c2 = ym - 2.5 * y0 + 2 * y1 - 0.5 * y2;
      const c3 = 0.5 * (y2 - ym) + 1.5 * (y0 - y1);
      return ((c3 * f + c2) * f + c1) * f + y0;
    }

    /**
     * One sample between the read head and the output: flavour stage, low cut, high cut.
     * @param {DelayChannel} c @param {number} x
     */
    colour(c, x) {
      let y = x;
      switch (this.fl) {
        case TAPE: {
          y = Math.tanh(1.2 * x) * 0.8333333333333334;
          c.t1 = c.t1 + this.tapeA * (y - c.t1); // the heads lose the highs
          y = c.t1;
          c.t2 = c.t2 + this.tapeB * (y - c.t2); // and the very lows
          y = y - c.t2;
          break;
        }
        case ANALOG: {
          let v = tick(this.bbd, c.a1, x);
          const a = Math.abs(v);
          c.env = c.env + (a > c.env ? this.anAtt : this.anRel) * (a - c.env);
          const k = Math.sqrt(CEILING / (FLOOR > c.env ? FLOOR : c.env));
          const u = v * k;
          v = u / (Math.sqrt(1 + u * u) * k);
          y = tick(this.bbd, c.a2, v);
          break;
        }
        case DIFFUSE: {
          const apW = this.apW, apMask = this.apMask;
          for (let s = 0; s < 4; s++) {
            const line = c.ap[s];
            const d = line[(apW - c.apLen[s]) & apMask];
            const v = y + AP_G * d;
            line[apW] = v;
            y = d - AP_G * v;
          }
          y = math.limit(y); // all-passes keep the energy but can pile peaks up
          break;
        }
        default:
          break;
      }
      const hpOut = tick(this.hpC, c.hp, y);
      const lo = this.hpOn ? hpOut : y;
      const lpOut = tick(this.lpC, c.lp, lo);
      return this.lpOn ? lpOut : lo;
    }
  }

  if (typeof scope.registerProcessor === "function") scope.registerProcessor("orvale-delay", OrvaleDelay);
  return OrvaleDelay;
}
