/*
 * delay-face.js: the page global DelayFace, what every delay face of the line does the same
 * way: its readout formats, the intake of the engine's live data (levels, the delay time and
 * the onset follower that sets ripples off for the scene), and, in a plain browser, the
 * preview's controls in the footer wired to a preview engine that runs the delay's web engine.
 * Load it after orvale-audio.js, orvale-worklet.js and delay-dsp.js, and before the face.
 *
 * API
 *   DelayFace.fmtHz(hz)               below 1000 "500 Hz", below 10000 "7.00 kHz", else "20.0 kHz"
 *   DelayFace.fmtMs(ms)               below 1000 "288 ms", else "1.15 s"
 *   DelayFace.intake(quiet, born?)    → Intake; quiet(): true while no ripple may be born;
 *                                     born(): called after a ripple is born
 *     Intake.live                     { inPk, outPk, wet, tL, at }
 *     Intake.ripples                  [{ t0, amp, u?, a? }], oldest first, at most 24
 *     Intake.take(x)                  one set of engine data (the plug-in's meter record or a
 *                                     preview meter message)
 *     Intake.fromState(d)             the engine data of a plug-in state message, when it is live
 *   DelayFace.preview(options)        → the preview object (Orvale.preview's), or null where there
 *                                     is none (hosted, or no preview engine on the page)
 *     options: { hosted, status, onReady(preview), onMeter(message) }
 *   DelayFace.loop(step, hosted)      → Loop; starts the face's frame loop: step(now, dt) draws one
 *                                     frame (page clock in ms, seconds since the last frame, at most
 *                                     0.1) and returns true while more than the water moves
 *     Loop.wake()                     something moved: the next frame comes at the busy rate
 *   DelayFace.frames(kit, scene, live) → Loop; the loop above with a delay face's frame: the In
 *                                     and Out meters (ids mIn, mOut; 54 dB of travel, their level
 *                                     as text for screen readers), their fall (to 3 % in a
 *                                     second), the repeats' level fading once the engine is
 *                                     silent, and the scene's frame; inside the plug-in when the
 *                                     kit is hosted
 *
 * The frame loop runs while something moves beyond the water's tremble (a ripple, an arch's
 * light, a meter) at the display's rate in a browser and at thirty frames a second inside the
 * plug-in (whose data come thirty times a second, and whose web view pays for every frame far
 * more than the scene's drawing costs), at ten while only the water trembles, and not at all
 * while the page is hidden (the browser's tab or window, or the plug-in's editor window as the
 * editor reports it, ZKHost.shown): no frame is asked for and no timer waits then.
 */
