"use strict";
// Frame time of the delay face's scene in headless Chromium (the system's, software rendering).
//
//   node benchmarks/face-frames.js [frames]
//   FACE_PAGE=/other/checkout/web/index.html node benchmarks/face-frames.js   (another copy, to compare)
//   FACE=full node benchmarks/face-frames.js                                   (Orvale Delay's face)
//
// Opens web/index.html (FACE=full: web/full/index.html, its scene in ping-pong) at device pixel
// ratios 1 and 2 (the scene's canvas at 100 % and at 200 % of the design size) and times the
// scene's draw with performance.now() over the given number of frames (default 600), one per
// animation frame, in two states:
//   busy         every arch lit and a dozen ripples on the water: the frame the face draws while
//                repeats play
//   quiet        no ripple and no repeats: only the water trembles (the face then draws 15 such
//                frames a second)
// and two ways:
//   draw         the frame's drawing calls, as the face's frame loop makes them
//   draw+flush   the same followed by a one-pixel read, which makes the browser rasterise the
//                frame before the clock stops (an upper bound: the read itself costs a little)
// Prints the mean, the median and the 95th percentile in ms. Then, on Linux, the processor time
// the whole browser spends while the face runs on its own for 5 s (its frame loop as it runs
// with nothing playing), as a share of one core, beside an empty page.
const fs = require("node:fs");
const path = require("node:path");
const { execFileSync } = require("node:child_process");
const { pathToFileURL } = require("node:url");
const { chromium } = require("playwright-core");
const { findChromium } = require("../tests/web/chromium");

const FULL = process.env.FACE === "full";
const GLOBAL = FULL ? "DelayFull" : "DelayVell"; // the face's page global
const PAGE = pathToFileURL(process.env.FACE_PAGE || path.join(__dirname, "..", "web", ...(FULL ? ["full", "index.html"] : ["index.html"]))).href;
const FRAMES = Math.max(50, Number(process.argv[2]) || 600);
const MARK = "--zk-face-frames-" + process.pid; // finds this run's browser among the processes
const HZ = 100; // clock ticks per second on Linux

/** Runs in the page: times draw over n frames, one per animation frame. */
function measure({ n, flush, busy, face }) {
  const F = window[face];
  const scene = F.scene;
  const cv = document.getElementById("scene");
  const ctx = cv.getContext("2d");
  F.kit.set("feedback", 85);
  F.kit.set("mix", 60);
  F.kit.set("highcut", 3000);
  if (F.kit.v.mode !== undefined) F.kit.set("mode", 1); // two lanes of rings
  // the face's own loop keeps running; this one draws an extra, timed frame each time
  return new Promise((resolve) => {
    const times = [];
    let clock = 0;
    const frame = () => {
      const now = performance.now();
      F.live.wet = busy ? 0.4 : 0;
      F.live.at = now;
      if (!busy) F.ripples.splice(0);
      while (busy && F.ripples.length < 12) {
        F.ripples.push({ t0: now - Math.random() * 6 * F.delayMs(), amp: 0.9 });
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

/**
 * Processor time of a process and all its descendants, in clock ticks (Linux /proc).
 * @param {string} root  process id
 */
function ticks(root) {
  let total = 0;
  const todo = [root];
  while (todo.length) {
    const pid = /** @type {string} */ (todo.pop());
    try {
      const fields = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      total += Number(fields[11]) + Number(fields[12]); // utime + stime
      todo.push(...fs.readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(/\s+/).filter(Boolean));
    } catch (_) {
      // gone, or not Linux
    }
  }
  return total;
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
    args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", MARK],
  });
  try {
    console.log(`scene frame time, ${FRAMES} frames each (ms)`);
    for (const ratio of [1, 2]) {
      const context = await browser.newContext({ viewport: { width: 1125, height: 700 }, deviceScaleFactor: ratio });
      const page = await context.newPage();
      await page.goto(PAGE);
      await page.waitForFunction((face) => typeof window[face] === "object" && window[face].scene.hasSize(), GLOBAL);
      for (const busy of [true, false]) {
        for (const flush of [false, true]) {
          const { times, px } = await page.evaluate(measure, { n: FRAMES, flush, busy, face: GLOBAL });
          const name = `${ratio * 100} % (${px[0]} × ${px[1]} px) ${busy ? "busy" : "quiet"} ${flush ? "draw+flush" : "draw"}`;
          const mean = times.reduce((a, b) => a + b, 0) / times.length;
          console.log(
            `${name.padEnd(46)} mean ${mean.toFixed(3)}  median ${quantile(times, 0.5).toFixed(3)}  p95 ${quantile(times, 0.95).toFixed(3)}`
          );
        }
      }
      await context.close();
    }

    let root = "";
    try {
      root = execFileSync("pgrep", ["-o", "-f", "--", MARK], { stdio: ["ignore", "pipe", "ignore"] }).toString().trim();
    } catch (_) {
      // no pgrep or no /proc: the load figures are left out
    }
    if (root && fs.existsSync(`/proc/${root}/task/${root}/children`)) {
      console.log("browser processor time while the face runs on its own for 5 s (% of one core)");
      for (const [name, ratio, url] of [
        ["empty page", 1, "about:blank"],
        ["face at 100 %", 1, PAGE],
        ["face at 200 %", 2, PAGE],
      ]) {
        const context = await browser.newContext({ viewport: { width: 1125, height: 700 }, deviceScaleFactor: ratio });
        const page = await context.newPage();
        await page.goto(String(url));
        await page.waitForTimeout(1000);
        const t0 = ticks(root);
        await page.waitForTimeout(5000);
        console.log(`${String(name).padEnd(46)} ${(((ticks(root) - t0) / HZ / 5) * 100).toFixed(0)} %`);
        await context.close();
      }
    }
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
