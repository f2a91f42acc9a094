/*
 * aqueduct-scene.js: the page global AqueductScene, the picture in a Vell face's scene box: a
 * two-tier stone aqueduct at dusk over a river that mirrors it. Every arch opening glows from
 * the water below with what the repeats there would be, every ripple travels under the arches
 * one arch per delay time, fainter by Feedback and darker by Tone, and the note with its delay
 * time and the tempo stand in the sky.
 *
 * The scene owns nothing of the face: at every frame it reads the values, levels and ripples
 * from the source it was given, and the face's frame loop decides when a frame is drawn. A frame
 * repaints only the parts of the canvas that change (the water always, an arch when its light
 * moves, the readouts when their text changes), so a face can keep the water trembling at a
 * slow rate for little while nothing else moves.
 *
 * API
 *   AqueductScene.create(canvas, source, options)  → Scene; sizes itself on the window's
 *                                                   "resize" and "zkwindow" events
 *     canvas    the scene's canvas (a missing one gives a scene that never has a size)
 *     source    SceneSource, read at every frame: { v, song, live, ripples, delayMs(), note(),
 *               mode()?, ratio()?, held()? }
 *     options   SceneOptions: { fmtMs, root?, hosted?, onFrame? }
 *   AqueductScene.geometry(W, H)                  the geometry for a scene of W × H design px
 *   Scene.resize()                                sizes the canvas to its box, geometry and still layer
 *   Scene.hasSize()                               false while the box is under 60 px either way
 *   Scene.rescaled()                              the chassis scale or pixel ratio moved since the last size
 *   Scene.draw(now, clock)                        one frame (page clock in ms, the face's running clock
 *                                                 in s), repainting only what changed; true while more
 *                                                 than the water moves (a ripple lives, a light changes)
 *   Scene.lightAt(p)                              the light's colour after p passes at the present Tone
 *   Scene.glow                                    the last frame's glow of each great arch
 *   Scene.geo, Scene.size                         the geometry in use and { W, H, dpr }
 */
