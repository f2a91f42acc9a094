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

    function apply() {
      if (timer !== undefined) {
        clearTimeout(timer);
        timer = undefined;
      }
      const fit = Math.min(
        MAX_FIT,
        Math.max(MIN_FIT, Math.min(window.innerWidth / (width + 2 * MARGIN), window.innerHeight / (height + 2 * MARGIN)))
      );
      const z = mode === "fit" ? fit : mode === "1" ? Math.min(1, fit) : Number(mode);
      root.style.zoom = String(z);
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
      sel.addEventListener("change", () => {
        if (!isSize(sel.value)) return;
        mode = sel.value;
        store(storeName, mode);
        apply();
      });
    }

    window.addEventListener("resize", () => {
      if (applying || (mode !== "fit" && mode !== "1")) return;
      if (timer !== undefined) clearTimeout(timer);
      timer = setTimeout(apply, SETTLE_MS);
    });

    apply();
  }

  return { SIZES, init };
})();
