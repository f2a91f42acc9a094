/*
 * delay-full.js: the page global DelayFull, Orvale Delay's face on the Vell chassis.
 *
 * The face lays the delay's seventeen settings (and the power button for Bypass) out by
 * stage on a plate of seven bays, offers the factory presets (OrvaleDelayPresets) in a
 * cartouche in the scene's sky, follows the song's tempo and the engine's live data,
 * turns hits in the input into ripples, drives the frame loop (DelayFace's: meters,
 * the aqueduct scene) and, in a plain browser, plays a preview sound through the
 * delay's web engine with every setting as it stands.
 *
 * Inside the plug-in a chosen preset goes to the plug-in as one program change
 * ({ t: "program", v: index }), and the plug-in's state brings the values back; in a
 * browser the face sets the preset's values itself. The menu names the preset whose
 * values all match the present settings, and otherwise says the settings are modified.
 *
 * API (for the page's tests and tools)
 *   DelayFull.kit                  what ZKVell.init returned ({ v, specs, set, meter, HOST, waiting })
 *   DelayFull.presets              the factory presets (OrvaleDelayPresets)
 *   DelayFull.matching()           index of the preset the settings match, -1 when none
 *   DelayFull.choose(i)            chooses preset i as the menu does
 *   DelayFull.song                 { bpm }: the tempo the repeats follow
 *   DelayFull.live                 { inPk, outPk, wet, tL, at }
 *   DelayFull.ripples              [{ t0, amp, u?, a? }], oldest first, at most 24
 *   DelayFull.take(x)              one set of engine data through the intake
 *   DelayFull.fromHost(d)          a state message from the plug-in
 *   DelayFull.state()              the engine settings record for the preview
 *   DelayFull.delayMs()            the left side's delay time, ms (the note at the tempo in force, or Time)
 *   DelayFull.scene                the face's AqueductScene
 */
