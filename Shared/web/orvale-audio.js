/*
 * orvale-audio.js: the browser preview. Adds Orvale.preview and Orvale.sounds
 * to the page global Orvale (load orvale.js first).
 *
 * Outside the plug-in the face still makes sound: a built-in drum loop, pink
 * noise, an audio file of the user's or the live input plays through one
 * audio-worklet processor (the web copy of the engine) and a monitor level.
 * No audio is touched until the user starts a sound or chooses a file.
 *
 * API
 *   Orvale.preview(options)       wires the page's controls and returns the preview object:
 *     options: { code (the processor module's text), name (its registered name),
 *                els: { source, play, monitor, status, file }, onMessage(msg), onReady(preview) }
 *     preview: { ctx, node, mon, src, stream, file, fileName, playing, buffers: { loop, pink },
 *                ensure(), post(msg), start(), stop(), loadFile(file) }
 *   Orvale.sounds.pinkNoise(ctx)  8 s of stereo pink noise at −18 dBFS RMS per channel
 *   Orvale.sounds.drumLoop(ctx)   two bars of drums and bass at 104 BPM, peak 0.7
 *
 * The page address's query "rate" (8000 … 192000) sets the audio context's rate.
 *
 * The source menu's "file" entry opens the file picker whenever it is chosen; a picker closed
 * without a file puts the menu back to what it showed before. Once a file is loaded, the "file"
 * entry bears the file's name and plays it, and an entry "pick" ("Audio file…") is added after
 * it, which opens the picker again.
 */
