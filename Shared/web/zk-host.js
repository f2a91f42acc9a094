/*
 * zk-host.js: the page global ZKHost, the page's side of the plug-in shell.
 *
 * Load it first: scripts after it decide at load time whether they are hosted.
 * Inside the plug-in it sends the face's requests as "zk" events, hands every
 * "zkState" message to the face, keeps the face scaled to the visible part of
 * the editor window, turns a change of the size menu into a "zoom" request and,
 * in the standalone program, writes "Standalone" over plug-in format names.
 * In a plain browser (no JUCE bridge) every call is harmless and attach is empty.
 *
 * API
 *   ZKHost.active             true when the JUCE bridge was there when this script loaded
 *   ZKHost.clip               visible share of the page in use (from the state messages)
 *   ZKHost.touched            parameter id → performance.now() of its last set
 *   ZKHost.sr                 last non-zero sample rate from a full state message
 *   ZKHost.started            true once the first state message has been handled
 *   ZKHost.standalone         true once a full message said so (absent until then)
 *   ZKHost.shown              false while the plug-in says its editor window is hidden (minimised,
 *                             unmapped, hidden by the host); true otherwise, and in a browser. Each
 *                             change is told by a "zkshown" event on window, before the message
 *                             reaches the face
 *   ZKHost.set(id, v)         "set" a parameter (dropped before the first state message)
 *   ZKHost.grab(id, on)       "grab" begin/end a change gesture
 *   ZKHost.saveUi(text)       "ui" store the page's text (first 8000 code points; dropped before start)
 *   ZKHost.msg(obj)           "msg" for the engine; typed arrays become plain arrays
 *   ZKHost.program(index)     "program" recall the edition's factory preset of that index, as one
 *                             host program change (dropped before start)
 *   ZKHost.fresh(id)          false for 250 ms after the face set that id
 *   ZKHost.attach(options)    once, by the face's kit: { app, width, height, hide?, onState?, onUi? }
 */
