/*
 * delay-full-presets.js: the page global OrvaleDelayPresets, the factory presets of
 * Orvale Delay. The plug-in keeps the same table for its program list; the two are
 * held equal by a test, so a change here is a change there.
 *
 * Every preset sets every setting but Bypass. Values are in the settings' own units:
 * times in ms, tempo in BPM, frequencies in Hz, amounts in %, output in dB, spread
 * from -100 to 100; choices as option index (flavour: 0 Digital, 1 Tape, 2 Analog,
 * 3 Diffuse; mode: 0 Stereo, 1 Ping-pong, 2 Dual; div: 0 "1/2", 1 "1/4", 2 "1/8",
 * 3 "1/8 D", 4 "1/8 T", 5 "1/16"); switches (sync, hold) as 0 or 1.
 *
 * API
 *   OrvaleDelayPresets   frozen array of { name, values: { <setting id>: number } }, in menu order
 */
var OrvaleDelayPresets = (function () {
  "use strict";

  /**
   * @typedef {object} PresetValues
   * @property {number} time
   * @property {number} tempo
   * @property {number} feedback
   * @property {number} lowcut
   * @property {number} highcut
   * @property {number} duck
   * @property {number} mix
   * @property {number} out
   * @property {number} spread
   * @property {number} moddepth
   * @property {number} modrate
   * @property {number} width
   * @property {number} flavour
   * @property {number} mode
   * @property {number} div
   * @property {number} sync
   * @property {number} hold
   */

  /** @typedef {{ name: string, values: Readonly<PresetValues> }} Preset */

  /**
   * @param {string} name
   * @param {PresetValues} values
   * @returns {Readonly<Preset>}
   */
  const preset = (name, values) => Object.freeze({ name, values: Object.freeze(values) });

  /** @type {ReadonlyArray<Readonly<Preset>>} */
  const PRESETS = Object.freeze([
    // the settings a fresh instance starts with
    preset("Default", {
      time: 380, tempo: 120, feedback: 42, lowcut: 120, highcut: 7000, duck: 0, mix: 28, out: 0,
      spread: 50, moddepth: 0, modrate: 0.6, width: 100, flavour: 1, mode: 0, div: 2, sync: 0, hold: 0,
    }),
    // one short, bright repeat, close to the source
    preset("Slapback", {
      time: 105, tempo: 120, feedback: 10, lowcut: 160, highcut: 6500, duck: 0, mix: 30, out: 0,
      spread: 50, moddepth: 0, modrate: 0.6, width: 70, flavour: 1, mode: 0, div: 2, sync: 0, hold: 0,
    }),
    // dark, long-running tape repeats on the dotted eighth
    preset("Dub Tape Echo", {
      time: 430, tempo: 120, feedback: 86, lowcut: 180, highcut: 2600, duck: 0, mix: 36, out: 0,
      spread: 50, moddepth: 10, modrate: 0.35, width: 120, flavour: 1, mode: 0, div: 3, sync: 1, hold: 0,
    }),
    preset("Ping-pong Eighths", {
      time: 250, tempo: 120, feedback: 50, lowcut: 220, highcut: 9000, duck: 0, mix: 32, out: 0,
      spread: 50, moddepth: 0, modrate: 0.6, width: 100, flavour: 0, mode: 1, div: 2, sync: 1, hold: 0,
    }),
    preset("Dotted Analog", {
      time: 375, tempo: 120, feedback: 46, lowcut: 120, highcut: 4800, duck: 0, mix: 30, out: 0,
      spread: 50, moddepth: 6, modrate: 0.5, width: 100, flavour: 2, mode: 0, div: 3, sync: 1, hold: 0,
    }),
    // the repeats step aside while the voice sings and bloom in the gaps
    preset("Ducked Vocal", {
      time: 500, tempo: 120, feedback: 38, lowcut: 260, highcut: 6000, duck: 70, mix: 36, out: 0,
      spread: 50, moddepth: 0, modrate: 0.6, width: 110, flavour: 1, mode: 0, div: 1, sync: 1, hold: 0,
    }),
    preset("Diffuse Wash", {
      time: 540, tempo: 120, feedback: 74, lowcut: 200, highcut: 5200, duck: 20, mix: 38, out: 0,
      spread: 50, moddepth: 28, modrate: 0.3, width: 160, flavour: 3, mode: 0, div: 2, sync: 0, hold: 0,
    }),
    // a short, swaying copy that thickens rather than repeats
    preset("Chorus Echo", {
      time: 24, tempo: 120, feedback: 18, lowcut: 80, highcut: 12000, duck: 0, mix: 42, out: 0,
      spread: 50, moddepth: 55, modrate: 0.8, width: 150, flavour: 0, mode: 0, div: 2, sync: 0, hold: 0,
    }),
    // the loop frozen at its length: play into it, then hold
    preset("Frozen Loop", {
      time: 500, tempo: 120, feedback: 60, lowcut: 120, highcut: 9000, duck: 0, mix: 50, out: 0,
      spread: 50, moddepth: 0, modrate: 0.6, width: 100, flavour: 0, mode: 0, div: 0, sync: 1, hold: 1,
    }),
    // the right side runs at one and a half times the left
    preset("Wide Dual", {
      time: 320, tempo: 120, feedback: 40, lowcut: 150, highcut: 7500, duck: 0, mix: 32, out: 0,
      spread: 58, moddepth: 0, modrate: 0.6, width: 180, flavour: 1, mode: 2, div: 2, sync: 0, hold: 0,
    }),
    preset("Triplet Bounce", {
      time: 167, tempo: 120, feedback: 44, lowcut: 200, highcut: 7000, duck: 0, mix: 28, out: 0,
      spread: 50, moddepth: 0, modrate: 0.6, width: 100, flavour: 1, mode: 1, div: 4, sync: 1, hold: 0,
    }),
    preset("Half-note Drift", {
      time: 1000, tempo: 120, feedback: 62, lowcut: 300, highcut: 3400, duck: 35, mix: 30, out: 0,
      spread: 50, moddepth: 18, modrate: 0.2, width: 140, flavour: 1, mode: 0, div: 0, sync: 1, hold: 0,
    }),
    // gritty, narrow sixteenths with a quick wobble
    preset("Lo-fi Sixteenths", {
      time: 125, tempo: 120, feedback: 58, lowcut: 420, highcut: 2200, duck: 0, mix: 30, out: 0,
      spread: 50, moddepth: 14, modrate: 4.5, width: 60, flavour: 2, mode: 0, div: 5, sync: 1, hold: 0,
    }),
  ]);

  return PRESETS;
})();
