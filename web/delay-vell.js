/*
 * delay-vell.js: the page global DelayVell, the delay face on the Vell chassis.
 *
 * The face puts Note, Feedback, Tone and Mix on the chassis kit (ZKVell), follows
 * the song's tempo and the delay engine's live data, turns hits in the input into
 * ripples, drives the frame loop (meters with 54 dB of travel, the scene) and, in
 * a plain browser, plays a preview sound through the delay's web engine. The
 * scene in the scene box is AqueductScene's (aqueduct-scene.js, loaded before this
 * script), fed from the face's values, levels and ripples; the formats, the intake,
 * the preview's wiring and the frame loop are DelayFace's (delay-face.js), shared
 * with Orvale Delay.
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



  const NOTES = Object.freeze(["1/2", "1/4", "1/8", "1/8 D", "1/8 T", "1/16"]);
  const BEATS = Object.freeze([2, 1, 0.5, 0.75, 1 / 3, 0.25]);
  const ENGINE_NOTES = Object.freeze(["n2", "n4", "n8", "n8d", "n8t", "n16"]);
  const PREVIEW_BPM = 104; // the tempo of the preview's drum loop

  /** @param {unknown} x */
  function finite(x) {
    return typeof x === "number" && Number.isFinite(x);
  }

  const clamp = Orvale.clamp;


  /** @param {number} x */
  const pct = (x) => Math.round(x) + " %";

  const { fmtHz, fmtMs } = DelayFace;
  const song = { bpm: PREVIEW_BPM };
  // while bypassed no ripple is born; a ripple born wakes the frame loop
  const intake = DelayFace.intake(
    () => bypassed(),
    () => wake()
  );
  const { live, ripples, take } = intake;

  /** @type {HTMLElement | null} */
  let noteTime = null;
  /** @type {{ wake: () => void } | null} the frame loop, once started */
  let frames = null;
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
      wake();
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
   * A state message from the plug-in: tempo, then the engine's live data.
   * @param {unknown} data
   */
  function fromHost(data) {
    if (!data || typeof data !== "object") return;
    const d = /** @type {Record<string, unknown>} */ (data);
    if (finite(d.bpm) && /** @type {number} */ (d.bpm) > 1) song.bpm = /** @type {number} */ (d.bpm);
    intake.fromState(d);
    paintNote();
    // a new visible share scales the face without a window event: the scene is sized anew at once
    if (frames && scene.rescaled()) wake();
  }

  /** Something moved: the frame loop draws it at once, not at its slow rate. */
  function wake() {
    if (frames) frames.wake();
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
    preview = DelayFace.preview({
      hosted: kit.HOST,
      status: "Preview · drum loop at " + PREVIEW_BPM + " BPM",
      onReady: (p) => {
        if (p && typeof p === "object") preview = p;
        push();
      },
      onMeter: take,
    });
  }

  addNoteTime();
  wirePreview();
  push();
  paintNote();
  scene.resize();
  frames = DelayFace.frames(kit, scene, live);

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
