/*
 * orvale.js: the page global Orvale, the product line's shared controls and
 * number helpers. The browser preview hangs its own members (preview,
 * sounds) on this object, so this script loads before orvale-audio.js.
 *
 * API
 *   Orvale.clamp(v, lo, hi)          v limited to lo … hi
 *   Orvale.el(tag, cls?, text?)      a new element with an optional class and text
 *   Orvale.fmtHz(v)                  "86.0 Hz", "440 Hz", "2.40 kHz", "12.5 kHz"
 *   Orvale.fmtDb(v, decimals?)       "+0.0 dB", "-3.5 dB"
 *   Orvale.parseNum(text)            "2.4k" → 2400, "250 hz" → 250, "abc" → NaN
 *   Orvale.knob(options)             drawn knob with typed entry → { el, set, get, setEnabled }
 *   Orvale.seg(options)              segmented switch → { el, set, get, setEnabled }
 */
var Orvale = (function () {
  "use strict";

  /**
   * Options of a knob.
   * @typedef {object} KnobOptions
   * @property {string} [label]                  caption and accessible name
   * @property {number} min                      start of the range
   * @property {number} max                      end of the range
   * @property {number} [value]                  starting value (default: def, else min)
   * @property {number} [def]                    double-click target (default: the starting value)
   * @property {"log" | "lin"} [skew]            travel; "log" needs 0 < min < max
   * @property {number} [origin]                 the value the arc grows from (default: min)
   * @property {(v: number) => string} [format]  value to text
   * @property {(v: number) => void} [onInput]   called with the value after every change made by the user
   */

  /**
   * A knob.
   * @typedef {object} Knob
   * @property {HTMLDivElement} el                          its box
   * @property {(v: number, report?: boolean) => void} set  set a value; report calls onInput
   * @property {() => number} get
   * @property {(on: boolean) => void} setEnabled           toggles the class "disabled" on the box
   */

  /**
   * One button of a segmented switch.
   * @typedef {object} SegOption
   * @property {string | number} value
   * @property {string} text
   */

  /**
   * Options of a segmented switch.
   * @typedef {object} SegOptions
   * @property {string} [label]                                 optional caption
   * @property {ReadonlyArray<SegOption>} options               the buttons, in order
   * @property {string | number} [value]                        the value selected at the start
   * @property {(v: string | number) => void} [onChange]        called with the value the user selected
   */

  /**
   * A segmented switch.
   * @typedef {object} Seg
   * @property {HTMLDivElement} el
   * @property {(v: string | number) => void} set   select a value without calling onChange
   * @property {() => string | number | undefined} get
   * @property {(on: boolean) => void} setEnabled
   */

  /**
   * The global. The browser preview script adds preview and sounds.
   * @typedef {object} OrvaleApi
   * @property {typeof clamp} clamp
   * @property {typeof el} el
   * @property {typeof fmtHz} fmtHz
   * @property {typeof fmtDb} fmtDb
   * @property {typeof parseNum} parseNum
   * @property {typeof knob} knob
   * @property {typeof seg} seg
   * @property {any} [preview]  added by the browser preview
   * @property {any} [sounds]   added by the browser preview
   */

  const SVG_NS = "http://www.w3.org/2000/svg";
  const START_DEG = -138; // angles clockwise from 12 o'clock
  const SWEEP_DEG = 276;
  const C = 61; // centre of the 122 × 122 drawing
  const ARC_R = 50;
  const DRAG_PX = 190; // pointer travel for the whole range
  const DRAG_FINE = 0.15;
  const WHEEL_STEP = 0.012;
  const WHEEL_FINE = 0.002;
  const KEY_STEP = 0.01;
  const KEY_FINE = 0.001;

  /**
   * @param {number} v
   * @param {number} lo
   * @param {number} hi
   */
  function clamp(v, lo, hi) {
    return Math.min(hi, Math.max(lo, v));
  }

  /**
   * @template {keyof HTMLElementTagNameMap} K
   * @param {K} tag
   * @param {string} [cls]
   * @param {string | number} [text]
   * @returns {HTMLElementTagNameMap[K]}
   */
  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  /** @param {number} v */
  function fmtHz(v) {
    if (v >= 1000) return (v / 1000).toFixed(v < 10000 ? 2 : 1) + " kHz";
    return v.toFixed(v < 100 ? 1 : 0) + " Hz";
  }

  /**
   * @param {number} v
   * @param {number} [decimals]  digits after the point (default 1)
   */
  function fmtDb(v, decimals) {
    const d = typeof decimals === "number" && Number.isInteger(decimals) && decimals >= 0 && decimals <= 20 ? decimals : 1;
    return (v >= 0 ? "+" : "") + v.toFixed(d) + " dB";
  }

  // A number at the start of the text, optionally followed by blanks and "k".
  const NUM_RE = /^([+-]?(?:\d+\.?\d*|\.\d+))[ \t]*(k)?/;

  /**
   * Reads what a user typed into a readout: "2.4k" → 2400, "250 hz" → 250,
   * "-3.5 dB" → -3.5; whatever follows the number is ignored.
   * @param {unknown} text
   * @returns {number} NaN unless the text begins with a number
   */
  function parseNum(text) {
    if (typeof text !== "string") return NaN;
    const m = NUM_RE.exec(text.trim().toLowerCase());
    if (!m) return NaN;
    const n = parseFloat(m[1]);
    return m[2] ? n * 1000 : n;
  }

  /** @param {unknown} v */
  function finite(v) {
    return typeof v === "number" && Number.isFinite(v);
  }

  /**
   * Point on the arc circle at scale position p (0 … 1).
   * @param {number} p
   */
  function point(p) {
    const a = ((START_DEG + SWEEP_DEG * p) * Math.PI) / 180;
    return (C + ARC_R * Math.sin(a)).toFixed(2) + " " + (C - ARC_R * Math.cos(a)).toFixed(2);
  }

  /**
   * SVG path of the arc between two scale positions.
   * @param {number} p0
   * @param {number} p1
   */
  function arcPath(p0, p1) {
    if (p0 > p1) [p0, p1] = [p1, p0];
    if (p1 - p0 < 0.0001) return "";
    const large = (p1 - p0) * SWEEP_DEG > 180 ? 1 : 0;
    return "M" + point(p0) + " A" + ARC_R + " " + ARC_R + " 0 " + large + " 1 " + point(p1);
  }

  function ticksPath() {
    let d = "";
    for (let i = 0; i <= 20; i++) {
      const a = ((START_DEG + (SWEEP_DEG * i) / 20) * Math.PI) / 180;
      const r0 = i % 2 === 0 ? 54 : 56;
      const s = Math.sin(a);
      const c = Math.cos(a);
      d +=
        "M" + (C + r0 * s).toFixed(2) + " " + (C - r0 * c).toFixed(2) +
        " L" + (C + 60 * s).toFixed(2) + " " + (C - 60 * c).toFixed(2) + " ";
    }
    return d.trim();
  }

  /**
   * @param {string} d
   * @param {string} stroke
   * @param {number} width
   */
  function svgPath(d, stroke, width) {
    const p = document.createElementNS(SVG_NS, "path");
    p.setAttribute("d", d);
    p.setAttribute("fill", "none");
    p.setAttribute("stroke", stroke);
    p.setAttribute("stroke-width", String(width));
    return p;
  }

  /**
   * @param {KnobOptions} o
   * @returns {Knob}
   */
  function knob(o) {
    const opts = o && typeof o === "object" ? o : /** @type {KnobOptions} */ ({ min: 0, max: 1 });
    const label = typeof opts.label === "string" ? opts.label : "";
    const min = finite(opts.min) ? opts.min : 0;
    const max = finite(opts.max) && opts.max > min ? opts.max : min + 1;
    const log = opts.skew === "log" && min > 0;
    /** @type {(v: number) => string} */
    const format = typeof opts.format === "function" ? opts.format : (v) => String(Math.round(v * 100) / 100);
    const onInput = typeof opts.onInput === "function" ? opts.onInput : null;
    const def = finite(opts.def) ? clamp(/** @type {number} */ (opts.def), min, max) : undefined;
    const start = finite(opts.value) ? clamp(/** @type {number} */ (opts.value), min, max) : def !== undefined ? def : min;
    const origin = finite(opts.origin) ? clamp(/** @type {number} */ (opts.origin), min, max) : min;
    let value = start;
    /** @type {HTMLInputElement | null} */
    let editor = null;

    /** @param {number} v */
    function toPos(v) {
      return log ? Math.log(v / min) / Math.log(max / min) : (v - min) / (max - min);
    }
    /** @param {number} p */
    function fromPos(p) {
      return log ? min * Math.pow(max / min, p) : min + p * (max - min);
    }

    const box = el("div", "knobBox");
    const wrap = el("div", "knobWrap");
    const svg = document.createElementNS(SVG_NS, "svg");
    svg.setAttribute("viewBox", "0 0 122 122");
    const ticks = svgPath(ticksPath(), "#8e9499", 1);
    ticks.setAttribute("opacity", "0.75");
    const track = svgPath(arcPath(0, 1), "#d6b66d30", 1.5);
    const arc = svgPath("", "#d6b66d", 2.5);
    for (const p of [track, arc]) p.setAttribute("stroke-linecap", "round");
    svg.append(ticks, track, arc);
    const face = el("div", "knob");
    face.tabIndex = 0;
    face.setAttribute("role", "slider");
    face.setAttribute("aria-label", label);
    face.setAttribute("aria-valuemin", String(min));
    face.setAttribute("aria-valuemax", String(max));
    const marker = el("div", "marker");
    face.appendChild(marker);
    wrap.append(svg, face);
    const readout = el("div", "value");
    box.append(wrap, readout, el("div", "label", label));

    function paint() {
      const p = clamp(toPos(value), 0, 1);
      marker.style.transform = "translateX(-50%) rotate(" + (START_DEG + SWEEP_DEG * p) + "deg)";
      arc.setAttribute("d", arcPath(clamp(toPos(origin), 0, 1), p));
      const text = format(value);
      if (!editor) readout.textContent = text;
      face.setAttribute("aria-valuenow", String(value));
      face.setAttribute("aria-valuetext", text);
    }

    /**
     * @param {number} v
     * @param {boolean} [report]
     */
    function set(v, report) {
      if (typeof v !== "number" || Number.isNaN(v)) return;
      const x = clamp(v, min, max);
      if (x === value && !report) {
        paint();
        return;
      }
      value = x;
      paint();
      if (report && onInput) onInput(value);
    }

    /** @param {number} dp */
    function nudge(dp) {
      set(fromPos(clamp(toPos(value) + dp, 0, 1)), true);
    }

    /** @type {number | null} */
    let dragY = null;
    face.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      face.focus();
      dragY = e.clientY;
      try {
        face.setPointerCapture(e.pointerId);
      } catch (_) {
        // a pointer that is already gone: the drag still follows moves over the knob
      }
    });
    /** @param {PointerEvent} e */
    const endDrag = (e) => {
      if (dragY === null) return;
      dragY = null;
      try {
        if (face.hasPointerCapture(e.pointerId)) face.releasePointerCapture(e.pointerId);
      } catch (_) {
        // the browser has let the pointer go already
      }
    };
    face.addEventListener("pointermove", (e) => {
      if (dragY === null) return;
      // No release arrived, yet the primary button is up: it was let go where the page could not
      // see it (outside an embedded editor, or with the capture refused). The drag ends here rather
      // than following a pointer that only hovers.
      if ((e.buttons & 1) === 0) {
        endDrag(e);
        return;
      }
      const dy = dragY - e.clientY;
      dragY = e.clientY;
      if (dy !== 0) nudge((dy / DRAG_PX) * (e.shiftKey ? DRAG_FINE : 1));
    });
    face.addEventListener("pointerup", endDrag);
    face.addEventListener("pointercancel", endDrag);
    face.addEventListener("lostpointercapture", endDrag);

    face.addEventListener(
      "wheel",
      (e) => {
        e.preventDefault();
        // Shift turns a vertical wheel into a horizontal one in some browsers.
        const d = e.deltaY || e.deltaX;
        if (d) nudge((d < 0 ? 1 : -1) * (e.shiftKey ? WHEEL_FINE : WHEEL_STEP));
      },
      { passive: false }
    );

    face.addEventListener("keydown", (e) => {
      const step = e.shiftKey ? KEY_FINE : KEY_STEP;
      if (e.key === "ArrowUp" || e.key === "ArrowRight") nudge(step);
      else if (e.key === "ArrowDown" || e.key === "ArrowLeft") nudge(-step);
      else return;
      e.preventDefault();
    });

    face.addEventListener("dblclick", () => set(def !== undefined ? def : start, true));

    /** @param {boolean} commit */
    function closeEditor(commit) {
      const input = editor;
      if (!input) return;
      editor = null;
      const n = parseNum(input.value);
      input.remove();
      if (commit && Number.isFinite(n)) set(n, true);
      paint();
    }

    readout.addEventListener("click", () => {
      if (editor) return;
      const input = el("input");
      input.type = "text";
      input.value = format(value);
      input.setAttribute("aria-label", label);
      editor = input;
      readout.textContent = "";
      readout.appendChild(input);
      input.addEventListener("keydown", (e) => {
        e.stopPropagation();
        if (e.key === "Enter") {
          e.preventDefault();
          closeEditor(true);
        } else if (e.key === "Escape") {
          e.preventDefault();
          closeEditor(false);
        }
      });
      input.addEventListener("keyup", (e) => e.stopPropagation());
      input.addEventListener("keypress", (e) => e.stopPropagation());
      input.addEventListener("blur", () => closeEditor(true));
      input.focus();
      input.select();
    });

    paint();

    return {
      el: box,
      set,
      get: () => value,
      setEnabled: (on) => {
        box.classList.toggle("disabled", !on);
      },
    };
  }

  /**
   * @param {SegOptions} o
   * @returns {Seg}
   */
  function seg(o) {
    const opts = o && typeof o === "object" ? o : /** @type {SegOptions} */ ({ options: [] });
    const list = Array.isArray(opts.options) ? opts.options : [];
    const onChange = typeof opts.onChange === "function" ? opts.onChange : null;
    /** @type {string | number | undefined} */
    let value = opts.value;

    const box = el("div", "segBox");
    if (typeof opts.label === "string" && opts.label) box.appendChild(el("span", "cap", opts.label));
    const row = el("div", "seg");
    box.appendChild(row);
    /** @type {Array<{ value: string | number, button: HTMLButtonElement }>} */
    const buttons = [];
    for (const opt of list) {
      if (!opt || typeof opt !== "object") continue;
      const b = el("button", "", opt.text);
      b.type = "button";
      const v = opt.value;
      b.addEventListener("click", () => {
        if (v === value) return;
        value = v;
        paint();
        if (onChange) onChange(v);
      });
      buttons.push({ value: v, button: b });
      row.appendChild(b);
    }

    function paint() {
      for (const b of buttons) b.button.classList.toggle("on", b.value === value);
    }
    paint();

    return {
      el: box,
      set: (v) => {
        value = v;
        paint();
      },
      get: () => value,
      setEnabled: (on) => {
        box.classList.toggle("disabled", !on);
      },
    };
  }

  /** @type {OrvaleApi} */
  const api = { clamp, el, fmtHz, fmtDb, parseNum, knob, seg };
  return api;
})();