var DelayFace = (function () {
  "use strict";

  /** @typedef {Record<string, unknown>} EngineData */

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

  /**
   * @typedef {object} Intake
   * @property {Live} live
   * @property {Ripple[]} ripples
   * @property {(x: EngineData) => void} take
   * @property {(d: Record<string, unknown>) => void} fromState
   */

  /**
   * @typedef {object} PreviewOptions
   * @property {boolean} hosted                    inside the plug-in: no preview
   * @property {string} status                     the footer's status until a sound plays
   * @property {(preview: any) => void} onReady    the engine exists: send it the settings
   * @property {(m: EngineData) => void} onMeter   every meter message of the engine
   */

  const MAX_RIPPLES = 24;
  const QUIET_MS = 100; // a frame while only the water trembles
  const BUSY_HOSTED_MS = 1000 / 30; // a frame while something moves, inside the plug-in
  const FRAME_SLACK_MS = 4; // the animation frame after a wait comes a little later still
  const MAX_STEP_S = 0.1; // the water does not jump after a pause
  const METER_DB = 54; // travel of the level meters
  const FALL_PER_S = 0.03; // meters fall to 3 % in a second
  const STALE_MS = 400; // engine data older than this: the repeats' level fades

  /**
   * @typedef {object} Loop
   * @property {() => void} wake
   */

  /** @param {unknown} x */
  function finite(x) {
    return typeof x === "number" && Number.isFinite(x);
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

  /**
   * @param {EngineData} x
   * @param {string} k
   */
  function num(x, k) {
    const n = x[k];
    return finite(n) ? /** @type {number} */ (n) : 0;
  }

  /**
   * @param {() => boolean} quiet
   * @param {() => void} [born]
   * @returns {Intake}
   */
  function intake(quiet, born) {
    /** @type {Live} */
    const live = { inPk: 0, outPk: 0, wet: 0, tL: 0, at: 0 };
    /** @type {Ripple[]} */
    const ripples = [];
    /** @type {{ floor: number, prev: number | null, lastOnset: number }} */
    const follower = { floor: 0, prev: null, lastOnset: 0 };

    /**
     * Meters, delay time and the onset follower that sets ripples off.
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
      if (pk > 0.025 && pk > 1.35 * before + 0.004 && t - follower.lastOnset > 90 && !quiet()) {
        follower.lastOnset = t;
        ripples.push({ t0: t, amp: Math.min(1, 1.4 * pk) });
        if (ripples.length > MAX_RIPPLES) ripples.shift();
        if (born) born();
      }
    }

    /** @param {Record<string, unknown>} d */
    function fromState(d) {
      const x = d.x;
      if (x && typeof x === "object" && !Array.isArray(x)) {
        const e = /** @type {EngineData} */ (x);
        if (e.type === "meter" && e.live === true) take(e);
      }
    }

    return { live, ripples, take, fromState };
  }

  /**
   * In a plain browser: Play, the sound menu and the status in the footer, and the preview engine.
   * @param {PreviewOptions} o
   * @returns {any}
   */
  function preview(o) {
    if (o.hosted || typeof Orvale === "undefined" || !Orvale || typeof Orvale.preview !== "function") return null;
    // the processor module is made from the source of three page functions: the web frame's
    // building blocks, the delay's maths, and the processor that registers itself with both
    const g = /** @type {Record<string, unknown>} */ (/** @type {unknown} */ (window));
    const base = g.orvaleWorkletBase;
    const maths = g.orvaleDelayMath;
    const proc = g.orvaleDelayWorklet;
    if (typeof base !== "function" || typeof maths !== "function" || typeof proc !== "function") return null;
    const foot = document.querySelector(".vellFoot");
    const status = document.getElementById("vellStatus");
    if (!foot || !status) return null;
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
    status.textContent = o.status;

    // one copy of the delay's web engine serves the page and the audio thread
    const code = "(" + String(proc) + ")((" + String(base) + ")(), (" + String(maths) + ")());";
    /** @type {any} */
    let made = null;
    try {
      made = Orvale.preview({
        code,
        name: "orvale-delay",
        els: { source, play, monitor, status, file },
        /** @param {any} p */
        onReady: (p) => o.onReady(p && typeof p === "object" ? p : made),
        /** @param {unknown} m */
        onMessage: (m) => {
          if (m && typeof m === "object" && /** @type {EngineData} */ (m).type === "meter") o.onMeter(/** @type {EngineData} */ (m));
        },
      });
    } catch (_) {
      made = null; // no preview: the face still works, silently
    }
    return made;
  }

  /**
   * @param {(now: number, dt: number) => boolean} step
   * @param {boolean} hosted
   * @returns {Loop}
   */
  function loop(step, hosted) {
    let frame = 0; // the animation frame asked for, 0 when none
    /** @type {ReturnType<typeof setTimeout> | 0} */
    let nap = 0; // the wait before the next frame, 0 when none
    let last = performance.now();

    function onScreen() {
      if (document.visibilityState === "hidden") return false;
      return !(hosted && typeof ZKHost !== "undefined" && ZKHost && ZKHost.shown === false);
    }

    /**
     * The next animation frame, or the first one after a wait: the quiet rate, or inside the
     * plug-in the busy rate counted from the last frame.
     * @param {boolean} slow
     */
    function schedule(slow) {
      if (frame || nap || !onScreen()) return;
      const wait = slow ? QUIET_MS : hosted ? BUSY_HOSTED_MS - (performance.now() - last) - FRAME_SLACK_MS : 0;
      if (wait > 0) {
        nap = setTimeout(() => {
          nap = 0;
          if (!frame && onScreen()) frame = requestAnimationFrame(run);
        }, wait);
      } else {
        frame = requestAnimationFrame(run);
      }
    }

    function run() {
      frame = 0;
      if (!onScreen()) return;
      const now = performance.now();
      const dt = Math.min(MAX_STEP_S, Math.max(0, (now - last) / 1000));
      last = now;
      schedule(!step(now, dt));
    }

    function wake() {
      if (nap) clearTimeout(nap);
      nap = 0;
      schedule(false);
    }

    /** Shown again: the loop resumes; hidden: it stops with nothing left waiting. */
    function visibility() {
      if (onScreen()) {
        wake();
        return;
      }
      if (frame) cancelAnimationFrame(frame);
      if (nap) clearTimeout(nap);
      frame = 0;
      nap = 0;
    }

    document.addEventListener("visibilitychange", visibility);
    window.addEventListener("zkshown", visibility);
    schedule(false);
    return { wake };
  }

  /** @param {number} v */
  function share(v) {
    const t = (20 * Math.log10(Math.max(v, 1e-6)) + METER_DB) / METER_DB;
    return t < 0 ? 0 : t > 1 ? 1 : t;
  }

  /**
   * A meter's level as a screen reader says it, in whole dB within the meter's travel.
   * @param {number} v
   */
  function level(v) {
    const db = Math.round(20 * Math.log10(Math.max(v, 1e-6)));
    return db <= -METER_DB ? "below −" + METER_DB + " dB" : (db < 0 ? "−" + -db : String(db)) + " dB";
  }

  /**
   * @param {{ HOST: boolean, meter: (el: Element | null, t: number, text?: string) => void }} kit
   * @param {{ hasSize: () => boolean, resize: () => void, rescaled: () => boolean,
   *           draw: (now: number, clock: number) => boolean }} scene
   * @param {Live} live
   * @returns {Loop}
   */
  function frames(kit, scene, live) {
    const meterIn = document.getElementById("mIn");
    const meterOut = document.getElementById("mOut");
    let clock = 0;

    /**
     * One frame: meters, their fall, the scene.
     * @param {number} now
     * @param {number} dt
     * @returns {boolean} whether more than the water moves
     */
    function step(now, dt) {
      clock += dt;
      if (!scene.hasSize()) {
        scene.resize();
        return true;
      }
      if (scene.rescaled()) scene.resize();
      if (now - live.at > STALE_MS) live.wet *= 0.8;
      const inShare = share(live.inPk);
      const outShare = share(live.outPk);
      kit.meter(meterIn, inShare, level(live.inPk));
      kit.meter(meterOut, outShare, level(live.outPk));
      const fall = Math.pow(FALL_PER_S, dt);
      live.inPk *= fall;
      live.outPk *= fall;
      // the repeats' peak is held by the intake as well: it falls like the meters, so that the
      // arches follow the repeats down while the engine keeps reporting
      live.wet *= fall;
      const moving = scene.draw(now, clock);
      return moving || inShare > 0 || outShare > 0;
    }

    return loop(step, kit.HOST);
  }

  return { fmtHz, fmtMs, intake, preview, loop, frames };
})();
