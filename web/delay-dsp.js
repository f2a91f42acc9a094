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
 *
 * Read beside the native engine: chunk() takes the native control block's steps in its order and
 * by its names, over the same stage records (targets, flavour, glides, corners, wander, ducking),
 * and samples() is the native plain loop, frame by frame, labelled by the native skeleton's steps.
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
 * A value moving in a straight line across a control block: it starts at `start` and adds
 * `perSample` before each sample.
 * @typedef {object} DelayRamp
 * @property {number} start
 * @property {number} perSample
 */

/**
 * What a control block hands its samples: the heads' wanted delays and every smoothed value as a ramp.
 * @typedef {object} DelayBlockRamps
 * @property {number} wantedL  left head's wanted delay, samples
 * @property {number} wantedR  right head's wanted delay, samples
 * @property {DelayRamp} feedback
 * @property {DelayRamp} pingPong
 * @property {DelayRamp} hold
 * @property {DelayRamp} width
 * @property {DelayRamp} fade      flavour fade gain
 * @property {DelayRamp} duckGain
 * @property {DelayRamp} offsetL   modulation offset, samples
 * @property {DelayRamp} offsetR
 */

/**
 * The largest magnitudes of a block: input and repeats per side, and the most the limiter took off.
 * @typedef {object} DelayBlockPeaks
 * @property {number} inputL
 * @property {number} inputR
 * @property {number} wetL
 * @property {number} wetR
 * @property {number} limiter
 */

/**
 * The glide shares of a control block of `samples` samples and what the tape's phases move by.
 * @typedef {object} DelayBlockSteps
 * @property {number} samples
 * @property {number} glide20ms
 * @property {number} hold
 * @property {number} duckDown
 * @property {number} duckUp
 * @property {number} wowRadians
 * @property {number} flutterRadians
 */

/**
 * What the settings ask for, worked out again when they change.
 * @typedef {object} DelayTargets
 * @property {number} mode             0 Stereo, 1 Ping-pong, 2 Dual
 * @property {number} flavour          the flavour asked for, 0 … 3
 * @property {boolean} holdOn          the hold switch
 * @property {number} leftMs           left delay, ms
 * @property {number} glidingLeft      wanted delays, samples, for gliding heads
 * @property {number} glidingRight
 * @property {number} wholeLeft        the same to the whole sample, for crossfading heads
 * @property {number} wholeRight
 * @property {number} feedback         0 … 1.1
 * @property {number} pingPong         0 or 1
 * @property {number} hold             0 or 1
 * @property {number} width            0 … 2
 * @property {number} modSwingSamples  modulation swing each way
 */

/**
 * The flavour in use and the fade around a change of flavour.
 * @typedef {object} DelayFlavourSwitch
 * @property {number} inUse          0 Digital, 1 Tape, 2 Analog, 3 Diffuse
 * @property {number} fadeGain       0 … 1
 * @property {boolean} glidingHeads  Tape and Analog glide their heads; Digital and Diffuse crossfade
 */

/**
 * The values that glide block by block towards their targets.
 * @typedef {object} DelayGlides
 * @property {number} feedback         0 … 1.1
 * @property {number} pingPong         0 … 1
 * @property {number} hold             0 … 1
 * @property {number} width            0 … 2
 * @property {number} modSwingSamples  modulation swing each way
 */

/**
 * The loop filters' and the bucket brigade's corners in use, with their coefficients [b0, b1, b2, a1, a2].
 * @typedef {object} DelayCorners
 * @property {number} lowCutHz
 * @property {number} highCutHz
 * @property {number} bucketBrigadeHz
 * @property {Float64Array} lowCut
 * @property {Float64Array} highCut
 * @property {Float64Array} bucketBrigade
 * @property {boolean} lowCutOn   in the loop's path
 * @property {boolean} highCutOn
 */

/**
 * The modulation's LFO and the tape's wander.
 * @typedef {object} DelayWander
 * @property {number} lfoRadians
 * @property {number} wowRadians
 * @property {number} flutterRadians
 * @property {number} drift       after its second smoothing
 * @property {number} driftFirst  after its first smoothing
 * @property {number} seed        the drift's random generator, 32-bit unsigned
 */

/**
 * Ducking: the input's envelope, the gain it gives the repeats, the reduction reported.
 * @typedef {object} DelayDucking
 * @property {number} envelope     linear
 * @property {number} gain         0 … 1
 * @property {number} reductionDb  positive
 */

