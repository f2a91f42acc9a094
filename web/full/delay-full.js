/*
 * delay-full.js: the page global DelayFull, Orvale Delay's face on the Vell chassis.
 *
 * The face lays the delay's seventeen settings (and the power button for Bypass) out by
 * stage on a plate of seven bays, offers the factory presets (OrvaleDelayPresets) in a
 * cartouche in the scene's sky, follows the song's tempo and the engine's live data,
 * turns hits in the input into ripples, drives the frame loop (meters with 54 dB of
 * travel, the aqueduct scene) and, in a plain browser, plays a preview sound through the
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
 *   DelayFull.scene                the face's AqueductScene
 */
var DelayFull = (function () {
  "use strict";

  /** @typedef {Record<string, unknown>} EngineData  the plug-in's meter record or the preview's meter message */

  /**
   * @typedef {object} Ripple
   * @property {number} t0   birth, page clock ms
   * @property {number} amp  strength 0 … 1
   * @property {number} [u]
   * @property {number} [a]
   */

  const math = orvaleDelayMath();
  const NOTES = math.NOTES.map((n) => n.name);
  const PRESETS = typeof OrvaleDelayPresets !== "undefined" && Array.isArray(OrvaleDelayPresets) ? OrvaleDelayPresets : [];
  const DESIGN_W = 900;
  const DESIGN_H = 660;
  const LOOP_BPM = 104; // the preview's drum loop
  const MAX_RIPPLES = 24;
  const METER_DB = 54;
  const FALL_PER_S = 0.03;
  const STALE_MS = 400;
  const DUAL = 2;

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
    if (ms < 10) return ms.toFixed(1) + " ms";
    if (ms < 1000) return Math.round(ms) + " ms";
    return (ms / 1000).toFixed(2) + " s";
  }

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
  const live = { inPk: 0, outPk: 0, wet: 0, tL: 0, at: 0 };
  /** @type {Ripple[]} */
  const ripples = [];
  const follower = { floor: 0, prev: /** @type {number | null} */ (null), lastOnset: 0 };
  /** the tempo of the song the host plays, 0 while none is known to be in force */
  let songBpm = 0;
  /** @type {any} */
  let preview = null;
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
      { id: "lowcut", label: "Low cut", min: 20, max: 2000, def: 120, log: true, fmt: fmtHz },
      { id: "highcut", label: "High cut", min: 500, max: 20000, def: 7000, log: true, fmt: fmtHz },
      { id: "mode", label: "Mode", choices: math.MODES.map((m) => m.name), def: 0 },
      { id: "spread", label: "Spread", min: -100, max: 100, def: 50, bipolar: true, fmt: fmtSpread },
      { id: "width", label: "Width", min: 0, max: 200, def: 100, fmt: pct },
      { id: "moddepth", label: "Mod depth", min: 0, max: 100, def: 0, fmt: pct },
      { id: "modrate", label: "Mod rate", min: 0.05, max: 10, def: 0.6, log: true, fmt: fmtRate },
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
      if (ZKHost.started) ZKHost.program(i);
    } else {
      const values = /** @type {Record<string, number>} */ (PRESETS[i].values);
      for (const id of IDS) if (id in values) kit.set(id, values[id]);
    }
    paintPresets();
  }

  if (presetMenu) {
    PRESETS.forEach((p, i) => presetMenu.appendChild(new Option(p.name, String(i))));
    presetMenu.addEventListener("change", () => {
      const i = Number(presetMenu.value);
      if (i >= 0) choose(i);
    });
    presetMenu.addEventListener("blur", paintPresets);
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
    // a frozen loop takes nothing new in, so no new repeats set off
    if (pk > 0.025 && pk > 1.35 * before + 0.004 && t - follower.lastOnset > 90 && !on("bypass") && !on("hold")) {
      follower.lastOnset = t;
      ripples.push({ t0: t, amp: Math.min(1, 1.4 * pk) });
      if (ripples.length > MAX_RIPPLES) ripples.shift();
    }
  }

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
    const x = d.x;
    if (x && typeof x === "object" && !Array.isArray(x)) {
      const e = /** @type {EngineData} */ (x);
      if (e.type === "meter" && e.live === true) take(e);
    }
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
    if (document.activeElement !== presetMenu) paintPresets();
  }

  // ---------------------------------------------------------------------------------------------
  // The browser preview

  /** In a plain browser: Play, the sound menu and the status in the footer, and the preview engine. */
  function wirePreview() {
    if (kit.HOST || typeof Orvale === "undefined" || !Orvale || typeof Orvale.preview !== "function") return;
    const g = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (window));
    const base = g.orvaleWorkletBase;
    const maths = g.orvaleDelayMath;
    const proc = g.orvaleDelayWorklet;
    if (typeof base !== "function" || typeof maths !== "function" || typeof proc !== "function") return;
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
    status.textContent = "Preview · drum loop at " + LOOP_BPM + " BPM";
    sourceMenu = source;
    // the drum loop is a song at 104 BPM: its tempo is in force as a host's would be
    const follow = () => {
      songBpm = source.value === "loop" ? LOOP_BPM : 0;
      changed();
    };
    source.addEventListener("change", follow);
    songBpm = LOOP_BPM;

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

  const meterIn = document.getElementById("mIn");
  const meterOut = document.getElementById("mOut");
  let last = performance.now();
  let clock = 0;

  /** @param {number} x */
  function share(x) {
    return clamp((20 * Math.log10(Math.max(x, 1e-6)) + METER_DB) / METER_DB, 0, 1);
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
    live.wet *= fall;
    scene.draw(now, clock);
    requestAnimationFrame(step);
  }

  wirePreview();
  changed();
  scene.resize();
  requestAnimationFrame(step);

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
    scene,
    get source() {
      return sourceMenu;
    },
  };
})();
