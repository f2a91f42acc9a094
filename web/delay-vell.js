/*
 * delay-vell.js: the page global DelayVell, the delay face on the Vell chassis.
 *
 * The face puts Note, Feedback, Tone and Mix on the chassis kit (ZKVell), follows
 * the song's tempo and the delay engine's live data, turns hits in the input into
 * ripples, drives the frame loop (meters with 54 dB of travel, the scene) and, in
 * a plain browser, plays a preview sound through the delay's web engine. The
 * scene in the scene box is AqueductScene's (aqueduct-scene.js, loaded before this
 * script), fed from the face's values, levels and ripples.
 *
 * API (for the page's tests and tools)
 *   DelayVell.kit                  what ZKVell.init returned ({ v, specs, set, meter, HOST, waiting })
 *   DelayVell.song                 { bpm }
 *   DelayVell.live                 { inPk, outPk, wet, tL, at }
 *   DelayVell.ripples              [{ t0, amp, u?, a? }], oldest first, at most 24
 *   DelayVell.take(x)              one set of engine data through the intake
 *   DelayVell.fromHost(d)          a state message from the plug-in
 *   DelayVell.fmtHz(hz), fmtMs(ms) the face's formats
 *   DelayVell.delayMs()            the note's delay time at the song's tempo, ms
 *   DelayVell.state()              the engine settings record for the preview
 *   DelayVell.NOTES                note menu texts; BEATS their lengths in quarter notes
 *   DelayVell.scene                the face's AqueductScene: { resize, hasSize, rescaled, draw(now, clock),
 *                                    lightAt(p), geometry(W, H), geo, size: { W, H, dpr }, glow }
 */