/**
 * The delay processor's own state, made by start(); the names are the native engine's.
 * @typedef {object} DelayState
 * @property {DelayChannel[]} ch           left, right
 * @property {number} divBeats             quarter notes per repeat of the note asked for
 * @property {number} size                 delay line length, samples
 * @property {number} mask                 size − 1
 * @property {number} hi                   longest readable delay, size − 8
 * @property {number} w                    write index of both lines
 * @property {number} apMask               all-pass line length − 1
 * @property {number} apW                  write index of the eight all-pass lines
 * @property {Float32Array} bufL           left delay line
 * @property {Float32Array} bufR           right delay line
 * @property {number} gk                   gliding head's step share per sample
 * @property {number} xinc                 crossfade step per sample
 * @property {number} dAtt                 ducking envelope attack share per sample
 * @property {number} dRel                 ducking envelope release share per sample
 * @property {number} anAtt                compander envelope attack share per sample
 * @property {number} anRel                compander envelope release share per sample
 * @property {number} dcA                  DC blocker (5 Hz) share per sample
 * @property {number} tapeA                tape high-loss one-pole share
 * @property {number} tapeB                tape low-loss one-pole share
 * @property {DelayBlockSteps} fullSteps   steps of a full control block
 * @property {DelayBlockSteps} shortSteps  steps of the last shorter block
 * @property {DelayTargets} targets        what the settings ask for
 * @property {boolean} primed              the first block after a reset has taken the settings
 * @property {DelayFlavourSwitch} flavour  the flavour in use and its fade
 * @property {boolean} holding             hold was on in the last block
 * @property {DelayGlides} glides          feedback, ping-pong, hold, width, modulation swing
 * @property {DelayCorners} corners        the loop filters' and the bucket brigade's corners
 * @property {DelayWander} wander          modulation LFO, the tape's wow, flutter and drift
 * @property {DelayDucking} ducking        input envelope, ducking gain and reduction
 * @property {DelayBlockRamps} ramps       the ramps of the block being run
 * @property {{ left: number, right: number }} heads  where the heads are sent in the block, samples
 * @property {DelayBlockPeaks} blockPeaks  the peaks of the block being run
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


  /** A phase one step on, less 2π once it passes 2π. @param {number} radians @param {number} step */
  function turned(radians, step) {
    radians += step;
    return radians > TWO_PI ? radians - TWO_PI : radians;
  }

  /** @returns {DelayRamp} */
  const makeRamp = () => ({ start: 0, perSample: 0 });
  /** @param {DelayRamp} ramp @param {number} from @param {number} to @param {number} m */
  function between(ramp, from, to, m) {
    ramp.start = from;
    ramp.perSample = (to - from) / m;
  }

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

      this.gk = 1 - Math.exp(-1 / (HEAD_GLIDE_SECONDS * fs));
      this.xinc = 1 / (CROSSFADE_SECONDS * fs);
      this.dAtt = 1 - Math.exp(-1 / (DUCK_ATTACK * fs));
      this.dRel = 1 - Math.exp(-1 / (DUCK_RELEASE * fs));
      this.anAtt = 1 - Math.exp(-1 / (ANALOG_ATTACK * fs));
      this.anRel = 1 - Math.exp(-1 / (ANALOG_RELEASE * fs));
      this.dcA = 1 - Math.exp((-TWO_PI * 5) / fs);
      this.tapeA = 1 - Math.exp((-TWO_PI * math.TAPE_HF) / fs);
      this.tapeB = 1 - Math.exp((-TWO_PI * math.TAPE_LF) / fs);
      this.fullSteps = this.stepsOf(CH);
      this.shortSteps = this.stepsOf(CH / 2);

      // the control block's stages, in signal order
      this.targets = {
        mode: STEREO, flavour: DIGITAL, holdOn: false, leftMs: 0, glidingLeft: 0, glidingRight: 0,
        wholeLeft: 0, wholeRight: 0, feedback: 0, pingPong: 0, hold: 0, width: 0, modSwingSamples: 0,
      };
      this.divBeats = 0.5;
      this.changed(this.p);
      this.primed = false;
      this.flavour = { inUse: DIGITAL, fadeGain: 1, glidingHeads: false };
      this.holding = false;
      this.glides = { feedback: 0, pingPong: 0, hold: 0, width: 1, modSwingSamples: 0 };
      this.corners = {
        lowCutHz: 20, highCutHz: 20000, bucketBrigadeHz: 4500,
        lowCut: new Float64Array(5), highCut: new Float64Array(5), bucketBrigade: new Float64Array(5),
        lowCutOn: false, highCutOn: false,
      };
      this.wander = { lfoRadians: 0, wowRadians: 0, flutterRadians: 0, drift: 0, driftFirst: 0, seed: DRIFT_SEED };
      this.ducking = { envelope: 0, gain: 1, reductionDb: 0 };
      // what a block hands its samples, made once
      this.ramps = {
        wantedL: 0, wantedR: 0, feedback: makeRamp(), pingPong: makeRamp(), hold: makeRamp(), width: makeRamp(),
        fade: makeRamp(), duckGain: makeRamp(), offsetL: makeRamp(), offsetR: makeRamp(),
      };
      this.heads = { left: 0, right: 0 };
      this.blockPeaks = { inputL: 0, inputR: 0, wetL: 0, wetR: 0, limiter: 0 };
      // reported values
      this.inL = 0;
      this.inR = 0;
      this.wetL = 0;
      this.wetR = 0;
      this.lim = 0;
      this.tL = 0;
      this.tR = 0;
    }

    /** @param {Record<string, unknown>} p */
    changed(p) {
      this.retarget(/** @type {DelaySettings} */ (/** @type {unknown} */ (p)));
    }

    /** Silences the lines and every filter state; the next block primes again. */
    reset() {
      this.bufL.fill(0);
      this.bufR.fill(0);
      this.clearColour();
      for (let c = 0; c < 2; c++) this.ch[c].xf = this.ch[c].off = 0;
      this.flavour.fadeGain = 1;
      this.ducking.gain = 1;
      this.primed = false;
      this.holding = false;
      this.ducking.envelope = 0;
      this.wander.drift = this.wander.driftFirst = 0;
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
      if (isTiny(this.ducking.envelope)) this.ducking.envelope = 0;

      // a state that has run away: start clean, heads jumping to their places
      const S = this.stateSum();
      if (!(S > -1e12 && S < 1e12)) {
        this.reset();
        for (let c = 0; c < 2; c++) this.ch[c].dA = this.ch[c].dB = 0;
        const g = this.glides, wd = this.wander;
        g.feedback = g.pingPong = g.hold = 0;
        g.width = 1;
        g.modSwingSamples = 0;
        wd.lfoRadians = wd.wowRadians = wd.flutterRadians = 0;
      }

      const cl = this.ch[0], cr = this.ch[1];
      this.tL = ((cl.xf > 0.5 ? cl.dB : cl.dA) * 1000) / this.fs;
      this.tR = ((cr.xf > 0.5 ? cr.dB : cr.dA) * 1000) / this.fs;
    }

    stateSum() {
      const g = this.glides;
      let S = this.ducking.gain + g.feedback + g.hold + g.pingPong + g.width + g.modSwingSamples +
        this.flavour.fadeGain + this.wander.drift + this.wander.driftFirst + this.ducking.envelope;
      for (let k = 0; k < 2; k++) {
        const c = this.ch[k];
        S += c.dc + c.t1 + c.t2 + c.env + c.dA + c.dB + c.off + c.hp[0] + c.hp[1] + c.lp[0] + c.lp[1] +
          c.a1[0] + c.a1[1] + c.a2[0] + c.a2[1];
      }
      return S;
    }

    /** @param {Record<string, unknown>} rec */
    report(rec) {
      rec.fl = this.flavour.inUse;
      rec.duck = this.ducking.reductionDb;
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
     * One control block of m ≤ 64 samples at offset o: every stage one block on, in signal order,
     * then the samples.
     * @param {Float32Array} L @param {Float32Array} R @param {number} o @param {number} m
     */
    chunk(L, R, o, m) {
      const steps = this.stepsFor(m);
      const target = this.targetsNow();
      const r = this.ramps;
      const jump = this.switchFlavour(target.flavour, steps, r.fade);
      const heads = this.wantedDelays(target);
      r.wantedL = heads.left;
      r.wantedR = heads.right;
      if (jump) this.jumpHeads(heads);
      if (!this.primed) this.prime(target);
      this.captureHold(target.holdOn);
      this.glide(target, steps, r);
      this.followLoopFilters(steps.glide20ms);
      this.followBucketBrigade();
      this.modulationOffsets(target, heads, steps, r);
      this.duckGain(steps, r.duckGain);
      const pk = this.blockPeaks;
      this.samples(L, R, o, m, r, pk);
      this.publishPeaks(pk);
    }

    // The steps of a control block, in the order chunk() takes them ---------------------------------

    /** @param {number} m @returns {DelayBlockSteps} */
    stepsOf(m) {
      const fs = this.fs;
      return {
        samples: m,
        glide20ms: 1 - Math.exp(-m / (STEREO_GLIDE_SECONDS * fs)),
        hold: 1 - Math.exp(-m / (HOLD_SECONDS * fs)),
        duckDown: 1 - Math.exp(-m / (DUCK_DOWN * fs)),
        duckUp: 1 - Math.exp(-m / (DUCK_UP * fs)),
        wowRadians: (TWO_PI * WOW_HZ * m) / fs,
        flutterRadians: (TWO_PI * FLUTTER_HZ * m) / fs,
      };
    }

    /** @param {number} m */
    stepsFor(m) {
      if (m === CH) return this.fullSteps;
      if (m !== this.shortSteps.samples) this.shortSteps = this.stepsOf(m);
      return this.shortSteps;
    }

    /** What the settings ask for, worked out again when a settings message arrives. @param {DelaySettings} p */
    retarget(p) {
      const fs = this.fs, t = this.targets;
      t.flavour = indexOf(math.FLAVOURS, p.flavour);
      t.mode = indexOf(math.MODES, p.mode);
      this.divBeats = math.NOTES[indexOf(math.NOTES, p.div)].beats;
      t.holdOn = p.hold;
      // the note always at the tempo setting
      t.leftMs = p.sync ? (60000 / p.tempo) * this.divBeats : p.time;
      const tl = t.leftMs * fs * 0.001;
      const tr = t.mode === DUAL ? Math.pow(2, p.spread / 100) * t.leftMs * fs * 0.001 : tl;
      const top = this.hi - HEAD_ROOM_SECONDS * fs;
      /** @param {number} d */
      const held = (d) => (!(d >= SHORTEST) ? SHORTEST : d > top ? top : d);
      t.glidingLeft = held(tl);
      t.glidingRight = held(tr);
      t.wholeLeft = held(roundAway(tl));
      t.wholeRight = held(roundAway(tr));
      t.feedback = p.feedback / 100;
      t.pingPong = t.mode === PINGPONG ? 1 : 0;
      t.hold = t.holdOn ? 1 : 0;
      t.width = p.width / 100;
      t.modSwingSamples = math.modMs(p.moddepth, p.modrate) * fs * 0.001;
    }

    targetsNow() {
      return this.targets;
    }

    /**
     * The flavour switch behind its fade: the fade's ramp into `fade`; true when the heads go
     * straight to their places (the first block after a reset, a switch).
     * @param {number} wanted @param {DelayBlockSteps} steps @param {DelayRamp} fade
     */
    switchFlavour(wanted, steps, fade) {
      const f = this.flavour, m = steps.samples;
      const g0 = f.fadeGain;
      const gStep = m / (FLAVOUR_FADE_SECONDS * this.fs);
      let jump = !this.primed; // the first block takes the flavour at once
      if (!this.primed) f.inUse = wanted;
      if (wanted !== f.inUse && g0 === 0) { // faded out: switch, clear and send the heads to their places
        f.inUse = wanted;
        this.clearColour();
        jump = true;
      }
      f.fadeGain = wanted !== f.inUse ? Math.max(0, g0 - gStep) : Math.min(1, g0 + gStep);
      f.glidingHeads = f.inUse === TAPE || f.inUse === ANALOG;
      between(fade, g0, f.fadeGain, m);
      return jump;
    }

    /** The heads' wanted delays: fractional for gliding heads, whole for crossfading ones. @param {DelayTargets} t */
    wantedDelays(t) {
      const h = this.heads;
      h.left = this.flavour.glidingHeads ? t.glidingLeft : t.wholeLeft;
      h.right = this.flavour.glidingHeads ? t.glidingRight : t.wholeRight;
      return h;
    }

    /** @param {{ left: number, right: number }} d */
    jumpHeads(d) {
      const cl = this.ch[0], cr = this.ch[1];
      cl.dA = cl.dB = d.left;
      cr.dA = cr.dB = d.right;
      cl.xf = cr.xf = 0;
    }

    /**
     * The first block after a reset takes every value as it is; until the first settings have
     * arrived every block is such a first block, so that they take effect without gliding.
     * @param {DelayTargets} t
     */
    prime(t) {
      const p = /** @type {DelaySettings} */ (/** @type {unknown} */ (this.p));
      const g = this.glides, c = this.corners, fs = this.fs;
      g.feedback = t.feedback;
      g.pingPong = t.pingPong;
      g.hold = t.hold;
      g.width = t.width;
      g.modSwingSamples = t.modSwingSamples;
      c.lowCutHz = p.lowcut;
      c.highCutHz = p.highcut;
      c.bucketBrigadeHz = math.bbdCut(t.leftMs);
      setBiquad(c.lowCut, c.lowCutHz, fs, true);
      setBiquad(c.highCut, c.highCutHz, fs, false);
      setBiquad(c.bucketBrigade, c.bucketBrigadeHz, fs, false);
      this.primed = this.ready;
    }

    /** Hold coming on: each channel's loop length is its delay at that moment. @param {boolean} holdOn */
    captureHold(holdOn) {
      if (holdOn && !this.holding)
        for (let c = 0; c < 2; c++) {
          const ch = this.ch[c];
          const d = roundAway(ch.xf > 0.5 ? ch.dB : ch.dA);
          ch.hold = d < 1 ? 1 : d > this.hi ? this.hi : d;
        }
      this.holding = holdOn;
    }

    /**
     * Feedback, ping-pong, hold, width and the modulation swing one block nearer their targets.
     * @param {DelayTargets} t @param {DelayBlockSteps} steps @param {DelayBlockRamps} r
     */
    glide(t, steps, r) {
      const g = this.glides, m = steps.samples, k = steps.glide20ms;
      const fb0 = g.feedback, pp0 = g.pingPong, hd0 = g.hold, wd0 = g.width;
      g.feedback = glideTo(fb0, t.feedback, k, 1e-5);
      g.pingPong = glideTo(pp0, t.pingPong, k, 1e-4);
      g.hold = glideTo(hd0, t.hold, steps.hold, 1e-4);
      g.width = glideTo(wd0, t.width, k, 1e-5);
      g.modSwingSamples += (t.modSwingSamples - g.modSwingSamples) * k;
      if (g.modSwingSamples < 1e-9) g.modSwingSamples = 0;
      between(r.feedback, fb0, g.feedback, m);
      between(r.pingPong, pp0, g.pingPong, m);
      between(r.hold, hd0, g.hold, m);
      between(r.width, wd0, g.width, m);
    }

    /** The low and high cut's corners one block nearer the settings (share k). @param {number} k */
    followLoopFilters(k) {
      const p = /** @type {DelaySettings} */ (/** @type {unknown} */ (this.p));
      const c = this.corners, fs = this.fs;
      let f = c.lowCutHz + (p.lowcut - c.lowCutHz) * k;
      if (Math.abs(f - p.lowcut) < 0.01) f = p.lowcut;
      if (f !== c.lowCutHz) {
        c.lowCutHz = f;
        setBiquad(c.lowCut, f, fs, true);
      }
      f = c.highCutHz + (p.highcut - c.highCutHz) * k;
      if (Math.abs(f - p.highcut) < 0.5) f = p.highcut;
      if (f !== c.highCutHz) {
        c.highCutHz = f;
        setBiquad(c.highCut, f, fs, false);
      }
      c.lowCutOn = c.lowCutHz > 20.5;
      c.highCutOn = c.highCutHz < 19900;
    }

    /** Analog: the band-limit corner follows the heads' mean delay. */
    followBucketBrigade() {
      if (this.flavour.inUse !== ANALOG) return;
      const c = this.corners;
      const f = math.bbdCut(((this.ch[0].dA + this.ch[1].dA) * 500) / this.fs);
      if (Math.abs(f - c.bucketBrigadeHz) > 1) {
        c.bucketBrigadeHz = f;
        setBiquad(c.bucketBrigade, f, this.fs, false);
      }
    }

    /**
     * The modulation offsets at the block's end (LFO, the tape's wander), within the room of the
     * shorter delay.
     * @param {DelayTargets} t @param {{ left: number, right: number }} d @param {DelayBlockSteps} steps
     * @param {DelayBlockRamps} r
     */
    modulationOffsets(t, d, steps, r) {
      const p = /** @type {DelaySettings} */ (/** @type {unknown} */ (this.p));
      const m = steps.samples, wd = this.wander, swing = this.glides.modSwingSamples;
      wd.lfoRadians = turned(wd.lfoRadians, (TWO_PI * p.modrate * m) / this.fs);
      let offL = swing === 0 ? 0 : swing * Math.sin(wd.lfoRadians);
      let offR = swing === 0 ? 0 : swing * Math.cos(wd.lfoRadians);
      if (this.flavour.inUse === TAPE) {
        const wow = this.tapeWanderSamples(t.leftMs, steps); // both sides wander together
        offL += wow;
        offR += wow;
      }
      const room = MOD_ROOM * Math.min(d.left, d.right);
      offL = offL < -room ? -room : offL > room ? room : offL;
      offR = offR < -room ? -room : offR > room ? room : offR;
      const cl = this.ch[0], cr = this.ch[1];
      between(r.offsetL, cl.off, offL, m);
      between(r.offsetR, cr.off, offR, m);
      cl.off = offL;
      cr.off = offR;
    }

    /** Tape: the wow, flutter and drift of this block, samples. @param {number} leftMs @param {DelayBlockSteps} steps */
    tapeWanderSamples(leftMs, steps) {
      const m = steps.samples, fs = this.fs, wd = this.wander;
      wd.wowRadians = turned(wd.wowRadians, steps.wowRadians);
      wd.flutterRadians = turned(wd.flutterRadians, steps.flutterRadians);
      // the random drift, smoothed twice so that the pitch never jitters
      wd.seed = (Math.imul(wd.seed, LCG_MUL) + LCG_ADD) >>> 0;
      const rnd = wd.seed / 2147483648 - 1;
      const kd = m / (DRIFT_SECONDS * fs);
      wd.driftFirst = wd.driftFirst * (1 - kd) + rnd * Math.sqrt(kd) * DRIFT_SCALE;
      wd.drift += (wd.driftFirst - wd.drift) * (m / (DRIFT_SMOOTH_SECONDS * fs));
      // delays shorter than WANDER_FULL_MS wander proportionally less
      return Math.min(leftMs / WANDER_FULL_MS, 1) * fs *
        (WOW_SECONDS * (Math.sin(wd.wowRadians) + 0.5 * wd.drift) + FLUTTER_SECONDS * Math.sin(wd.flutterRadians));
    }

    /** The ducking gain from the envelope the previous block left, its ramp into `ramp`. @param {DelayBlockSteps} steps @param {DelayRamp} ramp */
    duckGain(steps, ramp) {
      const p = /** @type {DelaySettings} */ (/** @type {unknown} */ (this.p));
      const d = this.ducking;
      const dk0 = d.gain;
      const red = math.duckDb(p.duck, d.envelope);
      const dkT = red > 0 ? Math.pow(10, -red / 20) : 1;
      const k = dkT < dk0 ? steps.duckDown : steps.duckUp; // gives way fast, comes back slowly
      d.gain = glideTo(dk0, dkT, k, 1e-5);
      d.reductionDb = d.gain < 1 ? -20 * Math.log10(Math.max(d.gain, 1e-4)) : 0;
      between(ramp, dk0, d.gain, steps.samples);
    }

    /**
     * The loop of one control block, frame by frame, every smoothed value a straight ramp, in the
     * native loop's order: followInput, the ramps, the heads and the colour faded in and out,
     * dcBlocked, then the skeleton (fedBack, limited, holdFed, guarded and the write head, heard).
     * @param {Float32Array} L @param {Float32Array} R @param {number} o @param {number} m
     * @param {DelayBlockRamps} r @param {DelayBlockPeaks} pk  the block's peaks, out
     */
    samples(L, R, o, m, r, pk) {
      const cl = this.ch[0], cr = this.ch[1];
      const lineL = this.bufL, lineR = this.bufR, mask = this.mask, apMask = this.apMask;
      const dAtt = this.dAtt, dRel = this.dRel, dcA = this.dcA;
      const tl = r.wantedL, tr = r.wantedR;
      let fb = r.feedback.start, pp = r.pingPong.start, hd = r.hold.start, wd = r.width.start;
      let g = r.fade.start, dk = r.duckGain.start, oL = r.offsetL.start, oR = r.offsetR.start;
      const dfb = r.feedback.perSample, dpp = r.pingPong.perSample, dhd = r.hold.perSample;
      const dwd = r.width.perSample, dg = r.fade.perSample, ddk = r.duckGain.perSample;
      const dOL = r.offsetL.perSample, dOR = r.offsetR.perSample;
      let env = this.ducking.envelope, w = this.w;
      let iL = 0, iR = 0, wL = 0, wR = 0, lm = 0;
      for (let i = o; i < o + m; i++) {
        const xl = L[i], xr = R[i];
        // followInput: input peaks and the ducking envelope
        const al = Math.abs(xl), ar = Math.abs(xr);
        if (al > iL) iL = al;
        if (ar > iR) iR = ar;
        const a = al > ar ? al : ar;
        env += (a > env ? dAtt : dRel) * (a - env);
        // the ramps one sample on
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
        // dcBlocked: the DC blocker of what is fed back
        cl.dc += dcA * (yl - cl.dc);
        const ul = yl - cl.dc;
        cr.dc += dcA * (yr - cr.dc);
        const ur = yr - cr.dc;
        // fedBack: input and feedback, routed by ping-pong
        let wl = xl + pp * ((xl + xr) * 0.5 - xl) + fb * (ul + pp * (ur - ul));
        let wr = xr * (1 - pp) + fb * (ur + pp * (ul - ur));
        // limited: the soft limiter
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
        // holdFed: drawn towards the held loop
        if (hd > 0) {
          const sl = lineL[(w - cl.hold) & mask];
          const sr = lineR[(w - cr.hold) & mask];
          wl += hd * (sl + pp * (sr - sl) - wl);
          wr += hd * (sr + pp * (sl - sr) - wr);
        }
        // guarded, then the write head
        if (!(wl > -4 && wl < 4)) wl = 0;
        if (!(wr > -4 && wr < 4)) wr = 0;
        lineL[w] = wl;
        lineR[w] = wr;
        w = (w + 1) & mask;
        // heard: ducking and width, then out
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
      this.ducking.envelope = env;
      this.w = w;
      pk.inputL = iL;
      pk.inputR = iR;
      pk.wetL = wL;
      pk.wetR = wR;
      pk.limiter = lm;
    }

    /** The block's peaks into the reported ones. @param {DelayBlockPeaks} pk */
    publishPeaks(pk) {
      if (pk.inputL > this.inL) this.inL = pk.inputL;
      if (pk.inputR > this.inR) this.inR = pk.inputR;
      if (pk.wetL > this.wetL) this.wetL = pk.wetL;
      if (pk.wetR > this.wetR) this.wetR = pk.wetR;
      if (pk.limiter > this.lim) this.lim = pk.limiter;
    }

    /**
     * One channel's read head for one sample: glides towards `wanted` or crossfades to it, and reads
     * `off` samples further back.
     * @param {DelayChannel} c @param {Float32Array} line @param {number} wanted @param {number} off
     */
    head(c, line, wanted, off) {
      if (this.flavour.glidingHeads) {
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
      switch (this.flavour.inUse) {
        case TAPE: {
          y = Math.tanh(1.2 * x) * 0.8333333333333334;
          c.t1 = c.t1 + this.tapeA * (y - c.t1); // the heads lose the highs
          y = c.t1;
          c.t2 = c.t2 + this.tapeB * (y - c.t2); // and the very lows
          y = y - c.t2;
          break;
        }
        case ANALOG: {
          let v = tick(this.corners.bucketBrigade, c.a1, x);
          const a = Math.abs(v);
          c.env = c.env + (a > c.env ? this.anAtt : this.anRel) * (a - c.env);
          const k = Math.sqrt(CEILING / (FLOOR > c.env ? FLOOR : c.env));
          const u = v * k;
          v = u / (Math.sqrt(1 + u * u) * k);
          y = tick(this.corners.bucketBrigade, c.a2, v);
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
      const k = this.corners;
      const hpOut = tick(k.lowCut, c.hp, y);
      const lo = k.lowCutOn ? hpOut : y;
      const lpOut = tick(k.highCut, c.lp, lo);
      return k.highCutOn ? lpOut : lo;
    }
  }

  if (typeof scope.registerProcessor === "function") scope.registerProcessor("orvale-delay", OrvaleDelay);
  return OrvaleDelay;
}
