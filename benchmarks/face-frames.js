"use strict";
// Frame time of the delay face's scene in headless Chromium (the system's, software rendering).
//
//   node benchmarks/face-frames.js [frames]
//   FACE_PAGE=/other/checkout/web/index.html node benchmarks/face-frames.js   (another copy, to compare)
//
// Opens web/index.html at device pixel ratios 1 and 2 (the scene's canvas at 100 % and at
// 200 % of the design size), lights every arch and keeps a dozen ripples on the water, then
// times the scene's draw with performance.now() over the given number of frames (default 600):
//   draw         the frame's drawing calls, as the face's frame loop makes them
//   draw+flush   the same followed by a one-pixel read, which makes the browser rasterise the
//                frame before the clock stops (an upper bound: the read itself costs a little)
// Prints the median and the 95th percentile in ms.
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { chromium } = require("playwright-core");
const { findChromium } = require("../tests/web/chromium");

const PAGE = process.env.FACE_PAGE ? pathToFileURL(process.env.FACE_PAGE).href : pathToFileURL(path.join(__dirname, "..", "web", "index.html")).href;
const FRAMES = Math.max(50, Number(process.argv[2]) || 600);

/** Runs in the page: times draw over n frames, one per animation frame. */
function measure({ n, flush }) {
  const scene = DelayVell.scene;
  const cv = document.getElementById("scene");
  const ctx = cv.getContext("2d");
  DelayVell.kit.set("feedback", 85);
  DelayVell.kit.set("mix", 60);
  DelayVell.kit.set("highcut", 3000);
  // the face's own loop keeps running; this one draws an extra, timed frame each time
  return new Promise((resolve) => {
    const times = [];
    let clock = 0;
    const frame = () => {
      const now = performance.now();
      DelayVell.live.wet = 0.4;
      DelayVell.live.at = now;
      while (DelayVell.ripples.length < 12) {
        DelayVell.ripples.push({ t0: now - Math.random() * 6 * DelayVell.delayMs(), amp: 0.9 });
      }
      clock += 1 / 60;
      const t0 = performance.now();
      scene.draw(now, clock);
      if (flush) ctx.getImageData(0, 0, 1, 1);
      times.push(performance.now() - t0);
      if (times.length < n) requestAnimationFrame(frame);
      else resolve({ times, px: [cv.width, cv.height] });
    };
    requestAnimationFrame(frame);
  });
}

/** @param {number[]} xs  @param {number} q */
function quantile(xs, q) {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * (s.length - 1) + 0.5))];
}

(async () => {
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
  });
  try {
    console.log(`scene frame time, ${FRAMES} frames each (ms)`);
    for (const ratio of [1, 2]) {
      const context = await browser.newContext({ viewport: { width: 1125, height: 700 }, deviceScaleFactor: ratio });
      const page = await context.newPage();
      await page.goto(PAGE);
      await page.waitForFunction(() => typeof DelayVell === "object" && DelayVell.scene.hasSize());
      for (const flush of [false, true]) {
        const { times, px } = await page.evaluate(measure, { n: FRAMES, flush });
        const name = `${ratio * 100} % (${px[0]} × ${px[1]} px) ${flush ? "draw+flush" : "draw"}`;
        console.log(
          `${name.padEnd(40)} median ${quantile(times, 0.5).toFixed(3)}  p95 ${quantile(times, 0.95).toFixed(3)}`
        );
      }
      await context.close();
    }
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
