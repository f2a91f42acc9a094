"use strict";
// The aqueduct scene's look, pixel by pixel: frames drawn at a fixed clock with fixed values,
// ripples and levels, compared with the reference images in tests/web/fixtures/scene/ (lossless WebP, made from
// the scene as it was drawn before its frame loop learnt to redraw only what changes).
//
// Tolerance: every channel of every pixel within 4 levels (of 255) of the reference, and the
// mean difference over all channels under 0.05 levels. An arch whose light has moved by less
// than a quarter of a level is left as it is, and filtering may round a level differently when
// the same pixels are reached by another path; anything a user could see (a shifted arch, a
// missing ring, a wrong colour) moves far more pixels by far more levels. At a fractional pixel
// ratio the one row of canvas pixels that the water line cuts in two is left out: the scene that
// drew the references left it partly transparent, so it kept some of whatever the frame before
// had there (it is opaque now).
//
//   ZK_SCENE_REFERENCE=write node --test tests/web/scene-look.test.js   writes the missing references
const { test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./harness");

const PAGE = "../../../web/index.html";
const REF = path.join(h.FIXTURES, "scene");
const WRITE = process.env.ZK_SCENE_REFERENCE === "write";
const MAX_LEVELS = 4;
const MAX_MEAN = 0.05;

// Each frame: the face's values, the repeats' level, the ripples (age in delay times, strength),
// the page clock and the running clock. Drawn in this order on one page, so that every frame
// also follows a different one.
const FRAMES = [
  {
    name: "lively",
    v: { feedback: 62, highcut: 4200, mix: 40, div: 2, bypass: 0 },
    wet: 0.3,
    ripples: [
      [0.4, 0.5],
      [1.35, 0.8],
      [3.6, 0.9],
    ],
    now: 5000,
    clock: 12.345,
  },
  { name: "quiet", v: { feedback: 42, highcut: 7000, mix: 28, div: 2, bypass: 0 }, wet: 0, ripples: [], now: 6000, clock: 13.1 },
  {
    name: "bright",
    v: { feedback: 110, highcut: 20000, mix: 100, div: 0, bypass: 0 },
    wet: 1,
    ripples: [[2.2, 1]],
    now: 7000,
    clock: 14,
  },
  {
    name: "bypassed",
    v: { feedback: 85, highcut: 500, mix: 70, div: 5, bypass: 1 },
    wet: 0.5,
    ripples: [[5.5, 1]],
    now: 8000,
    clock: 15.5,
  },
];
const byName = Object.fromEntries(FRAMES.map((f) => [f.name, f]));
// the frames drawn at each pixel ratio, in order; a name seen twice is the same frame drawn again
// after others, compared with the same reference
const RUNS = {
  1: ["lively", "quiet", "bright", "bypassed", "quiet"],
  1.5: ["lively", "quiet", "lively"],
};

/** Runs in the page: sets one frame's inputs, draws it and returns the canvas as a lossless WebP data URL. */
function drawFrame(f) {
  const D = DelayVell;
  for (const [id, x] of Object.entries(f.v)) D.kit.set(id, x);
  const T = D.delayMs();
  D.live.tL = 0;
  D.live.wet = f.wet;
  D.ripples.splice(0, D.ripples.length, ...f.ripples.map(([age, amp]) => ({ t0: f.now - age * T, amp })));
  D.scene.draw(f.now, f.clock);
  return document.getElementById("scene").toDataURL("image/webp", 1);
}

/** Runs in the page: compares two image data URLs of the same size channel by channel, but for the row skip. */
async function compare([got, want, skip]) {
  const load = (src) =>
    new Promise((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => reject(new Error("cannot decode an image"));
      img.src = src;
    });
  const pixels = (img) => {
    const c = document.createElement("canvas");
    c.width = img.width;
    c.height = img.height;
    const x = c.getContext("2d");
    x.drawImage(img, 0, 0);
    return x.getImageData(0, 0, img.width, img.height).data;
  };
  const [a, b] = await Promise.all([load(got), load(want)]);
  if (a.width !== b.width || a.height !== b.height) return { size: [a.width, a.height, b.width, b.height] };
  const pa = pixels(a);
  const pb = pixels(b);
  let max = 0;
  let sum = 0;
  let off = 0;
  for (let i = 0; i < pa.length; i++) {
    if (Math.floor(i / 4 / a.width) === skip) continue;
    const d = Math.abs(pa[i] - pb[i]);
    if (d > max) max = d;
    if (d) off++;
    sum += d;
  }
  return { max, mean: sum / pa.length, off };
}

for (const [ratio, names] of Object.entries(RUNS)) {
  test(`scene look at a pixel ratio of ${ratio}: the same pixels as the reference frames`, async () => {
    const init = ratio === "1" ? undefined : [(r) => Object.defineProperty(window, "devicePixelRatio", { get: () => r }), Number(ratio)];
    const face = await h.open(PAGE, { hosted: false, viewport: { width: 1125, height: 700 }, init });
    await face.page.evaluate(() => document.fonts.ready);
    await face.until((p) => p.evaluate(() => DelayVell.scene.hasSize()));
    for (const f of names.map((n) => byName[n])) {
      const file = path.join(REF, `${f.name}-${ratio}x.webp`);
      const got = await face.page.evaluate(drawFrame, f);
      if (WRITE && !fs.existsSync(file)) {
        fs.mkdirSync(REF, { recursive: true });
        fs.writeFileSync(file, Buffer.from(got.split(",")[1], "base64"));
        continue;
      }
      if (WRITE) continue;
      const want = "data:image/webp;base64," + fs.readFileSync(file).toString("base64");
      // the row the water line cuts in two, when it falls inside a canvas pixel
      const skip = await face.page.evaluate(() => {
        const y = DelayVell.scene.geo.waterY * DelayVell.scene.size.dpr;
        return Number.isInteger(y) ? -1 : Math.floor(y);
      });
      const d = await face.page.evaluate(compare, [got, want, skip]);
      if (d.size) assert.fail(`${f.name}: ${d.size[0]} × ${d.size[1]} px, the reference ${d.size[2]} × ${d.size[3]}`);
      if (d.max > MAX_LEVELS || d.mean > MAX_MEAN) {
        fs.mkdirSync(h.OUT, { recursive: true });
        fs.writeFileSync(path.join(h.OUT, `scene-${f.name}-${ratio}x.webp`), Buffer.from(got.split(",")[1], "base64"));
      }
      assert.ok(d.max <= MAX_LEVELS, `${f.name} at ${ratio}x: a channel ${d.max} levels off (${d.off} channels differ)`);
      assert.ok(d.mean < MAX_MEAN, `${f.name} at ${ratio}x: mean difference ${d.mean.toFixed(4)} levels`);
    }
    await face.close();
  });
}