var ZKHost = (function () {
  "use strict";

  /**
   * JUCE's web bridge object, set up by the web view before the page's scripts run.
   * @typedef {object} JuceBackend
   * @property {(id: string, payload: unknown) => void} emitEvent
   * @property {(id: string, fn: (payload: unknown) => void) => unknown} addEventListener
   */

  /** @typedef {{ t: "ready" }} ReadyRequest  the page listens: answered with a full state message */
  /** @typedef {{ t: "set", id: string, v: number | boolean }} SetRequest  a parameter value in its own units */
  /** @typedef {{ t: "grab", id: string, v: boolean }} GrabRequest  begin (true) or end (false) a change gesture */
  /** @typedef {{ t: "ui", v: string }} UiRequest  the page's stored text */
  /** @typedef {{ t: "msg", v: unknown }} MsgRequest  handed to the engine unchanged */
  /** @typedef {{ t: "zoom", v: number }} ZoomRequest  a window scale */
  /** @typedef {{ t: "program", v: number }} ProgramRequest  a factory preset, by its index */
  /**
   * Payload of a "zk" event, page to plug-in.
   * @typedef {ReadyRequest | SetRequest | GrabRequest | UiRequest | MsgRequest | ZoomRequest | ProgramRequest} ZkRequest
   */

  /**
   * Payload of a "zkState" event, plug-in to page, about thirty times a second.
   * ui, sr and standalone come only in full messages. The bridge checks clip,
   * sr and standalone; a face checks the members it reads.
   * @typedef {object} ZkState
   * @property {Record<string, number | boolean>} p  parameter values by id
   * @property {Record<string, unknown>} x           the engine's meter record
   * @property {number} peak      output peak since the previous message, linear
   * @property {number} rms       output RMS of the last block, linear
   * @property {number} clip      visible share of the page, 0.2 … 1
   * @property {number} bpm
   * @property {boolean} playing
   * @property {number} ppq       song position in quarter notes
   * @property {boolean} hasPos
   * @property {boolean} [shown]  false while the editor's window is hidden; absent (older hosts) counts as true
   * @property {string} [ui]      the page's stored text
   * @property {number} [sr]      sample rate in Hz, 0 before playback was prepared
   * @property {boolean} [standalone]
   */

  /**
   * The one argument of attach.
   * @typedef {object} AttachOptions
   * @property {HTMLElement} app                  the face's root element
   * @property {number} width                     design width in CSS pixels
   * @property {number} height                    design height in CSS pixels
   * @property {ReadonlyArray<string>} [hide]     selectors of elements kept invisible (they keep their space)
   * @property {(d: ZkState) => void} [onState]   called with every state message
   * @property {(ui: string) => void} [onUi]      called with a message's ui text, before onState
   */

  /**
   * @typedef {object} ZKHostApi
   * @property {boolean} active
   * @property {number} clip
   * @property {Record<string, number>} touched
   * @property {number} sr
   * @property {boolean} started
   * @property {boolean} [standalone]
   * @property {boolean} shown
   * @property {(id: string, v: number | boolean) => void} set
   * @property {(id: string, on: boolean) => void} grab
   * @property {(text: string) => void} saveUi
   * @property {(v: object) => void} msg
   * @property {(index: number) => void} program
   * @property {(id: string) => boolean} fresh
   * @property {(options: AttachOptions) => void} attach
   */

  const UI_MAX = 8000; // characters (code points) of page text the plug-in keeps
  const ECHO_MS = 250; // a value the face has just sent is not overwritten by the plug-in's echo
  const MIN_SCALE = 0.05;
  const CLIP_STEP = 0.004; // smaller moves of the measured share do not refit the face

  const HOSTED_CSS = [
    "body.hosted{background:#050506}",
    "body.hosted.win{display:block!important;position:fixed;left:0;top:0;overflow:hidden;min-height:0;margin:0}",
    "html:has(body.hosted){overflow:hidden;background:#050506}",
    "[data-zkhost]{zoom:1!important;justify-self:start!important;margin:0!important}",
    "body.hosted .std{display:none}",
    ".zkHostHide{visibility:hidden!important}",
    "body.hosted #app{border-radius:0!important}",
    "body.hosted #source,body.hosted #play,body.hosted .mon{display:none!important}",
  ].join("\n");

  // Plug-in format names a face writes in its texts; the standalone program shows "Standalone" instead.
  const LABEL = /VST3(?:\s*·\s*(?:Audio Unit|AU))?|Audio Unit\s*·\s*VST3/g;

  /** @returns {JuceBackend | null} */
  function backend() {
    const j = /** @type {{ __JUCE__?: { backend?: unknown } }} */ (/** @type {unknown} */ (window)).__JUCE__;
    if (!j || (typeof j !== "object" && typeof j !== "function")) return null;
    const b = j.backend;
    return b && (typeof b === "object" || typeof b === "function") ? /** @type {JuceBackend} */ (b) : null;
  }

  const active = backend() !== null;

  /** @param {ZkRequest} payload */
  function send(payload) {
    if (!active) return;
    try {
      /** @type {JuceBackend} */ (backend()).emitEvent("zk", payload);
    } catch (_) {
      // a failed emit never reaches the face
    }
  }

  /** @param {unknown} v */
  function finite(v) {
    return typeof v === "number" && Number.isFinite(v);
  }

  /**
   * A typed-array view as a plain array of its elements (a DataView as its bytes);
   * anything else unchanged.
   * @param {unknown} v
   * @returns {unknown}
   */
  function plain(v) {
    if (!ArrayBuffer.isView(v)) return v;
    if (v instanceof DataView) return Array.from(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
    return Array.from(/** @type {ArrayLike<number | bigint>} */ (/** @type {unknown} */ (v)), (e) =>
      typeof e === "bigint" ? Number(e) : e
    );
  }

  /**
   * @param {string} id
   * @param {number | boolean} v
   */
  function set(id, v) {
    if (!api.started || typeof id !== "string" || id === "") return;
    if (typeof v !== "boolean" && !finite(v)) return;
    api.touched[id] = performance.now();
    send({ t: "set", id, v });
  }

  /**
   * @param {string} id
   * @param {boolean} on
   */
  function grab(id, on) {
    if (typeof id !== "string" || id === "") return;
    send({ t: "grab", id, v: Boolean(on) });
  }

  /**
   * The first max characters of text as the plug-in counts them: Unicode code points, so a
   * character beyond the Basic Multilingual Plane (an emoji) is never cut in half. An unpaired
   * surrogate becomes U+FFFD: the plug-in's JSON reader refuses one and would drop the whole text.
   * @param {string} text
   * @param {number} max
   * @returns {string}
   */
  function cutText(text, max) {
    let out = "";
    let count = 0;
    for (const ch of text) {
      if (count === max) break;
      const unit = ch.charCodeAt(0);
      out += ch.length === 1 && unit >= 0xd800 && unit <= 0xdfff ? "\ufffd" : ch;
      count++;
    }
    return out;
  }

  /** @param {string} text */
  function saveUi(text) {
    if (!api.started) return;
    send({ t: "ui", v: cutText(String(text), UI_MAX) });
  }

  /** @param {object} v */
  function msg(v) {
    /** @type {unknown} */
    let out = v;
    if (v !== null && typeof v === "object") {
      if (ArrayBuffer.isView(v)) out = plain(v);
      else if (Array.isArray(v)) out = v.map(plain);
      else {
        /** @type {Record<string, unknown>} */
        const copy = {};
        const src = /** @type {Record<string, unknown>} */ (v);
        for (const k of Object.keys(src)) copy[k] = plain(src[k]);
        out = copy;
      }
    }
    send({ t: "msg", v: out });
  }

  /**
   * Like a value, a preset sent before the plug-in's first state would overwrite the project's.
   * @param {number} index
   */
  function program(index) {
    if (!api.started || !Number.isInteger(index) || index < 0) return;
    send({ t: "program", v: index });
  }

  /** @param {string} id */
  function fresh(id) {
    const t = typeof id === "string" ? api.touched[id] : undefined;
    return typeof t !== "number" || performance.now() - t > ECHO_MS;
  }

  /**
   * The scale the size menu asks for: "fit", an empty menu or no menu count as 1.
   * @returns {number}
   */
  function menuScale() {
    const menu = document.getElementById("winSize");
    if (!menu) return 1;
    const v = /** @type {{ value?: unknown }} */ (menu).value;
    if (typeof v !== "string" || v === "fit") return 1;
    const n = Number(v);
    return n !== 0 && Number.isFinite(n) ? n : 1;
  }

  function menuFilled() {
    const menu = document.getElementById("winSize");
    return menu instanceof HTMLSelectElement && menu.options.length > 0;
  }

  /** @param {Node} node */
  function relabelText(node) {
    const t = node.nodeValue;
    if (t === null || t.indexOf("VST3") < 0) return;
    const r = t.replace(LABEL, "Standalone");
    if (r !== t) node.nodeValue = r;
  }

  /** @param {Node} node */
  function relabelTree(node) {
    if (node.nodeType === Node.TEXT_NODE) {
      relabelText(node);
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE && node.nodeType !== Node.DOCUMENT_FRAGMENT_NODE) return;
    const walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) relabelText(n);
  }

  function startLabels() {
    relabelTree(document.body);
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.type === "characterData") relabelText(r.target);
        else r.addedNodes.forEach(relabelTree);
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  }

  let attached = false;

  /** @param {AttachOptions} options */
  function attach(options) {
    if (!active || attached || !options || typeof options !== "object") return;
    const app = options.app;
    const width = options.width;
    const height = options.height;
    if (!(app instanceof HTMLElement) || !finite(width) || !finite(height) || width <= 0 || height <= 0) return;
    attached = true;
    const onState = typeof options.onState === "function" ? options.onState : null;
    const onUi = typeof options.onUi === "function" ? options.onUi : null;
    let scale = 1;

    /** @param {boolean} [show]  also show the editor's scale in the size menu */
    function fit(show) {
      const vw = window.innerWidth * api.clip;
      const vh = window.innerHeight * api.clip;
      const z = Math.min(vw / width, vh / height);
      document.body.style.width = vw + "px";
      document.body.style.height = vh + "px";
      if (z > MIN_SCALE && Number.isFinite(z)) {
        scale = z;
        app.style.transformOrigin = "0 0";
        app.style.transform = "scale(" + z + ")";
      }
      if (show !== false) showEditorScale();
    }

    /**
     * The size menu shows the scale the editor's window has (the plug-in opens it at the scale
     * the project saved), and that is what a change of the menu is compared with.
     */
    function showEditorScale() {
      // only a window of another size has another scale; a choice just made stays shown until then
      const size = window.innerWidth + "x" + window.innerHeight;
      if (size === shownFor) return;
      const z = Math.min(window.innerWidth / width, window.innerHeight / height);
      if (!(z > MIN_SCALE) || !Number.isFinite(z)) return;
      const w = /** @type {{ showScale?: unknown }} */ (typeof ZKWindow !== "undefined" && ZKWindow ? ZKWindow : {});
      if (typeof w.showScale !== "function" || !menuFilled()) return;
      shownFor = size;
      w.showScale(z);
      asked = menuScale();
    }
    let shownFor = "";

    /** @param {unknown} data */
    function onMessage(data) {
      if (!data || typeof data !== "object" || Array.isArray(data)) return;
      const d = /** @type {ZkState} */ (data);
      const clip = /** @type {unknown} */ (d.clip);
      if (typeof clip === "number" && clip > 0.2 && clip <= 1 && Math.abs(clip - api.clip) > CLIP_STEP) {
        api.clip = clip;
        fit();
      }
      const sr = /** @type {unknown} */ (d.sr);
      if (finite(sr) && /** @type {number} */ (sr) > 0) api.sr = /** @type {number} */ (sr);
      if (/** @type {unknown} */ (d.standalone) === true && api.standalone !== true) {
        api.standalone = true;
        startLabels();
      }
      // a message without the member comes from a host that does not tell: the page counts as shown
      const shown = /** @type {unknown} */ (d.shown) !== false;
      if (shown !== api.shown) {
        api.shown = shown;
        window.dispatchEvent(new Event("zkshown"));
      }
      try {
        if (typeof d.ui === "string" && onUi) onUi(d.ui);
        if (onState) onState(d);
      } catch (_) {
        // a faulty face never stops the stream
      }
      api.started = true;
    }

    // 1. the hosted style sheet
    const style = document.createElement("style");
    style.id = "zkHostCss";
    style.textContent = HOSTED_CSS;
    document.head.appendChild(style);
    document.body.classList.add("hosted");

    // 2. elements that stay invisible inside the plug-in
    if (Array.isArray(options.hide)) {
      for (const sel of options.hide) {
        if (typeof sel !== "string") continue;
        try {
          document.querySelectorAll(sel).forEach((e) => e.classList.add("zkHostHide"));
        } catch (_) {
          // not a valid selector: nothing to hide
        }
      }
    }

    // 3. a zoom the face set before attaching must not stack on the transform
    app.style.removeProperty("zoom");
    app.setAttribute("data-zkhost", "");

    // 4. the face reads its scale through its own zoom; its writes do nothing
    try {
      Object.defineProperty(app.style, "zoom", {
        configurable: true,
        enumerable: true,
        get: () => String(scale),
        set: () => {},
      });
    } catch (_) {
      // refused: the hosted rule for [data-zkhost] still keeps the zoom at 1
    }

    // 5. computed style of the root reports the transform's scale as its zoom
    const realComputedStyle = window.getComputedStyle;
    window.getComputedStyle = function (elt, pseudoElt) {
      const cs = realComputedStyle.call(window, elt, pseudoElt);
      if (elt !== app) return cs;
      return new Proxy(cs, {
        get(target, key) {
          if (key === "zoom") return String(scale);
          const v = Reflect.get(target, key, target);
          return typeof v === "function" ? v.bind(target) : v;
        },
        set(target, key, value) {
          Reflect.set(target, key, value, target);
          return true;
        },
      });
    };

    // 6. the menu's scale as the window opened. The window module fills the menu after this,
    // with the choice stored in the page; the window the plug-in opened (at the scale the project
    // saved) wins: the first filled menu shows that scale and asks for nothing.
    /** @type {number | null} */
    let asked = menuFilled() ? menuScale() : null;

    // 7. a new menu scale becomes a request for a window of that scale
    window.addEventListener("zkwindow", () => {
      const m = menuScale();
      if (asked === null) {
        fit();
        if (asked === null) asked = m;
        return;
      }
      if (m !== asked) {
        asked = m;
        send({ t: "zoom", v: m });
      }
      // the menu keeps the new choice until the window has been resized to it
      fit(false);
    });

    // 8. keep fitted to the window
    window.addEventListener("resize", () => fit());
    if (typeof ResizeObserver === "function") new ResizeObserver(() => fit()).observe(document.documentElement);

    // 9. listen before saying "ready", so the answer to it is never missed
    try {
      /** @type {JuceBackend} */ (backend()).addEventListener("zkState", onMessage);
    } catch (_) {
      // no listener can be registered: the face stays at its own values
    }

    // 10.
    fit();
    send({ t: "ready" });
  }

  /** @type {ZKHostApi} */
  const api = {
    active,
    clip: 1,
    touched: /** @type {Record<string, number>} */ (Object.create(null)),
    sr: 0,
    started: false,
    shown: true,
    set,
    grab,
    saveUi,
    msg,
    program,
    fresh,
    attach,
  };

  return api;
})();