var AqueductScene = (function () {
  "use strict";

  /**
   * What the scene reads from its face at every frame.
   * @typedef {object} SceneSource
   * @property {Record<string, number>} v   the face's values: feedback (%), highcut (Hz), mix (%),
   *                                        bypass (bypassed above 0.5)
   * @property {{ bpm: number }} song       the tempo
   * @property {{ tL: number, wet: number }} live  the engine's present delay time (ms, 0 when it
   *                                        reports none) and the repeats' peak (linear)
   * @property {Ripple[]} ripples           oldest first; the scene sets u and a and removes spent ones
   * @property {() => number} delayMs       the note's delay time at the song's tempo, ms
   * @property {() => string} note          the note's name
   * @property {() => string} [mode]        the stereo mode, "stereo" (the default), "pingpong" or
   *                                        "dual": ping-pong repeats alternate between the far lane
   *                                        of the water (left) and the near one (right); in dual the
   *                                        right side's ripple runs in the near lane at its own time
   * @property {() => number} [ratio]       dual: the right side's time over the left's (default 1)
   * @property {() => boolean} [held]       the loop is frozen: the ripples stand where they are,
   *                                        and travel on from there once it is let go
   */

  /**
   * @typedef {object} SceneOptions
   * @property {(ms: number) => string} fmtMs  the face's time format
   * @property {Element | null} [root]         the chassis root, whose zoom is the chassis scale
   *                                           (default: the element with id "app")
   * @property {boolean} [hosted]              inside the plug-in: the tempo readout does not say "preview"
   * @property {() => void} [onFrame]          called at the end of every frame drawn
   */

  /**
   * @typedef {object} Ripple
   * @property {number} t0   birth, page clock ms
   * @property {number} amp  strength 0 … 1
   * @property {number} [u]  delay times travelled (set by the scene every frame)
   * @property {number} [a]  present strength (set by the scene every frame)
   * @property {number} [uR] dual: the right side's delay times travelled (set by the scene)
   * @property {number} [aR] dual: the right side's present strength (set by the scene)
   */

  /**
   * @typedef {object} Scene
   * @property {() => void} resize
   * @property {() => boolean} hasSize
   * @property {() => boolean} rescaled
   * @property {(now: number, clock: number) => boolean} draw
   * @property {(p: number) => Rgb} lightAt
   * @property {(W: number, H: number) => Geometry} geometry
   * @property {number[]} glow
   * @property {Geometry | null} geo
   * @property {{ W: number, H: number, dpr: number }} size
   */

  /**
   * Scene geometry in design pixels.
   * @typedef {object} Geometry
   * @property {number} waterY
   * @property {number} xa
   * @property {number} xb
   * @property {number} N
   * @property {number} s
   * @property {number} pw
   * @property {number} r
   * @property {number} yS
   * @property {number} yC
   * @property {number} yT1
   * @property {number} s2
   * @property {number} pw2
   * @property {number} r2
   * @property {number} yS2
   * @property {number} yC2
   * @property {number} yT2
   * @property {number} yTop
   */

  /** @typedef {[number, number, number]} Rgb */

  const BRIGHT = /** @type {Rgb} */ ([190, 236, 240]);
  const DARK = /** @type {Rgb} */ ([58, 92, 104]);
  const DEEP = /** @type {Rgb} */ ([34, 52, 66]);
  const MAX_DPR = 2.5; // canvas pixels per design pixel, at most
  const MIN_BOX = 60; // a box smaller than this either way is not drawn
  const SCENE_BOX = "#060705"; // the scene box's background, behind the canvas
  const READOUT_Y = 16; // top of the readouts in the sky
  // the band the readouts' letters lie in (10 px type from READOUT_Y), repainted when they change
  const READOUT_TOP = 12;
  const READOUT_BOTTOM = 32;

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

  /**
   * @param {number} W
   * @param {number} H
   * @returns {Geometry}
   */
  function geometry(W, H) {
    const waterY = Math.round(0.72 * H);
    const xa = 58;
    const xb = W - 58;
    const N = 7;
    const s = (xb - xa) / N;
    const pw = Math.round(0.2 * s);
    const r = (s - pw) / 2;
    const yS = waterY - 46;
    const yC = yS - r;
    const yT1 = Math.round(yC - 12);
    const s2 = s / 2;
    const pw2 = Math.round(0.26 * s2);
    const r2 = (s2 - pw2) / 2;
    const yS2 = yT1 - 9;
    const yC2 = yS2 - r2;
    const yT2 = Math.round(yC2 - 9);
    const yTop = yT2 - 8;
    return { waterY, xa, xb, N, s, pw, r, yS, yC, yT1, s2, pw2, r2, yS2, yC2, yT2, yTop };
  }

  /**
   * Adds the outline of an opening to the current path.
   * @param {CanvasRenderingContext2D} c
   * @param {number} cx
   * @param {number} r
   * @param {number} yS
   * @param {number} yBot
   */
  function opening(c, cx, r, yS, yBot) {
    c.moveTo(cx - r, yBot);
    c.lineTo(cx - r, yS);
    c.arc(cx, yS, r, Math.PI, 2 * Math.PI);
    c.lineTo(cx + r, yBot);
    c.closePath();
  }

  /**
   * @param {Rgb} c
   * @param {number} a
   */
  function rgba(c, a) {
    return "rgba(" + c[0] + "," + c[1] + "," + c[2] + "," + a.toFixed(3) + ")";
  }

  /**
   * @param {Rgb} a
   * @param {Rgb} b
   * @param {number} t
   * @returns {Rgb}
   */
  function mix(a, b, t) {
    return [
      Math.round(a[0] + (b[0] - a[0]) * t),
      Math.round(a[1] + (b[1] - a[1]) * t),
      Math.round(a[2] + (b[2] - a[2]) * t),
    ];
  }

  /**
   * @param {HTMLCanvasElement | null} canvas
   * @param {SceneSource} source
   * @param {SceneOptions} opts
   * @returns {Scene}
   */
  function create(canvas, source, opts) {
    if (!(canvas instanceof HTMLCanvasElement)) canvas = null;
    const ctx = canvas ? canvas.getContext("2d") : null;
    const root = opts.root instanceof Element ? opts.root : opts.root === null ? null : document.getElementById("app");
    const fmtMs = typeof opts.fmtMs === "function" ? opts.fmtMs : (/** @type {number} */ ms) => Math.round(ms) + " ms";
    const onFrame = typeof opts.onFrame === "function" ? opts.onFrame : null;
    const live = source.live;
    const ripples = source.ripples;
    /**
     * A value of the face, or its fallback when it is not a finite number.
     * @param {string} id
     * @param {number} otherwise
     */
    const val = (id, otherwise) => (finite(source.v[id]) ? source.v[id] : otherwise);
    /** @type {HTMLCanvasElement | null} */
    let stone = null;
    /** @type {number[]} the last frame's glow of each great arch, 0 … 1.2 */
    const glow = [];
    const size = { W: 0, H: 0, dpr: 1 };
    /** the chassis scale and device pixel ratio the canvas was last sized for */
    const sizedFor = { z: 0, ratio: 0 };

    /** @type {Geometry | null} */
    let geo = null;
    /** page clock at which the loop was frozen, null while it runs */
    let frozenAt = /** @type {number | null} */ (null);

    function pixelRatio() {
      return finite(window.devicePixelRatio) && window.devicePixelRatio > 0 ? window.devicePixelRatio : 1;
    }

    /** The zoom of the chassis root (inside the plug-in the host bridge answers with its own scale). */
    function chassisScale() {
      if (!root) return 1;
      const z = parseFloat(String(window.getComputedStyle(root).zoom));
      return Number.isFinite(z) && z > 0 ? z : 1;
    }

    /**
     * The light's colour after p trips round the loop at the present Tone.
     * @param {number} p
     * @returns {Rgb}
     */
    function lightAt(p) {
      const toneN = clamp(Math.log(val("highcut", 20000) / 500) / Math.log(40), 0, 1);
      const dark = clamp((1 - toneN) * (0.35 + 0.22 * p), 0, 1);
      return dark < 0.5 ? mix(BRIGHT, DARK, 2 * dark) : mix(DARK, DEEP, 2 * (dark - 0.5));
    }

    /** Sky, ridge, stone, arch rings, cornices and banks: everything that does not move. */
    function buildStill() {
      if (!canvas || !geo) return;
      const g = geo;
      const { W, dpr } = size;
      stone = stone || document.createElement("canvas");
      stone.width = canvas.width;
      stone.height = canvas.height;
      const c = /** @type {CanvasRenderingContext2D} */ (stone.getContext("2d"));
      c.setTransform(dpr, 0, 0, dpr, 0, 0);
      // The layer is opaque, on the scene box's own colour: at a fractional pixel ratio the sky and
      // the river each cover part of the pixel row the water line cuts, and a frame copies the
      // layer over the last one, so that row must not let the last frame show through.
      c.fillStyle = SCENE_BOX;
      c.fillRect(0, 0, W, size.H);

      // 1. sky: deep indigo above, a low ochre glow along the horizon
      const sky = c.createLinearGradient(0, 0, 0, g.waterY);
      sky.addColorStop(0, "#0d0f1a");
      sky.addColorStop(0.55, "#262234");
      sky.addColorStop(0.86, "#5a4334");
      sky.addColorStop(1, "#7a573b");
      c.fillStyle = sky;
      c.fillRect(0, 0, W, g.waterY);

      // 2. the far ridge, seen through the arches
      c.beginPath();
      c.moveTo(0, g.waterY);
      for (let x = 0; ; x += 10) {
        const xx = Math.min(x, W);
        c.lineTo(xx, g.waterY - 20 - 9 * Math.sin(xx / 150 + 0.6) - 5 * Math.sin(xx / 53 + 2.1));
        if (xx >= W) break;
      }
      c.lineTo(W, g.waterY);
      c.closePath();
      const ridge = c.createLinearGradient(0, g.waterY - 80, 0, g.waterY);
      ridge.addColorStop(0, "rgba(70,58,62,.55)");
      ridge.addColorStop(1, "rgba(40,34,38,.75)");
      c.fillStyle = ridge;
      c.fill();

      // 3. the stone, cut by its arches (even-odd keeps the openings open)
      c.save();
      c.beginPath();
      c.rect(g.xa, g.yT1, g.xb - g.xa, g.waterY + 1 - g.yT1);
      c.rect(g.xa, g.yT2, g.xb - g.xa, g.yT1 - g.yT2);
      c.rect(g.xa - 4, g.yTop, g.xb - g.xa + 8, g.yT2 - g.yTop);
      for (let k = 0; k < g.N; k++) opening(c, g.xa + g.s * (k + 0.5), g.r, g.yS, g.waterY + 1);
      for (let k = 0; k < 2 * g.N; k++) opening(c, g.xa + g.s2 * (k + 0.5), g.r2, g.yS2, g.yT1);
      c.clip("evenodd");
      const body = c.createLinearGradient(0, g.yTop, 0, g.waterY);
      body.addColorStop(0, "#8d7a5e");
      body.addColorStop(0.35, "#6e5c45");
      body.addColorStop(1, "#3a3026");
      c.fillStyle = body;
      c.fillRect(g.xa - 6, g.yTop, g.xb - g.xa + 12, g.waterY + 2 - g.yTop);
      // courses of masonry with staggered joints
      c.strokeStyle = "rgba(20,14,8,.32)";
      c.lineWidth = 1;
      const courses = new Path2D();
      const joints = new Path2D();
      for (let row = 0; ; row++) {
        const y = g.yTop + 8 + 9 * row;
        if (y >= g.waterY) break;
        courses.moveTo(g.xa - 6, y + 0.5);
        courses.lineTo(g.xb + 6, y + 0.5);
        for (let x = g.xa + (row % 2 ? 9 : 0); x < g.xb; x += 18) {
          joints.moveTo(x + 0.5, y + 0.5);
          joints.lineTo(x + 0.5, y + 9.5);
        }
      }
      c.stroke(courses);
      c.globalAlpha = 0.45;
      c.stroke(joints);
      c.globalAlpha = 1;
      // weathering towards the water
      const wear = c.createLinearGradient(0, g.waterY - 40, 0, g.waterY);
      wear.addColorStop(0, "rgba(10,8,6,0)");
      wear.addColorStop(1, "rgba(10,8,6,.55)");
      c.fillStyle = wear;
      c.fillRect(g.xa - 6, g.waterY - 40, g.xb - g.xa + 12, 42);
      c.restore();

      // 4. arch rings (voussoirs)
      /**
       * @param {number} cx
       * @param {number} r
       * @param {number} yS
       * @param {number} ring
       * @param {number} n
       */
      const voussoirs = (cx, r, yS, ring, n) => {
        c.beginPath();
        c.arc(cx, yS, r + ring, Math.PI, 2 * Math.PI);
        c.arc(cx, yS, r, 2 * Math.PI, Math.PI, true);
        c.closePath();
        c.fillStyle = "rgba(176,152,116,.20)";
        c.fill();
        c.beginPath();
        for (let i = 1; i < n; i++) {
          const a = Math.PI + (Math.PI * i) / n;
          c.moveTo(cx + r * Math.cos(a), yS + r * Math.sin(a));
          c.lineTo(cx + (r + ring) * Math.cos(a), yS + (r + ring) * Math.sin(a));
        }
        c.strokeStyle = "rgba(20,14,8,.45)";
        c.lineWidth = 1;
        c.stroke();
      };
      for (let k = 0; k < g.N; k++) voussoirs(g.xa + g.s * (k + 0.5), g.r, g.yS, 7, 13);
      for (let k = 0; k < 2 * g.N; k++) voussoirs(g.xa + g.s2 * (k + 0.5), g.r2, g.yS2, 4, 7);

      // 5. cornices under each tier's top and at the channel's lip
      for (const y of [g.yT1 - 3, g.yT2 - 3, g.yTop]) {
        c.fillStyle = "rgba(214,190,150,.30)";
        c.fillRect(g.xa - 4, y, g.xb - g.xa + 8, 3);
        c.fillStyle = "rgba(0,0,0,.35)";
        c.fillRect(g.xa - 4, y + 3, g.xb - g.xa + 8, 1);
      }

      // 6. the near banks: rock abutments that hold the aqueduct
      const face = g.xa + 12;
      for (const [x0, d] of [
        [0, 1],
        [W, -1],
      ]) {
        c.beginPath();
        c.moveTo(x0, g.waterY + 2);
        c.lineTo(x0, g.yTop - 40);
        c.bezierCurveTo(x0 + d * 0.5 * face, g.yTop - 38, x0 + d * (face - 6), g.yTop - 22, x0 + d * face, g.yTop - 8);
        c.bezierCurveTo(x0 + d * (face - 3), g.yT2, x0 + d * (face + 2), g.yT1 + 20, x0 + d * (face - 1), g.yS + 10);
        c.bezierCurveTo(
          x0 + d * (face - 3),
          g.waterY - 26,
          x0 + d * (face + 6),
          g.waterY - 8,
          x0 + d * (face + 14),
          g.waterY + 2
        );
        c.closePath();
        const rock = c.createLinearGradient(0, g.yTop, 0, g.waterY);
        rock.addColorStop(0, "#24201b");
        rock.addColorStop(1, "#14120f");
        c.fillStyle = rock;
        c.fill();
        c.strokeStyle = "rgba(240,216,164,.07)";
        c.lineWidth = 1;
        c.stroke();
      }

      // 7. the river: it does not move either, and nothing a frame draws before the reflection
      // reaches below the water line, so it is painted here once instead of in every frame
      const river = c.createLinearGradient(0, g.waterY, 0, size.H);
      river.addColorStop(0, "#16222a");
      river.addColorStop(1, "#070b0e");
      c.fillStyle = river;
      c.fillRect(0, g.waterY, W, size.H - g.waterY);
    }

    /**
     * The light inside an opening: from the water line up to the crown.
     * @param {CanvasRenderingContext2D} c
     * @param {Rgb} col
     * @param {number} A  the arch's glow
     */
    function openingGradient(c, col, A) {
      const g = /** @type {Geometry} */ (geo);
      const lg = c.createLinearGradient(0, g.waterY, 0, g.yS - g.r);
      lg.addColorStop(0, rgba(col, Math.min(1, 0.95 * A)));
      lg.addColorStop(0.5, rgba(col, 0.32 * A));
      lg.addColorStop(1, rgba(col, 0.08 * A));
      return lg;
    }

    /**
     * Each opening's light at strength 1, painted once per size and colour into a small canvas
     * that lies on the scene's pixel grid; a frame only copies it, faded by the arch's glow.
     * A gradient fill of the same pixels costs several times more in a software renderer.
     * @type {{ img: HTMLCanvasElement, x: number, y: number, key: string }[]}
     */
    const lights = [];

    /**
     * @param {number} k
     * @param {Rgb} col
     */
    function openingLight(k, col) {
      const g = /** @type {Geometry} */ (geo);
      const dpr = size.dpr;
      const key = col.join(",") + "@" + size.W + "x" + size.H + "x" + dpr;
      let sp = lights[k];
      if (sp && sp.key === key) return sp;
      const cx = g.xa + g.s * (k + 0.5);
      const x = Math.floor((cx - g.r) * dpr) - 1;
      const y = Math.floor((g.yS - g.r) * dpr) - 1;
      const img = sp ? sp.img : document.createElement("canvas");
      img.width = Math.ceil((cx + g.r) * dpr) + 1 - x;
      img.height = Math.ceil(g.waterY * dpr) + 1 - y;
      const c = /** @type {CanvasRenderingContext2D} */ (img.getContext("2d"));
      c.setTransform(dpr, 0, 0, dpr, -x, -y);
      c.fillStyle = openingGradient(c, col, 1);
      c.beginPath();
      opening(c, cx, g.r, g.yS, g.waterY);
      c.fill();
      sp = { img, x, y, key };
      lights[k] = sp;
      return sp;
    }

    /** Sizes the canvas to its box, then makes the geometry and the still layer. */
    function resize() {
      if (!canvas) return;
      const z = chassisScale();
      const w = canvas.clientWidth;
      const h = canvas.clientHeight;
      if (!(w >= MIN_BOX && h >= MIN_BOX)) {
        size.W = 0;
        return;
      }
      const ratio = pixelRatio();
      sizedFor.z = z;
      sizedFor.ratio = ratio;
      size.dpr = Math.min(MAX_DPR, ratio * z);
      size.W = w;
      size.H = h;
      const pw = Math.round(w * size.dpr);
      const ph = Math.round(h * size.dpr);
      if (canvas.width !== pw) canvas.width = pw;
      if (canvas.height !== ph) canvas.height = ph;
      geo = geometry(w, h);
      buildStill();
      shown.valid = false; // the next frame paints the whole canvas
    }

    /**
     * What the canvas shows now, so that a frame repaints only what has changed: the water at
     * every frame (it trembles with the clock), an arch's opening when its glow or colour has
     * moved, the readouts when their text has changed. valid is false until a frame has been
     * drawn at the present size.
     */
    const shown = {
      valid: false,
      now: NaN,
      clock: NaN,
      left: "",
      right: "",
      /** @type {number[]} */ A: [],
      /** @type {string[]} */ col: [],
    };
    // An arch's glow that has moved by less than this is left as it is on the canvas: its light
    // changes by a quarter of a colour level at most.
    const GLOW_STEP = 0.001;
    const GLOW_MIN = 0.004; // a weaker glow is not drawn

    /**
     * The canvas-pixel box an arch's light and intrados lie in (the opening's light image).
     * @param {number} k
     * @returns {[number, number, number, number]} x, y, width, height
     */
    function archBox(k) {
      const g = /** @type {Geometry} */ (geo);
      const dpr = size.dpr;
      const cx = g.xa + g.s * (k + 0.5);
      const x = Math.floor((cx - g.r) * dpr) - 1;
      const y = Math.floor((g.yS - g.r) * dpr) - 1;
      return [x, y, Math.ceil((cx + g.r) * dpr) + 1 - x, Math.ceil(g.waterY * dpr) + 1 - y];
    }

    /**
     * One frame: what changed since the last frame is repainted, the rest of the canvas is left
     * as it is. Every repainted pixel gets exactly what a whole frame would give it: the parts
     * that change are clipped to whole canvas pixels, the still layer is copied into them and
     * everything of the frame is drawn there in its order.
     * @param {number} now    page clock, ms
     * @param {number} clock  the face's running clock, s
     * @returns {boolean} whether more than the water moved: a ripple lives or an arch's light changed
     */
    function draw(now, clock) {
      if (!canvas || !ctx || !stone || !geo || size.W === 0) return false;
      const g = geo;
      const dpr = size.dpr;

      // 2. amounts
      const fb = clamp(val("feedback", 0) / 100, 0, 1);
      const on = val("bypass", 0) > 0.5 ? 0.25 : 1;
      const wetGain = (0.45 + 0.55 * (val("mix", 0) / 100)) * on;
      const noteMs = source.delayMs();
      const T = Math.max(20, finite(live.tL) && live.tL > 0 ? live.tL : finite(noteMs) ? noteMs : 0);
      const wetLvl = clamp((20 * Math.log10(Math.max(finite(live.wet) ? live.wet : 0, 1e-6)) + 48) / 48, 0, 1);

      // 3. glow of each great arch
      glow.length = g.N;
      for (let k = 0; k < g.N; k++) glow[k] = Math.pow(fb, k) * (0.12 + 0.55 * wetLvl) * wetGain;

      // 4. ripples: how far they have come, how strong they still are. A frozen loop holds
      // them where they stand; let go, they travel on from there.
      const held = typeof source.held === "function" && source.held() === true;
      if (held && frozenAt === null) frozenAt = now;
      else if (!held && frozenAt !== null) {
        for (const rp of ripples) rp.t0 += now - frozenAt;
        frozenAt = null;
      }
      const at = frozenAt === null ? now : frozenAt;
      const mode = typeof source.mode === "function" ? source.mode() : "stereo";
      const wantRatio = typeof source.ratio === "function" ? source.ratio() : 1;
      // dual: the right side's ripple, in the near lane, travels by its own time
      const ratio = mode === "dual" && finite(wantRatio) && wantRatio > 0 ? wantRatio : 0;
      for (let i = ripples.length - 1; i >= 0; i--) {
        const rp = ripples[i];
        const u = (at - rp.t0) / T;
        const a = rp.amp * Math.pow(fb, Math.max(0, u - 1)) * wetGain;
        const uR = ratio ? u / ratio : 0;
        const aR = ratio ? rp.amp * Math.pow(fb, Math.max(0, uR - 1)) * wetGain : 0;
        const alive = u <= g.N + 1 && a >= 0.01;
        const aliveR = ratio > 0 && uR <= g.N + 1 && aR >= 0.01;
        if (!alive && !aliveR) {
          // spent (or not a number: a ripple the face made from bad data)
          ripples.splice(i, 1);
          continue;
        }
        const aL = alive ? a : 0;
        const aRight = aliveR ? aR : 0;
        rp.u = u;
        rp.a = aL;
        if (ratio) {
          rp.uR = uR;
          rp.aR = aRight;
        }
        const share = ratio ? 0.6 : 1;
        for (let k = 0; k < g.N; k++) {
          glow[k] += 1.2 * share * aL * Math.exp(-5 * (u - 1 - k) * (u - 1 - k));
          if (ratio) glow[k] += 1.2 * share * aRight * Math.exp(-5 * (uR - 1 - k) * (uR - 1 - k));
        }
      }

      // the arches' light and colour, and what this frame must repaint
      /** @type {Rgb[]} */
      const cols = [];
      /** @type {[number, number, number, number][]} */
      const dirty = [];
      let archMoved = false;
      for (let k = 0; k < g.N; k++) {
        const A = clamp(glow[k], 0, 1.2);
        glow[k] = A;
        const col = lightAt(k + 1);
        cols.push(col);
        const key = col.join(",");
        const was = shown.A[k];
        const moved =
          !shown.valid ||
          shown.col[k] !== key ||
          (A >= GLOW_MIN) !== (was >= GLOW_MIN) ||
          (A >= GLOW_MIN && !(Math.abs(A - was) <= GLOW_STEP));
        if (!moved) continue;
        archMoved = true;
        shown.A[k] = A;
        shown.col[k] = key;
        dirty.push(archBox(k));
      }
      const left = source.note() + "  ·  " + fmtMs(T);
      const right =
        Math.round((finite(source.song.bpm) ? source.song.bpm : 0) * 10) / 10 + " BPM" + (opts.hosted ? "" : " · preview");
      const cw = canvas.width;
      const ch = canvas.height;
      if (!shown.valid) {
        dirty.length = 0;
        dirty.push([0, 0, cw, ch]);
      } else {
        if (left !== shown.left || right !== shown.right) {
          const top = Math.floor(READOUT_TOP * dpr);
          dirty.push([0, top, cw, Math.ceil(READOUT_BOTTOM * dpr) - top]);
        }
        if (now !== shown.now || clock !== shown.clock || archMoved || ripples.length > 0) {
          const top = Math.floor(g.waterY * dpr);
          dirty.push([0, top, cw, ch - top]);
        }
      }
      shown.valid = true;
      shown.now = now;
      shown.clock = clock;
      shown.left = left;
      shown.right = right;
      if (dirty.length > 0) paint({ at, clock, mode, ratio }, dirty, cols, left, right);
      // 12. the face's own labels that follow the frame
      if (onFrame) onFrame();
      return archMoved || ripples.length > 0;
    }

    /**
     * Paints the frame inside the given canvas-pixel boxes.
     * @param {{ at: number, clock: number, mode: string, ratio: number }} f  the ripples' page
     *        clock (held while the loop is frozen), the running clock, the stereo mode and, in dual,
     *        the right side's time ratio (0 otherwise)
     * @param {[number, number, number, number][]} boxes
     * @param {Rgb[]} cols  each great arch's light colour
     * @param {string} left   the readouts
     * @param {string} right
     */
    function paint(f, boxes, cols, left, right) {
      const { at, clock, mode, ratio } = f;
      const g = /** @type {Geometry} */ (geo);
      const c = /** @type {CanvasRenderingContext2D} */ (ctx);
      const st = /** @type {HTMLCanvasElement} */ (stone);
      const { W, H, dpr } = size;
      c.save();
      c.setTransform(1, 0, 0, 1, 0, 0);
      c.globalCompositeOperation = "source-over";
      c.globalAlpha = 1;
      // one rectangle round all the parts: a clip of several costs more than the pixels it
      // spares in a software renderer (WebKit's cairo canvas in particular)
      let x0 = Infinity;
      let y0 = Infinity;
      let x1 = -Infinity;
      let y1 = -Infinity;
      for (const b of boxes) {
        x0 = Math.min(x0, b[0]);
        y0 = Math.min(y0, b[1]);
        x1 = Math.max(x1, b[0] + b[2]);
        y1 = Math.max(y1, b[1] + b[3]);
      }
      c.beginPath();
      c.rect(x0, y0, x1 - x0, y1 - y0);
      c.clip();

      // 1. the still layer, with the river already in it
      c.drawImage(st, 0, 0);
      c.setTransform(dpr, 0, 0, dpr, 0, 0);

      // 5. the openings, lit from the water below
      for (let k = 0; k < g.N; k++) {
        const A = glow[k];
        if (A < GLOW_MIN) continue;
        const cx = g.xa + g.s * (k + 0.5);
        const col = cols[k];
        c.globalCompositeOperation = "screen";
        if (A <= 1 / 0.95) {
          // the stops all scale with A: the light at full strength, faded by A
          const sp = openingLight(k, col);
          c.setTransform(1, 0, 0, 1, 0, 0);
          c.globalAlpha = A;
          c.drawImage(sp.img, sp.x, sp.y);
          c.globalAlpha = 1;
          c.setTransform(dpr, 0, 0, dpr, 0, 0);
        } else {
          c.fillStyle = openingGradient(c, col, A);
          c.beginPath();
          opening(c, cx, g.r, g.yS, g.waterY);
          c.fill();
        }
        c.globalCompositeOperation = "source-over";
        c.beginPath();
        c.arc(cx, g.yS, g.r - 0.5, Math.PI, 2 * Math.PI);
        c.strokeStyle = rgba(col, 0.5 * Math.min(1, A));
        c.lineWidth = 1;
        c.stroke();
      }

      // 6. the river is part of the still layer

      // 7. the reflection, strip by strip, trembling and stirred by the ripples
      const rows = H - g.waterY;
      const sw = st.width;
      const sh = 2 * dpr;
      for (let y = 0; y < rows; y += 2) {
        const src = g.waterY - 1 - y;
        if (src < 0) break;
        let off = Math.sin(1.3 * clock + 0.35 * y) * (0.6 + 0.03 * y);
        for (const rp of ripples) off += Math.sin(0.9 * y - (at - rp.t0) / 90) * 3 * Math.max(rp.a || 0, rp.aR || 0) * Math.exp(-y / 30);
        c.globalAlpha = 0.34 * (1 - y / rows);
        c.drawImage(st, 0, src * dpr, sw, sh, off, g.waterY + y, W, 2);
      }
      c.globalAlpha = 1;

      // 8. the light of each arch as a flat pool on the water
      c.save();
      c.beginPath();
      c.rect(0, g.waterY, W, H - g.waterY);
      c.clip();
      c.globalCompositeOperation = "screen";
      for (let k = 0; k < g.N; k++) {
        const A = glow[k];
        if (A < GLOW_MIN) continue;
        const cx = g.xa + g.s * (k + 0.5);
        c.save();
        c.translate(cx, g.waterY);
        c.scale(1, 0.32);
        const rg = c.createRadialGradient(0, 0, 2, 0, 0, 1.1 * g.r);
        rg.addColorStop(0, rgba(cols[k], Math.min(0.9, 0.7 * A)));
        rg.addColorStop(1, rgba(cols[k], 0));
        c.fillStyle = rg;
        c.fillRect(-1.2 * g.r, -1.2 * g.r, 2.4 * g.r, 2.4 * g.r);
        c.restore();
      }
      c.restore();

      // 9. the rings where each ripple is
      c.save();
      c.beginPath();
      c.rect(0, g.waterY + 1, W, H - g.waterY - 1);
      c.clip();
      c.lineWidth = 1.4;
      // the near lane, for the right side when the sides go their own ways: lower and larger
      const nearY = 0.34 * (H - g.waterY);
      /**
       * @param {number} u      delay times travelled
       * @param {number} a      strength
       * @param {boolean} near  in the near lane
       */
      const rings = (u, a, near) => {
        const x = g.xa + g.s * (u - 0.5);
        const inside = clamp((u - 0.75) / 0.35, 0, 1) * clamp((W - 60 - x) / 40, 0, 1);
        if (!(inside > 0)) return;
        const col = lightAt(Math.max(1, u));
        const frac = u - Math.floor(u);
        const y0 = g.waterY + 9 + (near ? nearY : 0);
        const grow = near ? 1.2 : 1;
        for (let j = 0; j < 3; j++) {
          const alpha = Math.min(0.95, a * (1.1 - 0.3 * j) * inside);
          if (alpha <= 0.01) continue;
          const rx = (16 + 13 * j + 10 * frac) * grow;
          c.beginPath();
          c.ellipse(x, y0 + 2 * j * grow, rx, rx / 5, 0, 0, 2 * Math.PI);
          c.strokeStyle = rgba(col, alpha);
          c.stroke();
        }
      };
      for (const rp of ripples) {
        const u = rp.u || 0;
        // ping-pong: the first repeat on the left, the next on the right, and so on
        rings(u, rp.a || 0, mode === "pingpong" && Math.max(1, Math.floor(u)) % 2 === 0);
        if (ratio) rings(rp.uR || 0, rp.aR || 0, true);
      }
      c.restore();

      // 10. the surface line
      c.fillStyle = "rgba(190,226,232,.10)";
      c.fillRect(0, g.waterY, W, 1);

      // 11. the readouts in the sky
      c.font = "500 10px Montserrat, -apple-system, sans-serif";
      c.textBaseline = "top";
      c.textAlign = "left";
      c.fillStyle = "rgba(239,231,214,.78)";
      c.fillText(left, 18, READOUT_Y);
      c.textAlign = "right";
      c.fillStyle = "rgba(189,176,154,.7)";
      c.fillText(right, W - 18, READOUT_Y);
      c.restore();
    }

    window.addEventListener("resize", resize);
    window.addEventListener("zkwindow", resize);

    return {
      resize,
      hasSize: () => size.W > 0,
      // inside the plug-in the scale also changes without a window event (a new visible share)
      rescaled: () => size.W > 0 && (chassisScale() !== sizedFor.z || pixelRatio() !== sizedFor.ratio),
      draw,
      lightAt,
      geometry,
      glow,
      get geo() {
        return geo;
      },
      size,
    };
  }

  return { create, geometry };
})();
