/*
 * zk-window.js: the page global ZKWindow.
 *
 * A face is designed at one size, opens at 100 % and is scaled as a whole
 * (75 % to 150 %, or fitted to the window), so nothing ever reflows and the
 * page never scrolls. The module fills the header's size menu, remembers the
 * choice per face in local storage, writes the scale as the CSS zoom of the
 * face's root, and tells the rest of the page after every change.
 *
 * API
 *   ZKWindow.SIZES                               the menu's sizes, in order: [{ value, text }]
 *   ZKWindow.init(root, width, height, key, menu?)
 *       root    the face's root element
 *       width   design width in CSS pixels
 *       height  design height in CSS pixels
 *       key     the face's key; the choice is stored as "zkwin2." + key
 *       menu    the size menu (default: the element with id "winSize")
 *
 *   ZKWindow.showScale(z)                        shows the scale z in force in the menu without
 *                                                applying anything (the host bridge's, for the window
 *                                                the plug-in opened): a listed size within half a
 *                                                percent, otherwise an entry of its own ("117 %")
 *
 * A chosen scale that does not fit the window is brought within reach: the largest listed size
 * that fits is used, and the menu shows it (the choice itself stays stored; it is used again where
 * it fits). When not even the smallest fits, the page scrolls.
 *
 * Events dispatched on window after every change of scale, in this order:
 *   "zkwindow", then "resize"
 */