var DelayFull = (function () {
  "use strict";

  const math = orvaleDelayMath();
  const NOTES = math.NOTES.map((n) => n.name);
  const PRESETS = typeof OrvaleDelayPresets !== "undefined" && Array.isArray(OrvaleDelayPresets) ? OrvaleDelayPresets : [];
  const DESIGN_W = 900;
  const DESIGN_H = 660;
  const LOOP_BPM = 104; // the preview's drum loop
  const DUAL = 2;

  /** @param {unknown} x */
  function finite(x) {
    return typeof x === "number" && Number.isFinite(x);
  }

  const clamp = Orvale.clamp;

  const fmtHz = DelayFace.fmtHz;
  /** The shortest times, a Time knob's first steps, read to a tenth. @param {number} ms */
  const fmtMs = (ms) => (ms < 10 ? ms.toFixed(1) + " ms" : DelayFace.fmtMs(ms));

  /** @param {number} x */
  const pct = (x) => Math.round(x) + " %";
  /** @param {number} x */
  const fmtBpm = (x) => (Math.round(x * 10) / 10).toFixed(1) + " BPM";
  /** @param {number} hz */
  const fmtRate = (hz) => (hz < 10 ? hz.toFixed(2) : hz.toFixed(1)) + " Hz";
  /** @param {number} db */
  const fmtDb = (db) => (db > -0.05 ? "+" : "") + (Math.abs(db) < 0.05 ? "0.0" : db.toFixed(1)) + " dB";
  /** The right side's time against the left's, as Dual plays it. @param {number} s */
  const fmtSpread = (s) => "R × " + Math.pow(2, s / 100).toFixed(2);

  const song = { bpm: 120 };
  // bypassed, or the loop frozen (it takes nothing new in): no ripple is born; one born wakes
  // the frame loop
  const intake = DelayFace.intake(
    () => on("bypass") || on("hold"),
    () => wake()
  );
  const { live, ripples, take } = intake;
  /** the tempo of the song the host plays, 0 while none is known to be in force */
  let songBpm = 0;
  /** @type {any} */
  let preview = null;
  /** @type {{ wake: () => void } | null} the frame loop, once started */
  let frames = null;
  /** @type {HTMLSelectElement | null} */
  let sourceMenu = null;
  /** the last preset chosen on this page, -1 for none */
  let chosen = -1;

  const kit = ZKVell.init({
    id: "orvale-delay",
    name: "Delay",
    tagline: "Echo · Orvale",
    seal: "Full Edition",
    get: "",
    preview: "Preview",
    width: DESIGN_W,
    height: DESIGN_H,
    params: [
      { id: "time", label: "Time", min: 1, max: 2000, def: 380, log: true, fmt: fmtMs },
      { id: "tempo", label: "Tempo", min: 40, max: 240, def: 120, step: 0.1, fmt: fmtBpm },
      { id: "div", label: "Note", choices: NOTES, def: 2 },
      { id: "sync", label: "Sync", toggle: true, on: "Sync" },
      { id: "feedback", label: "Feedback", min: 0, max: 110, def: 42, fmt: pct },
      { id: "flavour", label: "Flavour", choices: math.FLAVOURS.map((f) => f.name), def: 1 },
      { id: "hold", label: "Hold", toggle: true, on: "Hold" },
      { id: "lowcut", label: "Low Cut", min: 20, max: 2000, def: 120, log: true, fmt: fmtHz },
      { id: "highcut", label: "High Cut", min: 500, max: 20000, def: 7000, log: true, fmt: fmtHz },
      { id: "mode", label: "Mode", choices: math.MODES.map((m) => m.name), def: 0 },
      { id: "spread", label: "Spread", min: -100, max: 100, def: 50, bipolar: true, fmt: fmtSpread },
      { id: "width", label: "Width", min: 0, max: 200, def: 100, fmt: pct },
      { id: "moddepth", label: "Mod Depth", min: 0, max: 100, def: 0, fmt: pct },
      { id: "modrate", label: "Mod Rate", min: 0.05, max: 10, def: 0.6, log: true, fmt: fmtRate },
      { id: "duck", label: "Ducking", min: 0, max: 100, def: 0, fmt: pct },
      { id: "mix", label: "Mix", min: 0, max: 100, def: 28, fmt: pct },
      { id: "out", label: "Output", min: -24, max: 24, def: 0, bipolar: true, fmt: fmtDb },
    ],
    onChange: () => changed(),
    onState: (d) => fromHost(d),
  });
  const v = kit.v;
  const IDS = Object.keys(kit.specs);

  /**
   * A choice setting's index, rounded and held to its list.
   * @param {string} id
   * @param {number} count
   */
  function index(id, count) {
    return clamp(Math.round(finite(v[id]) ? v[id] : 0), 0, count - 1);
  }

  const on = (/** @type {string} */ id) => v[id] > 0.5;

  /** The tempo the repeats follow: the song's when one is in force, otherwise the Tempo setting. */
  function tempoInForce() {
    return songBpm > 1 ? songBpm : v.tempo;
  }

  /** The left side's delay time, ms: the note at the tempo in force, or the free time. */
  function delayMs() {
    return on("sync") ? (60000 / tempoInForce()) * math.NOTES[index("div", NOTES.length)].beats : v.time;
  }

  /** What the repeats are timed by, the note or free time, and whether the loop is frozen. */
  const timing = () => (on("hold") ? "Held · " : "") + (on("sync") ? NOTES[index("div", NOTES.length)] : "Free");

  // ---------------------------------------------------------------------------------------------
  // The plate: the kit's controls put into their bays, in signal order

  /** @type {Record<string, HTMLElement>} */
  const boxes = {};
  for (const box of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll(".vellControls [data-id]"))) {
    if (box.dataset.id) boxes[box.dataset.id] = box;
  }
  for (const bay of /** @type {NodeListOf<HTMLElement>} */ (document.querySelectorAll(".fullBay[data-controls]"))) {
    const body = document.createElement("div");
    body.className = "fullBody";
    /** @type {HTMLElement | null} a column of menus and switches */
    let stack = null;
    for (const id of (bay.dataset.controls || "").split(/\s+/)) {
      const box = boxes[id];
      const spec = kit.specs[id];
      if (!box || !spec) continue;
      if (spec.toggle) box.classList.add("toggle");
      if (spec.toggle || Array.isArray(spec.choices)) {
        if (!stack) {
          stack = document.createElement("div");
          stack.className = "fullStack";
          body.appendChild(stack);
        }
        stack.appendChild(box);
      } else {
        stack = null;
        body.appendChild(box);
      }
    }
    bay.appendChild(body);
  }
  // a menu alone in its column: its caption lines up with the knobs' captions
  for (const stack of document.querySelectorAll(".fullStack")) stack.classList.toggle("lone", stack.children.length === 1);

  /** Settings that do nothing in the present state rest, dimmed (they still answer). */
  function paintIdle() {
    const sync = on("sync");
    const held = on("hold");
    const idle = {
      time: sync,
      tempo: !sync || songBpm > 1,
      div: !sync,
      feedback: held,
      spread: index("mode", 3) !== DUAL,
      modrate: !(v.moddepth > 0),
    };
    for (const [id, rest] of Object.entries(idle)) if (boxes[id]) boxes[id].classList.toggle("idle", rest);
    if (boxes.tempo) {
      boxes.tempo.title =
        songBpm > 1 ? (kit.HOST ? "The host's tempo is in force" : "The drum loop's " + LOOP_BPM + " BPM is in force, as a host's tempo would be") : "";
    }
  }

  // the foot's summary of the present path, lettered as the chassis letters its own label there
  const summary = document.createElement("span");
  summary.className = "vellGet fullSummary";
  const foot = document.querySelector(".vellFoot");
  if (foot) foot.appendChild(summary);

  function paintSummary() {
    const parts = [math.FLAVOURS[index("flavour", 4)].name, math.MODES[index("mode", 3)].name];
    parts.push(on("sync") ? NOTES[index("div", NOTES.length)] : fmtMs(v.time));
    if (on("hold")) parts.push("Held");
    const text = parts.join(" · ");
    if (summary.textContent !== text) summary.textContent = text;
  }

  // ---------------------------------------------------------------------------------------------
  // Presets

  const presetMenu = /** @type {HTMLSelectElement | null} */ (document.getElementById("preset"));
  const modifiedOption = new Option("", "-1");

  /**
   * Whether a setting holds a preset's value; the plug-in's values are single-precision.
   * @param {number} x
   * @param {number} want
   */
  function same(x, want) {
    return Math.abs(x - want) <= 1e-4 * Math.max(1, Math.abs(want));
  }

  /** The index of the preset whose values all match the present settings, -1 when none does. */
  function matching() {
    for (let i = 0; i < PRESETS.length; i++) {
      const values = /** @type {Record<string, number>} */ (PRESETS[i].values);
      if (IDS.every((id) => !(id in values) || same(v[id], values[id]))) return i;
    }
    return -1;
  }

  function paintPresets() {
    if (!presetMenu) return;
    const i = matching();
    if (i >= 0) {
      chosen = i;
      if (modifiedOption.parentNode) modifiedOption.remove();
      presetMenu.classList.remove("modified");
      if (presetMenu.value !== String(i)) presetMenu.value = String(i);
    } else {
      modifiedOption.textContent = chosen >= 0 ? PRESETS[chosen].name + " · modified" : "Own settings";
      if (!modifiedOption.parentNode) presetMenu.insertBefore(modifiedOption, presetMenu.firstChild);
      presetMenu.classList.add("modified");
      presetMenu.value = "-1";
    }
  }

  /**
   * Chooses a preset: inside the plug-in as one program change (the state brings the values
   * back), in a browser by setting every value here.
   * @param {number} i
   */
  function choose(i) {
    if (!Number.isInteger(i) || i < 0 || i >= PRESETS.length) return;
    chosen = i;
    if (kit.HOST) {
      // the menu keeps showing the choice until the plug-in's values arrive and name it
      if (ZKHost.started) ZKHost.program(i);
      else paintPresets();
      return;
    }
    const values = /** @type {Record<string, number>} */ (PRESETS[i].values);
    for (const id of IDS) if (id in values) kit.set(id, values[id]);
    paintPresets();
  }

  if (presetMenu) {
    PRESETS.forEach((p, i) => presetMenu.appendChild(new Option(p.name, String(i))));
    presetMenu.addEventListener("change", () => {
      const i = Number(presetMenu.value);
      if (i >= 0) choose(i);
    });
  }

  /** @param {number} d */
  function stepPreset(d) {
    if (!PRESETS.length) return;
    const from = matching();
    const at = from >= 0 ? from : chosen >= 0 ? chosen : d > 0 ? -1 : 0;
    choose((at + d + PRESETS.length) % PRESETS.length);
  }
  const prev = document.getElementById("presetPrev");
  const next = document.getElementById("presetNext");
  if (prev) prev.addEventListener("click", () => stepPreset(-1));
  if (next) next.addEventListener("click", () => stepPreset(1));

  // ---------------------------------------------------------------------------------------------
  // Engine data and the plug-in's state

  /**
   * A state message from the plug-in: the host's tempo, then the engine's live data. The
   * standalone program has no song: its repeats follow the Tempo setting.
   * @param {unknown} data
   */
  function fromHost(data) {
    if (!data || typeof data !== "object") return;
    const d = /** @type {Record<string, unknown>} */ (data);
    const standalone = ZKHost.standalone === true;
    const bpm = finite(d.bpm) && /** @type {number} */ (d.bpm) > 1 ? /** @type {number} */ (d.bpm) : 0;
    const next = standalone ? 0 : bpm || songBpm;
    if (next !== songBpm) {
      songBpm = next;
      paintIdle();
    }
    song.bpm = tempoInForce();
    intake.fromState(d);
    // a new visible share scales the face without a window event: the scene is sized anew at once
    if (frames && scene.rescaled()) wake();
  }

  /** Something moved: the frame loop draws it at once, not at its slow rate. */
  function wake() {
    if (frames) frames.wake();
  }

  /** The delay's settings as they stand, in the web engine's names. */
  function state() {
    return {
      time: v.time,
      sync: on("sync"),
      tempo: tempoInForce(),
      div: math.NOTES[index("div", NOTES.length)].key,
      feedback: v.feedback,
      lowcut: v.lowcut,
      highcut: v.highcut,
      mode: math.MODES[index("mode", 3)].key,
      spread: v.spread,
      flavour: math.FLAVOURS[index("flavour", 4)].key,
      moddepth: v.moddepth,
      modrate: v.modrate,
      duck: v.duck,
      hold: on("hold"),
      width: v.width,
      mix: v.mix,
      out: v.out,
      bypass: on("bypass"),
    };
  }

  /** Sends the settings and the tempo to the preview engine, when there is one. */
  function push() {
    if (!preview || typeof preview.post !== "function") return;
    preview.post({ type: "state", state: state() });
    preview.post({ type: "host", bpm: tempoInForce() });
  }

  /** After every change of a value, made here or taken from the plug-in. */
  function changed() {
    song.bpm = tempoInForce();
    push();
    paintIdle();
    paintSummary();
    paintPresets();
    wake();
  }

  // ---------------------------------------------------------------------------------------------
  // The browser preview

  /** In a plain browser: the preview's controls in the footer, and its engine. */
  function wirePreview() {
    preview = DelayFace.preview({
      hosted: kit.HOST,
      status: "Preview · drum loop at " + LOOP_BPM + " BPM",
      onReady: (p) => {
        if (p && typeof p === "object") preview = p;
        push();
      },
      onMeter: take,
    });
    const source = /** @type {HTMLSelectElement | null} */ (document.getElementById("source"));
    if (!preview || !source) return;
    sourceMenu = source;
    // the drum loop is a song at 104 BPM: its tempo is in force as a host's would be
    songBpm = LOOP_BPM;
    source.addEventListener("change", () => {
      songBpm = source.value === "loop" ? LOOP_BPM : 0;
      changed();
    });
  }

  // ---------------------------------------------------------------------------------------------
  // The scene and the frame loop

  const scene = AqueductScene.create(
    /** @type {HTMLCanvasElement} */ (document.getElementById("scene")),
    {
      v,
      song,
      live,
      ripples,
      delayMs,
      note: timing,
      mode: () => math.MODES[index("mode", 3)].key,
      ratio: () => Math.pow(2, v.spread / 100),
      held: () => on("hold"),
    },
    { fmtMs, hosted: kit.HOST }
  );

  wirePreview();
  changed();
  scene.resize();
  frames = DelayFace.frames(kit, scene, live);

  return {
    kit,
    presets: PRESETS,
    matching,
    choose,
    song,
    live,
    ripples,
    take,
    fromHost,
    state,
    delayMs,
    scene,
    get source() {
      return sourceMenu;
    },
  };
})();