(function () {
  "use strict";

  /**
   * The page's elements the preview drives; any may be missing.
   * @typedef {object} PreviewElements
   * @property {HTMLSelectElement | null} [source]   what to play: "loop", "pink", "file", "input"
   * @property {HTMLElement | null} [play]           the Play button
   * @property {HTMLInputElement | null} [monitor]   monitor level, dB (−60 and below: silence)
   * @property {HTMLElement | null} [status]         what is happening
   * @property {HTMLInputElement | null} [file]      a hidden file input
   */

  /**
   * @typedef {object} PreviewOptions
   * @property {string} code                          the processor module as text
   * @property {string} name                          the processor's registered name
   * @property {PreviewElements} [els]
   * @property {(msg: unknown) => void} [onMessage]   every message the processor posts
   * @property {(preview: Preview) => void} [onReady] once, when the engine exists
   */

  /**
   * @typedef {object} Preview
   * @property {AudioContext | null} ctx
   * @property {AudioWorkletNode | null} node
   * @property {GainNode | null} mon
   * @property {AudioNode | null} src
   * @property {MediaStream | null} stream
   * @property {AudioBuffer | null} file
   * @property {string} fileName
   * @property {boolean} playing
   * @property {{ loop?: AudioBuffer, pink?: AudioBuffer }} buffers
   * @property {() => Promise<Preview>} ensure
   * @property {(msg: unknown) => void} post
   * @property {() => Promise<void>} start
   * @property {() => void} stop
   * @property {(file: Blob & { name?: string }) => Promise<void>} loadFile
   */

  /** What a sound is made with: an audio context, or anything that makes buffers at a rate. */
  /** @typedef {{ sampleRate: number, createBuffer: (channels: number, length: number, rate: number) => AudioBuffer }} BufferMaker */

  const MODULE_PREFIX = "data:application/javascript;charset=utf-8,";
  const MONITOR_OFF_DB = -60;
  const MONITOR_GLIDE_SECONDS = 0.02;
  const START_DELAY_SECONDS = 0.05;
  const NOT_AUDIO = "That file could not be read as audio";
  const PICK = "pick"; // the menu entry that asks for another file once one is loaded
  const PICK_TEXT = "Audio file…";

  /** Monitor gain of a level in dB: silence at −60 and below. @param {number} db */
  function monitorGain(db) {
    return db <= MONITOR_OFF_DB ? 0 : Math.pow(10, db / 20);
  }

  /** The rate asked for in the page address, or 0 (the browser's own). */
  function queryRate() {
    let text = null;
    try {
      text = new URLSearchParams(location.search).get("rate");
    } catch (_) {
      return 0;
    }
    if (text === null || text.trim() === "") return 0;
    const r = Number(text);
    return Number.isFinite(r) && r >= 8000 && r <= 192000 ? r : 0;
  }

  /** @param {unknown} e */
  function reason(e) {
    if (e && typeof e === "object" && "message" in e && /** @type {any} */ (e).message)
      return String(/** @type {any} */ (e).message);
    return String(e);
  }

  // ---------------------------------------------------------------------------------------------
  // Sounds

  /**
   * 8 s of stereo pink noise: per channel, white noise through Paul Kellet's refined filter (seven
   * first-order sections), scaled to an RMS of −18 dBFS.
   * @param {BufferMaker} ctx
   * @returns {AudioBuffer}
   */
  function pinkNoise(ctx) {
    const rate = ctx.sampleRate;
    const n = Math.round(8 * rate);
    const buf = ctx.createBuffer(2, n, rate);
    const work = new Float64Array(n);
    for (let c = 0; c < 2; c++) {
      let b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
      let sum = 0;
      for (let i = 0; i < n; i++) {
        const white = Math.random() * 2 - 1;
        b0 = 0.99886 * b0 + white * 0.0555179;
        b1 = 0.99332 * b1 + white * 0.0750759;
        b2 = 0.969 * b2 + white * 0.153852;
        b3 = 0.8665 * b3 + white * 0.3104856;
        b4 = 0.55 * b4 + white * 0.5329522;
        b5 = -0.7616 * b5 - white * 0.016898;
        const pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
        b6 = white * 0.115926;
        work[i] = pink;
        sum += pink * pink;
      }
      const rms = Math.sqrt(sum / n);
      const gain = rms > 0 ? Math.pow(10, -18 / 20) / rms : 0;
      const out = buf.getChannelData(c);
      for (let i = 0; i < n; i++) out[i] = work[i] * gain;
    }
    return buf;
  }

  /**
   * Two bars of kick, snare, hats and bass at 104 BPM, made from scratch; the same samples every
   * time (one noise generator, seed 7); peak 0.7.
   * @param {BufferMaker} ctx
   * @returns {AudioBuffer}
   */
  function drumLoop(ctx) {
    const rate = ctx.sampleRate;
    const beat = 60 / 104;
    const n = Math.round(8 * beat * rate);
    // every sum is stored straight into the buffer's 32-bit channels
    const buf = ctx.createBuffer(2, n, rate);
    const left = buf.getChannelData(0);
    const right = buf.getChannelData(1);
    const TAU = 2 * Math.PI;

    let seed = 7;
    // seed · 1103515245 + 12345 in double precision, as a 32-bit integer, low 31 bits
    const draw = () => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed / 1073741823 - 1;
    };

    /** @param {number} at @param {number} dur @param {(t: number) => number} f @param {number} [pan] */
    const hit = (at, dur, f, pan = 0) => {
      const from = Math.round(at * rate);
      const count = Math.min(Math.round(dur * rate), n - from);
      const gl = Math.min(1, 1 - pan);
      const gr = Math.min(1, 1 + pan);
      for (let i = 0; i < count; i++) {
        const v = f(i / rate);
        left[from + i] += v * gl;
        right[from + i] += v * gr;
      }
    };

    /** @param {number} t */
    const kick = (t) =>
      Math.sin(TAU * (45 * t + 3.6 * (1 - Math.exp(-t / 0.03)))) * Math.exp(-t / 0.2) * 0.95 +
      (t < 0.004 ? 0.3 * draw() : 0);
    /** @param {number} t */
    const snare = (t) => draw() * 0.5 * Math.exp(-t / 0.085) + Math.sin(TAU * 190 * t) * 0.4 * Math.exp(-t / 0.05);
    let lastHat = 0;
    /** @param {number} g */
    const hat = (g) => (/** @type {number} */ t) => {
      const d = draw();
      const v = (d - lastHat) * g * Math.exp(-t / 0.028);
      lastHat = d;
      return v;
    };
    const bassLength = 2 * beat - 0.02;
    /** @param {number} f */
    const bass = (f) => (/** @type {number} */ t) =>
      (Math.sin(TAU * f * t) + 0.3 * Math.sin(2 * TAU * f * t) + 0.12 * Math.sin(3 * TAU * f * t)) *
      0.3 *
      Math.min(1, t / 0.006) *
      (0.45 + 0.55 * Math.exp(-t / 0.25)) *
      Math.min(1, (bassLength - t) / 0.02);

    for (const b of [0, 1.5, 2, 4, 5.5, 6, 6.75]) hit(b * beat, 0.6, kick);
    for (const b of [1, 3, 5, 7]) hit(b * beat, 0.4, snare, 0.1);
    hit(7.5 * beat, 0.3, (t) => 0.5 * snare(t), -0.1);
    for (let b = 0; b < 16; b++) {
      const off = b % 2 === 1;
      hit((b / 2) * beat, 0.15, hat(off ? 0.2 : 0.11), off ? 0.35 : -0.35);
    }
    [55, 55, 65.41, 49].forEach((f, k) => hit(2 * k * beat, bassLength, bass(f)));

    let peak = 0;
    for (let i = 0; i < n; i++) peak = Math.max(peak, Math.abs(left[i]), Math.abs(right[i]));
    if (peak > 0) {
      const gain = 0.7 / peak;
      for (let i = 0; i < n; i++) {
        left[i] *= gain;
        right[i] *= gain;
      }
    }
    return buf;
  }

  // ---------------------------------------------------------------------------------------------
  // The preview

  /**
   * @param {PreviewOptions} options
   * @returns {Preview}
   */
  function preview(options) {
    const opts = options || /** @type {PreviewOptions} */ ({});
    const els = opts.els || {};
    const code = typeof opts.code === "string" ? opts.code : "";
    const name = typeof opts.name === "string" ? opts.name : "";
    const onMessage = typeof opts.onMessage === "function" ? opts.onMessage : () => {};
    const onReady = typeof opts.onReady === "function" ? opts.onReady : () => {};

    /** @type {Promise<Preview> | null} */
    let making = null;
    let startCount = 0; // the latest start wins when starts overlap

    /** @type {Preview} */
    const pv = {
      ctx: null,
      node: null,
      mon: null,
      src: null,
      stream: null,
      file: null,
      fileName: "",
      playing: false,
      buffers: {},
      ensure,
      post,
      start,
      stop,
      loadFile,
    };

    /** @param {string} text */
    function say(text) {
      if (els.status) els.status.textContent = text;
    }

    function monitorDb() {
      const v = els.monitor ? Number(els.monitor.value) : 0;
      return Number.isFinite(v) ? v : 0;
    }

    /** Makes the audio context, the worklet node and the monitor once; later calls return at once. */
    function ensure() {
      if (pv.ctx && pv.node) return Promise.resolve(pv);
      if (!making) {
        making = make().catch((e) => {
          making = null; // the next start tries again
          throw e;
        });
      }
      return making;
    }

    async function make() {
      const rate = queryRate();
      /** @type {AudioContextOptions} */
      const ctxOptions = { latencyHint: "interactive" };
      if (rate) ctxOptions.sampleRate = rate;
      const ctx = new AudioContext(ctxOptions);
      try {
        await ctx.audioWorklet.addModule(MODULE_PREFIX + encodeURIComponent(code));
        const node = new AudioWorkletNode(ctx, name, {
          numberOfInputs: 1,
          numberOfOutputs: 1,
          outputChannelCount: [2],
          channelCount: 2,
          channelCountMode: "explicit",
        });
        const mon = ctx.createGain();
        mon.gain.value = monitorGain(monitorDb());
        node.connect(mon).connect(ctx.destination);
        node.port.onmessage = (e) => onMessage(e.data);
        pv.ctx = ctx;
        pv.node = node;
        pv.mon = mon;
      } catch (e) {
        ctx.close().catch(() => {});
        throw e;
      }
      onReady(pv);
      return pv;
    }

    /** Delivers a message to the processor; dropped while there is no engine. @param {unknown} msg */
    function post(msg) {
      if (pv.node) pv.node.port.postMessage(msg);
    }

    // what the source menu showed before the picker was opened: a picker closed without a file
    // puts it back (the picker's own "cancel" event says so, where the browser has one)
    let shownBefore = els.source ? els.source.value : "loop";

    function openPicker() {
      if (els.file) els.file.click();
    }

    function pickerClosed() {
      const src = els.source;
      if (src && (src.value === PICK || (src.value === "file" && !pv.file))) src.value = shownBefore;
    }

    /** The menu names the loaded file and offers another one. */
    function showFile() {
      const src = els.source;
      if (!src) return;
      const entry = [...src.options].find((o) => o.value === "file");
      if (!entry) return;
      entry.textContent = pv.fileName || "Audio file";
      if (![...src.options].some((o) => o.value === PICK)) entry.after(new Option(PICK_TEXT, PICK));
      src.value = "file";
      shownBefore = "file";
    }

    /** @param {AudioContext} ctx */
    function muteMonitor(ctx) {
      if (els.monitor) els.monitor.value = String(MONITOR_OFF_DB);
      if (pv.mon) {
        pv.mon.gain.cancelScheduledValues(ctx.currentTime);
        // The value setter takes effect at once for anyone reading the gain, where an
        // automation event is only seen after the audio thread's next quantum.
        pv.mon.gain.value = 0;
      }
    }

    /** Plays the sound the source menu names, from the start, with the song at bar 1. */
    async function start() {
      const mine = ++startCount;
      const kind = els.source ? els.source.value : "loop";
      // The picker opens while the click that asked for it still counts as the user's.
      const pick = (kind === "file" && !pv.file) || kind === PICK;
      if (pick) openPicker();
      try {
        await ensure();
        const ctx = /** @type {AudioContext} */ (pv.ctx);
        const node = /** @type {AudioWorkletNode} */ (pv.node);
        await ctx.resume();
        if (mine !== startCount) return;
        stop();
        if (pick) return;
        let label;
        /** @type {AudioNode} */
        let src;
        if (kind === "input") {
          muteMonitor(ctx); // a microphone must not howl through the speakers
          const stream = await navigator.mediaDevices.getUserMedia({
            audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
          });
          if (mine !== startCount) {
            for (const t of stream.getTracks()) t.stop();
            return;
          }
          pv.stream = stream;
          src = ctx.createMediaStreamSource(stream);
          label = "Live input · monitor muted";
        } else {
          let buffer;
          if (kind === "file") {
            buffer = /** @type {AudioBuffer} */ (pv.file);
            label = pv.fileName;
          } else if (kind === "pink") {
            buffer = pv.buffers.pink || (pv.buffers.pink = pinkNoise(ctx));
            label = "Pink noise";
          } else {
            buffer = pv.buffers.loop || (pv.buffers.loop = drumLoop(ctx));
            label = "Drum loop";
          }
          const s = ctx.createBufferSource();
          s.buffer = buffer;
          s.loop = true;
          s.start(ctx.currentTime + START_DELAY_SECONDS);
          src = s;
        }
        pv.src = src;
        src.connect(node);
        pv.playing = true;
        post({ type: "host", playing: true, ppq: 0 });
        if (els.play) {
          els.play.textContent = "Stop";
          els.play.classList.add("on");
        }
        say(label + " · " + (ctx.sampleRate / 1000).toFixed(1) + " kHz");
      } catch (e) {
        if (mine !== startCount) return;
        stop();
        say("Audio could not start: " + reason(e));
      }
    }

    /** Stops whatever plays; the song stops with it. */
    function stop() {
      const src = pv.src;
      pv.src = null;
      if (src) {
        try {
          src.disconnect();
        } catch (_) {
          // already disconnected
        }
        if (src instanceof AudioScheduledSourceNode) {
          try {
            src.stop();
          } catch (_) {
            // already stopped
          }
        }
      }
      if (pv.stream) {
        for (const t of pv.stream.getTracks()) t.stop();
        pv.stream = null;
      }
      pv.playing = false;
      post({ type: "host", playing: false });
      if (els.play) {
        els.play.textContent = "Play";
        els.play.classList.remove("on");
      }
    }

    /** Reads and decodes a file; on success it becomes the file to play and plays. @param {Blob & { name?: string }} file */
    async function loadFile(file) {
      try {
        await ensure();
      } catch (e) {
        // the audio engine, not the file: the file may well be fine
        pickerClosed();
        say("Audio could not start: " + reason(e));
        return;
      }
      try {
        const ctx = /** @type {AudioContext} */ (pv.ctx);
        const fileName = file && typeof file.name === "string" ? file.name : "";
        say("Reading " + fileName + "…");
        const decoded = await ctx.decodeAudioData(await file.arrayBuffer());
        pv.file = decoded;
        pv.fileName = fileName;
        showFile();
      } catch (_) {
        pickerClosed();
        say(NOT_AUDIO);
        return;
      }
      await start();
    }

    // the page's controls
    if (els.play)
      els.play.addEventListener("click", () => {
        if (pv.playing) {
          startCount++; // a start still on its way is dropped
          stop();
          say("Audio idle");
        } else start();
      });
    if (els.source)
      els.source.addEventListener("change", () => {
        const src = /** @type {HTMLSelectElement} */ (els.source);
        if (src.value === PICK || (src.value === "file" && !pv.file)) {
          openPicker();
          return;
        }
        shownBefore = src.value;
        if (pv.playing) start();
      });
    if (els.file)
      els.file.addEventListener("change", () => {
        const input = /** @type {HTMLInputElement} */ (els.file);
        const chosen = input.files && input.files.length > 0 ? input.files[0] : null;
        input.value = ""; // the same file chosen again loads again
        if (chosen) loadFile(chosen);
        else pickerClosed();
      });
    if (els.file) els.file.addEventListener("cancel", pickerClosed);
    if (els.monitor)
      els.monitor.addEventListener("input", () => {
        if (pv.ctx && pv.mon) pv.mon.gain.setTargetAtTime(monitorGain(monitorDb()), pv.ctx.currentTime, MONITOR_GLIDE_SECONDS);
      });

    return pv;
  }

  Orvale.preview = preview;
  Orvale.sounds = Object.freeze({ pinkNoise, drumLoop });
})();
