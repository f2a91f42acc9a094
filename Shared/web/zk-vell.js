/*
 * zk-vell.js: the page global ZKVell, the chassis kit shared by every Vell face.
 *
 * A face calls ZKVell.init once with its texts and parameters. The kit writes the
 * header and footer texts, builds the row of controls on the label plate (knobs,
 * switches, choice menus), wires the power button, keeps every parameter's value,
 * fills the level meters on request and carries every move to the plug-in through
 * ZKHost. Load zk-host.js (and zk-window.js) before this script.
 *
 * API
 *   ZKVell.HOST                  true when ZKHost was active as this script loaded
 *   ZKVell.init(options)         → { v, specs, set, meter, HOST, waiting }
 *     options: { id, name, tagline?, full?, preview?, params, onChange?, onState?,
 *                width?, height?, seal?, get? }
 *     v                          parameter id → value (always also "bypass": 1 means bypassed)
 *     specs                      parameter id → its spec
 *     set(id, x, fromHost?)      a value as the page's own move; fromHost true: not sent back
 *     meter(el, t, text?)        shows the share t (0 … 1) on a meter element; its accessible value
 *                                is the share in percent, and text (the level) when given
 *     waiting()                  hosted and no state message for more than 1000 ms
 */
var ZKVell = (function () {
  "use strict";

  /**
   * One control on the plate.
   * @typedef {object} ParamSpec
   * @property {string} id                      the plug-in's parameter id
   * @property {string} label                   caption and accessible name
   * @property {number} [min]                   range of a knob
   * @property {number} [max]
   * @property {number} [def]                   start value and double-click target (default 0)
   * @property {string} [unit]                  appended after a blank to the default readout
   * @property {(v: number) => string} [fmt]    the readout
   * @property {boolean} [log]                  logarithmic travel (min above 0)
   * @property {number} [step]                  values made by travel are rounded to a multiple of it
   * @property {boolean} [bipolar]              the value arc grows from 12 o'clock
   * @property {boolean} [toggle]               an on/off switch
   * @property {string} [on]                    the switch button's text (default "On")
   * @property {ReadonlyArray<string>} [choices] a choice menu; the value is the chosen index
   */

  /**
   * A state message from the plug-in as far as the kit reads it.
   * @typedef {{ p?: unknown } & Record<string, unknown>} StateMessage
   */

  /**
   * @typedef {object} InitOptions
   * @property {string} id                                    the face's id (names the stored window size)
   * @property {string} name                                  the product word in the header
   * @property {string} [tagline]                             default "Vell"
   * @property {string} [full]                                tooltip of the full-version label
   * @property {string} [preview]                             the footer's status text
   * @property {ReadonlyArray<ParamSpec>} params              in plate order
   * @property {(id: string, v: number) => void} [onChange]   after every change of a value
   * @property {(d: StateMessage) => void} [onState]          after the kit has taken a state message
   * @property {number} [width]                               design size in CSS pixels (default 900 × 560)
   * @property {number} [height]
   * @property {string} [seal]                                the header's seal (default "Vell · Free")
   * @property {string} [get]                                 the footer's full-version label (default
   *                                                          "Get the full version"; empty: none)
   */

  /**
   * What init returns.
   * @typedef {object} Kit
   * @property {Record<string, number>} v
   * @property {Record<string, ParamSpec>} specs
   * @property {(id: string, x: number, fromHost?: boolean) => void} set
   * @property {(el: Element | null, t: number, text?: string) => void} meter
   * @property {boolean} HOST
   * @property {() => boolean} waiting
   */

  /**
   * A built control: its repaint.
   * @typedef {{ paint: () => void }} Control
   */

  const HOST = typeof ZKHost !== "undefined" && !!ZKHost && ZKHost.active === true;

  const WIDTH = 900; // the Vell chassis's design size; a larger face gives its own
  const HEIGHT = 560;
  const SVG_NS = "http://www.w3.org/2000/svg";
  const A = 2.36; // half the knob's scale in radians, either side of 12 o'clock
  const DRAG_PX = 180; // design px of travel over the whole range
  const DRAG_FINE_PX = 700; // the same with Shift
  // The wheel moves a knob by its delta: WHEEL_STEP of the range per WHEEL_NOTCH_PX pixels (a
  // notch of a mouse wheel in most browsers, three lines), so that a touchpad's stream of small
  // deltas travels as far as the notches of a wheel over the same distance. An event of at least
  // WHEEL_NOTCH_MIN_PX moves WHEEL_STEP at least: a notch of a browser that counts notches smaller
  // still turns the knob by a step.
  const WHEEL_STEP = 0.01;
  const WHEEL_NOTCH_PX = 100;
  const WHEEL_NOTCH_MIN_PX = 20;
  const WHEEL_LINE_PX = WHEEL_NOTCH_PX / 3;
  const WHEEL_PAGE_PX = 10 * WHEEL_NOTCH_PX;
  const KEY_STEP = 0.02;
  const KEY_FINE_STEP = 0.005;
  const WAIT_MS = 1000;
  const EDGE = 1e-9; // positions this close to an end are the end, so repeated steps land on it exactly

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

  /** @param {ParamSpec} s */
  function isKnob(s) {
    return !s.toggle && !Array.isArray(s.choices);
  }

  /** @param {ParamSpec} s */
  function lo(s) {
    return finite(s.min) ? /** @type {number} */ (s.min) : 0;
  }

  /** @param {ParamSpec} s */
  function hi(s) {
    return finite(s.max) ? /** @type {number} */ (s.max) : 1;
  }

  /**
   * Normalised position of a value, 0 … 1 (not clamped).
   * @param {ParamSpec} s
   * @param {number} x
   */
  function posOf(s, x) {
    const a = lo(s);
    const b = hi(s);
    if (b === a) return 0;
    if (s.log && a > 0 && x > 0) return Math.log(x / a) / Math.log(b / a);
    return (x - a) / (b - a);
  }

  /**
   * Value at a normalised position; t is clamped, the result rounded to the setting's step.
   * @param {ParamSpec} s
   * @param {number} t
   */
  function valueAt(s, t) {
    t = clamp(t, 0, 1);
    if (t < EDGE) t = 0;
    else if (t > 1 - EDGE) t = 1;
    const a = lo(s);
    const b = hi(s);
    let x = s.log && a > 0 ? a * Math.pow(b / a, t) : a + (b - a) * t;
    if (t === 0) x = a;
    else if (t === 1) x = b;
    if (finite(s.step) && /** @type {number} */ (s.step) > 0) {
      const st = /** @type {number} */ (s.step);
      x = clamp(Math.round(x / st) * st, Math.min(a, b), Math.max(a, b));
    }
    return x;
  }

  /**
   * The readout of a value.
   * @param {ParamSpec} s
   * @param {number} x
   */
  function readout(s, x) {
    if (typeof s.fmt === "function") return String(s.fmt(x));
    const r = String(Math.round(x * 10) / 10);
    return s.unit ? r + " " + s.unit : r;
  }

  /**
   * @param {number} a  angle, clockwise from 12 o'clock, radians
   * @param {number} r
   */
  function pt(a, r) {
    return (r * Math.sin(a)).toFixed(2) + " " + (-r * Math.cos(a)).toFixed(2);
  }

  /**
   * Path of a clockwise arc of radius r from angle a0 to a1 (a0 < a1).
   * @param {number} a0
   * @param {number} a1
   * @param {number} r
   */
  function arc(a0, a1, r) {
    const large = a1 - a0 > Math.PI ? 1 : 0;
    return "M" + pt(a0, r) + " A" + r + " " + r + " 0 " + large + " 1 " + pt(a1, r);
  }

  /**
   * @param {string} tag
   * @param {Record<string, string>} attrs
   * @returns {SVGElement}
   */
  function svg(tag, attrs) {
    const e = /** @type {SVGElement} */ (document.createElementNS(SVG_NS, tag));
    for (const k of Object.keys(attrs)) e.setAttribute(k, attrs[k]);
    return e;
  }

  /**
   * @param {string} tag
   * @param {string} [cls]
   * @param {string} [text]
   */
  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  /**
   * The scale the chassis is shown at: the computed zoom of its root (inside the
   * plug-in the host bridge answers with its transform's scale).
   * @param {Element} root
   */
  function chassisScale(root) {
    const z = parseFloat(String(window.getComputedStyle(root).zoom));
    return Number.isFinite(z) && z > 0 ? z : 1;
  }

  /**
   * A wheel event's travel in pixels, turned away from the user negative: the vertical delta, or
   * for a purely sideways wheel (a tilt wheel, Shift with some mice) the horizontal one; lines
   * and pages converted to pixels.
   * @param {WheelEvent} e
   */
  function wheelPixels(e) {
    const d = e.deltaY !== 0 ? e.deltaY : e.deltaX;
    if (!finite(d)) return 0;
    if (e.deltaMode === 1) return d * WHEEL_LINE_PX;
    if (e.deltaMode === 2) return d * WHEEL_PAGE_PX;
    return d;
  }

  /**
   * @param {InitOptions} options
   * @returns {Kit}
   */
  function init(options) {
    const o = options && typeof options === "object" ? options : /** @type {InitOptions} */ ({});
    const params = Array.isArray(o.params) ? o.params.filter((s) => s && typeof s.id === "string") : [];
    const onChange = typeof o.onChange === "function" ? o.onChange : null;
    const onState = typeof o.onState === "function" ? o.onState : null;
    const root = document.getElementById("app");
    /** @param {unknown} x @param {number} def */
    const dimension = (x, def) => (finite(x) && /** @type {number} */ (x) > 0 ? /** @type {number} */ (x) : def);
    const width = dimension(o.width, WIDTH);
    const height = dimension(o.height, HEIGHT);

    // 1. values from the defaults
    /** @type {Record<string, number>} */
    const v = Object.create(null);
    /** @type {Record<string, ParamSpec>} */
    const specs = Object.create(null);
    for (const s of params) {
      specs[s.id] = s;
      v[s.id] = finite(s.def) ? /** @type {number} */ (s.def) : 0;
    }
    v.bypass = 0;

    /** @type {Control[]} */
    const controls = [];
    /** @type {HTMLElement | null} */
    let power = null;
    /** @type {number | null} */
    let lastState = null;

    function paintAll() {
      for (const c of controls) c.paint();
      if (power) {
        const bypassed = v.bypass !== 0;
        power.setAttribute("aria-pressed", bypassed ? "false" : "true");
        power.textContent = bypassed ? "Off" : "On";
      }
    }

    /**
     * @param {string} id
     * @param {number} x
     * @param {boolean} [fromHost]
     */
    function set(id, x, fromHost) {
      if (typeof id !== "string" || !(id in v) || !finite(x)) return;
      const s = specs[id];
      if (s && isKnob(s)) x = clamp(x, Math.min(lo(s), hi(s)), Math.max(lo(s), hi(s)));
      if (v[id] === x) return;
      v[id] = x;
      if (HOST && fromHost !== true) ZKHost.set(id, s && s.toggle ? x !== 0 : x);
      paintAll();
      if (onChange) onChange(id, x);
    }

    /**
     * @param {Element | null} meterEl
     * @param {number} t
     * @param {string} [text]
     */
    function meter(meterEl, t, text) {
      if (!meterEl) return;
      let bar = /** @type {HTMLElement | null} */ (meterEl.querySelector(":scope > i"));
      if (!bar) {
        bar = document.createElement("i");
        meterEl.appendChild(bar);
        meterEl.setAttribute("aria-valuemin", "0");
        meterEl.setAttribute("aria-valuemax", "100");
      }
      const h = (finite(t) ? clamp(t, 0, 1) : 0) * 100;
      const css = h.toFixed(2) + "%";
      if (bar.style.height === css) return;
      bar.style.height = css;
      const now = String(Math.round(h));
      if (meterEl.getAttribute("aria-valuenow") !== now) meterEl.setAttribute("aria-valuenow", now);
      if (typeof text === "string" && meterEl.getAttribute("aria-valuetext") !== text) meterEl.setAttribute("aria-valuetext", text);
    }

    function waiting() {
      return HOST && (lastState === null || performance.now() - lastState > WAIT_MS);
    }

    /** @param {unknown} data */
    function fromState(data) {
      lastState = performance.now();
      const d = /** @type {StateMessage} */ (data && typeof data === "object" ? data : {});
      const p = /** @type {Record<string, unknown>} */ (d.p && typeof d.p === "object" ? d.p : {});
      let changed = false;
      for (const id of Object.keys(v)) {
        const raw = p[id];
        if (typeof raw !== "boolean" && !finite(raw)) continue;
        if (!ZKHost.fresh(id)) continue;
        const x = typeof raw === "boolean" ? (raw ? 1 : 0) : /** @type {number} */ (raw);
        if (x === v[id]) continue;
        v[id] = x;
        changed = true;
        if (onChange) onChange(id, x);
      }
      if (changed) paintAll();
      if (onState) onState(d);
    }

    /**
     * A knob: drawing, caption and readout.
     * @param {ParamSpec} s
     * @returns {{ box: HTMLElement, ctl: Control }}
     */
    function knob(s) {
      const box = el("div", "vellKnob");
      box.tabIndex = 0;
      box.setAttribute("role", "slider");
      box.setAttribute("aria-label", s.label);
      box.setAttribute("aria-valuemin", String(Math.min(lo(s), hi(s))));
      box.setAttribute("aria-valuemax", String(Math.max(lo(s), hi(s))));
      const draw = /** @type {SVGSVGElement} */ (
        svg("svg", { viewBox: "-40 -40 80 80", width: "74", height: "74", "aria-hidden": "true" })
      );
      const gid = "lk_" + s.id;
      const defs = svg("defs", {});
      const grad = svg("radialGradient", { id: gid, cx: "35%", cy: "28%", r: "85%" });
      grad.appendChild(svg("stop", { offset: "0", "stop-color": "var(--vell-metal2)" }));
      grad.appendChild(svg("stop", { offset: "0.5", "stop-color": "var(--vell-metal)" }));
      grad.appendChild(svg("stop", { offset: "1", "stop-color": "#3b2a12" }));
      defs.appendChild(grad);
      draw.appendChild(defs);
      draw.appendChild(svg("circle", { class: "dial", r: "35", fill: "rgba(0,0,0,.55)", stroke: "var(--vell-line)" }));
      const arcStyle = { fill: "none", "stroke-width": "3.5", "stroke-linecap": "round" };
      draw.appendChild(svg("path", Object.assign({ class: "track", d: arc(-A, A, 30), stroke: "var(--vell-line)" }, arcStyle)));
      const value = svg("path", Object.assign({ class: "value", d: "", stroke: "var(--vell-accent)" }, arcStyle));
      draw.appendChild(value);
      draw.appendChild(svg("circle", { class: "cap", r: "23", fill: "url(#" + gid + ")", stroke: "#140f07" }));
      draw.appendChild(svg("circle", { class: "ring", r: "18", fill: "none", stroke: "rgba(255,255,255,.12)" }));
      const pointer = svg("line", {
        class: "pointer",
        x1: "0",
        y1: "-8",
        x2: "0",
        y2: "-20",
        stroke: "#140f07",
        "stroke-width": "3",
        "stroke-linecap": "round",
      });
      draw.appendChild(pointer);
      const text = el("b");
      box.append(draw, el("i", "", s.label), text);

      function paint() {
        const x = v[s.id];
        const t = clamp(posOf(s, x), 0, 1);
        const a = -A + 2 * A * t;
        const a0 = s.bipolar ? 0 : -A;
        const from = Math.min(a0, a);
        const to = Math.max(a0, a);
        value.setAttribute("d", to - from < 0.01 ? "" : arc(from, to, 30));
        pointer.setAttribute("transform", "rotate(" + ((a * 180) / Math.PI).toFixed(2) + ")");
        const r = readout(s, x);
        text.textContent = r;
        box.setAttribute("aria-valuenow", String(Math.round(x * 1000) / 1000));
        box.setAttribute("aria-valuetext", r);
      }

      /** @param {number} t */
      const moveTo = (t) => set(s.id, valueAt(s, t));

      /**
       * A key step. With a coarse step the rounded value may not move at all; then it moves by
       * one step, so that the keys still reach every value.
       * @param {number} d  change of position
       */
      const nudge = (d) => {
        const x = valueAt(s, posOf(s, v[s.id]) + d);
        const st = finite(s.step) ? /** @type {number} */ (s.step) : 0;
        set(s.id, x === v[s.id] && st > 0 ? v[s.id] + Math.sign(d) * st : x);
      };

      let dragging = false;
      let y0 = 0;
      let t0 = 0;
      box.addEventListener("pointerdown", (e) => {
        if (e.button !== 0) return;
        try {
          box.setPointerCapture(e.pointerId);
        } catch (_) {
          // a pointer that cannot be captured still drags while it stays on the knob
        }
        dragging = true;
        y0 = e.clientY;
        t0 = clamp(posOf(s, v[s.id]), 0, 1);
        if (HOST) ZKHost.grab(s.id, true);
        // focus taken by a press shows no keyboard glow (some browsers count a script's focus
        // as the keyboard's); the mark goes at the first key and when the focus leaves
        box.dataset.pointer = "";
        box.focus({ preventScroll: true });
        e.preventDefault();
      });
      box.addEventListener("pointermove", (e) => {
        if (!dragging || !root) return;
        // The primary button is up although no release arrived (let go outside an embedded editor
        // window, or a pointer that could not be captured): the drag and the host's gesture end here
        // instead of following a pointer that merely hovers.
        if ((e.buttons & 1) === 0) {
          end(e);
          return;
        }
        const z = chassisScale(root);
        moveTo(t0 + (y0 - e.clientY) / z / (e.shiftKey ? DRAG_FINE_PX : DRAG_PX));
      });
      /** @param {PointerEvent} e */
      const end = (e) => {
        if (!dragging) return;
        dragging = false;
        try {
          if (box.hasPointerCapture(e.pointerId)) box.releasePointerCapture(e.pointerId);
        } catch (_) {
          // already released by the browser
        }
        if (HOST) ZKHost.grab(s.id, false);
      };
      box.addEventListener("pointerup", end);
      box.addEventListener("pointercancel", end);
      // capture taken away without a release (the browser or the host view took the pointer)
      box.addEventListener("lostpointercapture", end);
      box.addEventListener("dblclick", (e) => {
        e.preventDefault();
        set(s.id, finite(s.def) ? /** @type {number} */ (s.def) : 0);
      });
      // the position the wheel has reached, kept between events while nothing else moved the
      // value, so that deltas too small to change a rounded value still add up
      let wheelPos = NaN;
      let wheelValue = NaN;
      box.addEventListener(
        "wheel",
        (e) => {
          e.preventDefault();
          const px = wheelPixels(e);
          if (px === 0) return;
          let d = (WHEEL_STEP * Math.abs(px)) / WHEEL_NOTCH_PX;
          if (Math.abs(px) >= WHEEL_NOTCH_MIN_PX) d = Math.max(WHEEL_STEP, d);
          const from = v[s.id] === wheelValue ? wheelPos : posOf(s, v[s.id]);
          wheelPos = clamp(from + (px < 0 ? d : -d), 0, 1);
          set(s.id, valueAt(s, wheelPos));
          wheelValue = v[s.id];
        },
        { passive: false }
      );
      box.addEventListener("blur", () => delete box.dataset.pointer);
      box.addEventListener("keydown", (e) => {
        delete box.dataset.pointer;
        const step = e.shiftKey ? KEY_FINE_STEP : KEY_STEP;
        let d = 0;
        if (e.key === "ArrowUp" || e.key === "ArrowRight") d = step;
        else if (e.key === "ArrowDown" || e.key === "ArrowLeft") d = -step;
        else return;
        e.preventDefault();
        nudge(d);
      });
      return { box, ctl: { paint } };
    }

    /**
     * An on/off switch.
     * @param {ParamSpec} s
     */
    function toggle(s) {
      const box = el("div", "vellSwitch");
      const btn = /** @type {HTMLButtonElement} */ (el("button", "vellBtn", s.on || "On"));
      btn.type = "button";
      btn.setAttribute("aria-label", s.label);
      btn.addEventListener("click", () => set(s.id, v[s.id] === 0 ? 1 : 0));
      box.append(btn, el("i", "", s.label));
      const paint = () => btn.setAttribute("aria-pressed", v[s.id] !== 0 ? "true" : "false");
      return { box, ctl: { paint } };
    }

    /**
     * A choice menu.
     * @param {ParamSpec} s
     */
    function choice(s) {
      const box = el("div", "vellSwitch");
      const sel = /** @type {HTMLSelectElement} */ (el("select", "vellBtn"));
      sel.setAttribute("aria-label", s.label);
      (s.choices || []).forEach((c, i) => sel.appendChild(new Option(String(c), String(i))));
      sel.addEventListener("change", () => {
        const i = Number(sel.value);
        if (Number.isInteger(i)) set(s.id, i);
      });
      box.append(sel, el("i", "", s.label));
      const paint = () => {
        if (document.activeElement === sel) return; // the user's own choice stays until the menu is left
        // The stored value is the plug-in's as it came; the menu shows the nearest choice, so that a
        // value off the list (out of range or between two) never leaves it blank.
        const last = sel.options.length - 1;
        if (last < 0) return;
        const want = String(clamp(Math.round(v[s.id]), 0, last));
        if (sel.value !== want) sel.value = want;
      };
      // a value the plug-in sent while the menu had focus shows as soon as it is left
      sel.addEventListener("blur", paint);
      return { box, ctl: { paint } };
    }

    // 2. chassis texts
    const nameEl = document.querySelector(".vellName");
    if (nameEl) {
      nameEl.textContent = "";
      nameEl.append(el("b", "", typeof o.name === "string" ? o.name : ""));
      nameEl.append(el("span", "", typeof o.tagline === "string" ? o.tagline : "Vell"));
    }
    const foot = document.querySelector(".vellFoot");
    if (foot) {
      foot.textContent = "";
      const status = el("span", "vellStatus", typeof o.preview === "string" ? o.preview : "Preview: a sound to hear it with, in the browser");
      status.id = "vellStatus";
      foot.append(status);
      const label = typeof o.get === "string" ? o.get : "Get the full version";
      if (label) {
        const get = el("span", "vellGet", label);
        if (typeof o.full === "string") get.title = o.full;
        foot.append(get);
      }
    }
    const seal = document.querySelector(".vellSeal");
    if (seal) seal.textContent = typeof o.seal === "string" ? o.seal : "Vell · Free";

    // 3. controls, in plate order
    const plate = document.querySelector(".vellPlate");
    const row = (plate && plate.querySelector(".vellControls")) || plate;
    for (const s of params) {
      const made = s.toggle ? toggle(s) : Array.isArray(s.choices) ? choice(s) : knob(s);
      made.box.dataset.id = s.id;
      if (row) row.appendChild(made.box);
      controls.push(made.ctl);
    }

    // 4. the power button: lit while the effect is on
    power = document.getElementById("vellPower");
    if (power) power.addEventListener("click", () => set("bypass", v.bypass === 0 ? 1 : 0));

    // 5., 6. host bridge, then window sizing
    if (HOST && root) ZKHost.attach({ app: root, width, height, onState: fromState });
    if (typeof ZKWindow !== "undefined" && ZKWindow && root) {
      ZKWindow.init(root, width, height, "zk-" + (typeof o.id === "string" ? o.id : ""));
    }

    // 7.
    paintAll();

    return { v, specs, set, meter, HOST, waiting };
  }

  return { HOST, init };
})();