var DelayVell = (function () {
  "use strict";

  /**
   * Engine data as the plug-in's meter record or the preview's meter message carries it.
   * @typedef {Record<string, unknown>} EngineData
   */

  /**
   * @typedef {object} Live
   * @property {number} inPk   input peak, linear, held until the meter lets it fall
   * @property {number} outPk  output peak, held the same way
   * @property {number} wet    peak of the repeats, held until it decays
   * @property {number} tL     the engine's present left delay time, ms (0 until reported)
   * @property {number} at     page clock of the last intake, ms
   */

  /**
   * @typedef {object} Ripple
   * @property {number} t0   birth, page clock ms
   * @property {number} amp  strength 0 … 1
   * @property {number} [u]  delay times travelled (set by the scene every frame)
   * @property {number} [a]  present strength (set by the scene every frame)
   */


  const NOTES = Object.freeze(["1/2", "1/4", "1/8", "1/8 D", "1/8 T", "1/16"]);
  const BEATS = Object.freeze([2, 1, 0.5, 0.75, 1 / 3, 0.25]);
  const ENGINE_NOTES = Object.freeze(["n2", "n4", "n8", "n8d", "n8t", "n16"]);
  const PREVIEW_BPM = 104; // the tempo of the preview's drum loop
  const MAX_RIPPLES = 24;
  const METER_DB = 54; // travel of the level meters
  const FALL_PER_S = 0.03; // meters fall to 3 % in a second
  const STALE_MS = 400;

  /** @param {unknown} x */
  function finite(x) {
    return typeof x === "number" && Number.isFinite(x);
  }

  /**
   * @param {number} x
   * @param {number} lo
   * @param {number} hi
   */
  function clamp(x, lo, hi) {
    return x < lo ? lo : x > hi ? hi : x;
  }

  /** @param {number} hz */
  function fmtHz(hz) {
    if (hz < 1000) return Math.round(hz) + " Hz";
    if (hz < 10000) return (hz / 1000).toFixed(2) + " kHz";
    return (hz / 1000).toFixed(1) + " kHz";
  }

  /** @param {number} ms */
  function fmtMs(ms) {
    if (ms < 1000) return Math.round(ms) + " ms";
    return (ms / 1000).toFixed(2) + " s";
  }

  /** @param {number} x */
  const pct = (x) => Math.round(x) + " %";

  const song = { bpm: PREVIEW_BPM };
  /** @type {Live} */
  const live = { inPk: 0, outPk: 0, wet: 0, tL: 0, at: 0 };
  /** @type {Ripple[]} */
  const ripples = [];
  /** @type {{ floor: number, prev: number | null, lastOnset: number }} */
  const follower = { floor: 0, prev: null, lastOnset: 0 };

  /** @type {HTMLElement | null} */
  let noteTime = null;
  /** @type {any} */
  let preview = null;

  const kit = ZKVell.init({
    id: "delay-vell",
    name: "Delay",
    tagline: "Echo · Vell",
    full: "Orvale Delay: four flavours, ping-pong and dual, ducking, modulation, hold",
    preview: "Preview",
    params: [
      { id: "div", label: "Note", choices: NOTES, def: 2 },
      { id: "feedback", label: "Feedback", min: 0, max: 110, def: 42, fmt: pct },
      { id: "highcut", label: "Tone", min: 500, max: 20000, def: 7000, log: true, fmt: fmtHz },
      { id: "mix", label: "Mix", min: 0, max: 100, def: 28, fmt: pct },
    ],
    onChange: () => {
      push();
      paintNote();
    },
    onState: (d) => fromHost(d),
  });
  const v = kit.v;

  function noteIndex() {
    const i = Math.round(finite(v.div) ? v.div : 2);
    return clamp(i, 0, NOTES.length - 1);
  }

  /** The note's delay time at the song's tempo, ms. */
  function delayMs() {
    return (60000 / song.bpm) * BEATS[noteIndex()];
  }

  function bypassed() {
    return v.bypass > 0.5;
  }

  function paintNote() {
    if (!noteTime) return;
    const t = fmtMs(live.tL > 0 ? live.tL : delayMs());
    if (noteTime.textContent !== t) noteTime.textContent = t;
  }

  /**
   * @param {EngineData} x
   * @param {string} k
   */
  function num(x, k) {
    const n = x[k];
    return finite(n) ? /** @type {number} */ (n) : 0;
  }

  /**
   * One set of engine data: meters, delay time and the onset follower that sets ripples off.
   * @param {EngineData} x
   */
  function take(x) {
    if (!x || typeof x !== "object") return;
    const t = performance.now();
    live.inPk = Math.max(live.inPk, num(x, "inPk"));
    live.outPk = Math.max(live.outPk, num(x, "outPk"));
    live.wet = Math.max(live.wet, num(x, "wetL"), num(x, "wetR"));
    const tL = num(x, "tL");
    if (tL > 0) live.tL = tL;
    live.at = t;

    const pk = Math.max(num(x, "inL"), num(x, "inR"), 0.999 * num(x, "inPk"));
    const dt = follower.prev === null ? 0 : Math.max(0, (t - follower.prev) / 1000);
    follower.prev = t;
    const before = follower.floor;
    follower.floor = Math.max(pk, follower.floor * Math.exp(-dt / 0.18));
    if (pk > 0.025 && pk > 1.35 * before + 0.004 && t - follower.lastOnset > 90 && !bypassed()) {
      follower.lastOnset = t;
      ripples.push({ t0: t, amp: Math.min(1, 1.4 * pk) });
      if (ripples.length > MAX_RIPPLES) ripples.shift();
    }
  }

  /**
   * A state message from the plug-in: tempo, then the engine's live data.
   * @param {unknown} data
   */
  function fromHost(data) {
    if (!data || typeof data !== "object") return;
    const d = /** @type {Record<string, unknown>} */ (data);
    if (finite(d.bpm) && /** @type {number} */ (d.bpm) > 1) song.bpm = /** @type {number} */ (d.bpm);
    const x = d.x;
    if (x && typeof x === "object" && !Array.isArray(x)) {
      const e = /** @type {EngineData} */ (x);
      if (e.type === "meter" && e.live === true) take(e);
    }
  }

  /** The full delay's settings as this edition fixes them, in the web engine's names. */
  function state() {
    return {
      time: 380,
      sync: true,
      tempo: song.bpm,
      div: ENGINE_NOTES[noteIndex()],
      feedback: v.feedback,
      lowcut: 120,
      highcut: v.highcut,
      mode: "stereo",
      spread: 50,
      flavour: "tape",
      moddepth: 0,
      modrate: 0.6,
      duck: 0,
      hold: false,
      width: 100,
      mix: v.mix,
      out: 0,
      bypass: bypassed(),
    };
  }

  /** Sends the settings and the tempo to the preview engine, when there is one. */
  function push() {
    if (!preview || typeof preview.post !== "function") return;
    preview.post({ type: "state", state: state() });
    preview.post({ type: "host", bpm: song.bpm });
  }

  // ---------------------------------------------------------------------------------------------
  // The aqueduct scene

  const scene = AqueductScene.create(
    /** @type {HTMLCanvasElement | null} */ (document.getElementById("scene")),
    { v, song, live, ripples, delayMs, note: () => NOTES[noteIndex()] },
    { fmtMs, root: document.getElementById("app"), hosted: kit.HOST, onFrame: paintNote }
  );

  // ---------------------------------------------------------------------------------------------
  // Start

  /** The Note's time, under its caption. */
  function addNoteTime() {
    const menu = document.querySelector('.vellPlate [data-id="div"]');
    if (!menu) return;
    noteTime = document.createElement("b");
    noteTime.className = "vellNoteTime";
    menu.appendChild(noteTime);
  }

  /** In a plain browser: Play, the sound menu and the status in the footer, and the preview engine. */
  function wirePreview() {
    if (kit.HOST || typeof Orvale === "undefined" || !Orvale || typeof Orvale.preview !== "function") return;
    // the processor module is made from the source of three page functions: the web frame's
    // building blocks, the delay's maths, and the processor that registers itself with both
    const g = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (window));
    const base = g.orvaleWorkletBase;
    const maths = g.orvaleDelayMath;
    const proc = g.orvaleDelayWorklet;
    if (typeof base !== "function" || typeof maths !== "function" || typeof proc !== "function") return;
    const foot = document.querySelector(".vellFoot");
    const status = document.getElementById("vellStatus");
    if (!foot || !status) return;
    const left = document.createElement("div");
    left.className = "left";
    const controls = document.createElement("div");
    controls.className = "vellPreview";
    const play = document.createElement("button");
    play.type = "button";
    play.className = "vellBtn";
    play.id = "play";
    play.textContent = "Play";
    const source = document.createElement("select");
    source.className = "vellBtn";
    source.id = "source";
    source.setAttribute("aria-label", "Sound to play");
    source.append(new Option("Drum loop", "loop"), new Option("Pink noise", "pink"), new Option("Audio file…", "file"));
    controls.append(play, source);
    left.append(controls, status);
    foot.insertBefore(left, foot.firstChild);
    const file = document.createElement("input");
    file.type = "file";
    file.accept = "audio/*";
    file.hidden = true;
    const monitor = document.createElement("input");
    monitor.type = "range";
    monitor.min = "-60";
    monitor.max = "6";
    monitor.value = "0";
    monitor.hidden = true;
    foot.append(file, monitor);
    status.textContent = "Preview · drum loop at " + PREVIEW_BPM + " BPM";

    // one copy of the delay's web engine serves the page and the audio thread
    const code = "(" + String(proc) + ")((" + String(base) + ")(), (" + String(maths) + ")());";
    try {
      preview = Orvale.preview({
        code,
        name: "orvale-delay",
        els: { source, play, monitor, status, file },
        /** @param {any} p */
        onReady: (p) => {
          if (p && typeof p === "object") preview = p;
          push();
        },
        /** @param {unknown} m */
        onMessage: (m) => {
          if (m && typeof m === "object" && /** @type {EngineData} */ (m).type === "meter") take(/** @type {EngineData} */ (m));
        },
      });
    } catch (_) {
      preview = null; // no preview: the face still works, silently
    }
  }

  const meterIn = document.getElementById("mIn");
  const meterOut = document.getElementById("mOut");
  let last = performance.now();
  let clock = 0;

  /** @param {number} v */
  function share(v) {
    return clamp((20 * Math.log10(Math.max(v, 1e-6)) + METER_DB) / METER_DB, 0, 1);
  }

  function step() {
    const now = performance.now();
    const dt = Math.min(0.1, Math.max(0, (now - last) / 1000));
    last = now;
    clock += dt;
    if (!scene.hasSize()) {
      scene.resize();
      requestAnimationFrame(step);
      return;
    }
    if (scene.rescaled()) scene.resize();
    if (now - live.at > STALE_MS) live.wet *= 0.8;
    kit.meter(meterIn, share(live.inPk));
    kit.meter(meterOut, share(live.outPk));
    const fall = Math.pow(FALL_PER_S, dt);
    live.inPk *= fall;
    live.outPk *= fall;
    // the repeats' peak is held by the intake as well: it falls like the meters, so that the
    // arches follow the repeats down while the engine keeps reporting
    live.wet *= fall;
    scene.draw(now, clock);
    requestAnimationFrame(step);
  }

  addNoteTime();
  wirePreview();
  push();
  paintNote();
  scene.resize();
  requestAnimationFrame(step);

  return {
    kit,
    song,
    live,
    ripples,
    take,
    fromHost,
    fmtHz,
    fmtMs,
    delayMs,
    state,
    NOTES,
    BEATS,
    scene,
  };
})();