var ZKWindow = (function () {
  "use strict";

  /**
   * One entry of the size menu.
   * @typedef {object} WindowSize
   * @property {string} value  the stored mode: a scale such as "1.25", or "fit"
   * @property {string} text   the menu text
   */

  /** @type {ReadonlyArray<Readonly<WindowSize>>} */
  const SIZES = Object.freeze([
    Object.freeze({ value: "0.75", text: "75 %" }),
    Object.freeze({ value: "0.9", text: "90 %" }),
    Object.freeze({ value: "1", text: "100 %" }),
    Object.freeze({ value: "1.1", text: "110 %" }),
    Object.freeze({ value: "1.25", text: "125 %" }),
    Object.freeze({ value: "1.5", text: "150 %" }),
    Object.freeze({ value: "fit", text: "Fit" }),
  ]);

  const STORE_PREFIX = "zkwin2.";
  const DEFAULT_MODE = "1";
  const MARGIN = 8; // CSS pixels kept free round the design when fitting
  const MIN_FIT = 0.5;
  const MAX_FIT = 2;
  const SETTLE_MS = 80; // a burst of resize events is answered once, this long after the last

  const CSS = [
    "html:has(>body.win),body.win{height:100%}",
    "body.win{margin:0!important;padding:0!important;overflow:hidden;display:grid;place-items:center}",
    ".app.win{width:var(--w)!important;height:var(--h)!important;max-width:none!important;" +
      "flex:none!important;overflow:hidden!important;margin:0!important}",
    ".zkWinSize{font:inherit;font-size:11px}",
    "body.win.zkWinScroll{overflow:auto;place-items:start}",
  ].join("\n");

  /**
   * @param {unknown} v
   * @returns {v is string}
   */
  function isSize(v) {
    return typeof v === "string" && SIZES.some((s) => s.value === v);
  }

  /** @param {unknown} v */
  function isDimension(v) {
    return typeof v === "number" && Number.isFinite(v) && v > 0;
  }

  /** @param {string} name */
  function readStored(name) {
    try {
      const v = window.localStorage.getItem(name);
      return isSize(v) ? v : DEFAULT_MODE;
    } catch (_) {
      return DEFAULT_MODE; // storage blocked or missing: the choice is simply not remembered
    }
  }

  /**
   * @param {string} name
   * @param {string} mode
   */
  function store(name, mode) {
    try {
      window.localStorage.setItem(name, mode);
    } catch (_) {
      // full or blocked: the menu keeps working for this opening of the page
    }
  }

  /** @type {HTMLSelectElement | null} the menu of the face, once init has filled it */
  let theMenu = null;
  const EXTRA = "zkWinExtra"; // class of the menu's entry for a scale that is not listed

  /**
   * Shows a scale in the menu: the listed size within half a percent, or an entry of its own.
   * @param {number} z
   */
  function showScale(z) {
    const sel = theMenu;
    if (!sel || !isDimension(z) || document.activeElement === sel) return;
    const listed = SIZES.find((x) => x.value !== "fit" && Math.abs(Number(x.value) - z) < 0.005);
    let extra = /** @type {HTMLOptionElement | null} */ (sel.querySelector("option." + EXTRA));
    if (listed) {
      if (extra) extra.remove();
      sel.value = listed.value;
      return;
    }
    if (!extra) {
      extra = new Option("", "");
      extra.className = EXTRA;
      sel.appendChild(extra);
    }
    extra.value = String(Math.round(z * 1000) / 1000);
    extra.textContent = Math.round(z * 100) + " %";
    sel.value = extra.value;
  }

  function addStyle() {
    if (document.getElementById("zkWinCss")) return;
    const style = document.createElement("style");
    style.id = "zkWinCss";
    style.textContent = CSS;
    document.head.appendChild(style);
  }

  /**
   * @param {HTMLElement} root
   * @param {number} width
   * @param {number} height
   * @param {string} key
   * @param {HTMLSelectElement | null} [menu]
   * @returns {void}
   */
  function init(root, width, height, key, menu) {
    if (!(root instanceof HTMLElement) || !isDimension(width) || !isDimension(height)) return;
    const storeName = STORE_PREFIX + (typeof key === "string" ? key : "");
    const sizeMenu = menu === undefined ? document.getElementById("winSize") : menu;

    addStyle();
    document.body.classList.add("win");
    root.classList.add("win");
    root.style.setProperty("--w", width + "px");
    root.style.setProperty("--h", height + "px");

    let mode = readStored(storeName);
    let applying = false;
    /** @type {ReturnType<typeof setTimeout> | undefined} */
    let timer;

    // the scale in force, applied last
    let applied = NaN;

    /** The largest scale at which the whole face is inside the window. */
    function room() {
      return Math.min(window.innerWidth / width, window.innerHeight / height);
    }

    /** The scale the mode gives in the window as it is now. */
    function scaleNow() {
      const fit = Math.min(
        MAX_FIT,
        Math.max(MIN_FIT, Math.min(window.innerWidth / (width + 2 * MARGIN), window.innerHeight / (height + 2 * MARGIN)))
      );
      if (mode === "fit") return fit;
      if (mode === "1") return Math.min(1, fit);
      const z = Number(mode);
      const r = room();
      // Inside the plug-in the host bridge fits the face to the editor's window, whatever this
      // module writes; in a browser a chosen size that does not fit is brought within reach.
      if (z <= r || !(r > 0) || document.body.classList.contains("hosted")) return z;
      // the largest listed size that fits; when none does, the smallest, and the page scrolls
      let best = NaN;
      let least = z;
      for (const x of SIZES) {
        const n = Number(x.value);
        if (n <= r && !(n <= best)) best = n;
        if (n < least) least = n;
      }
      return best > 0 ? best : least;
    }

    function apply() {
      if (timer !== undefined) {
        clearTimeout(timer);
        timer = undefined;
      }
      const z = scaleNow();
      applied = z;
      root.style.zoom = String(z);
      if (!document.body.classList.contains("hosted")) {
        document.body.classList.toggle("zkWinScroll", z > room() + 1e-9);
        if (mode !== "fit" && mode !== "1") showScale(z);
      }
      applying = true;
      try {
        window.dispatchEvent(new Event("zkwindow"));
        window.dispatchEvent(new Event("resize"));
      } finally {
        applying = false;
      }
    }

    if (sizeMenu instanceof HTMLSelectElement) {
      const sel = sizeMenu;
      sel.textContent = "";
      sel.classList.add("zkWinSize");
      for (const s of SIZES) sel.appendChild(new Option(s.text, s.value));
      sel.value = mode;
      sel.title = "Window size — designed at " + width + " × " + height;
      theMenu = sel;
      // inside the plug-in the editor's window has the scale the project saved: the menu shows it
      if (document.body.classList.contains("hosted")) showScale(Math.min(window.innerWidth / width, window.innerHeight / height));
      sel.addEventListener("change", () => {
        if (!isSize(sel.value)) return;
        mode = sel.value;
        store(storeName, mode);
        apply();
      });
    }

    window.addEventListener("resize", () => {
      if (applying) return;
      // a chosen size follows the window only where it no longer fits, or fits again
      if (mode !== "fit" && mode !== "1" && scaleNow() === applied) return;
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(apply, SETTLE_MS);
    });

    apply();
  }

  return { SIZES, init, showScale };
})();
