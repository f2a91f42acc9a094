"use strict";
/*
 * Shared harness of the page tests.
 *
 *   const h = require("./harness");
 *   const face = await h.open("face.html", { hosted: true, viewport: { width: 1125, height: 700 } });
 *   await face.page.evaluate(() => ZKHost.attach({ app: document.getElementById("app"), width: 900, height: 560 }));
 *   assert.deepEqual(await face.sent(), [{ t: "ready" }]);
 *   await face.state({ p: {}, clip: 1 });
 *   await face.reload();                // the next opening of the page: storage kept
 *   await face.close();                 // also fails the test on any uncaught page error or failed load
 *
 * open(fixture, options) loads tests/web/fixtures/<fixture> (a file:// page; a path relative to
 * the fixtures, such as "../../../web/index.html", opens the product's own page) in headless
 * Chromium (the system's, found on PATH; one browser per test file). A page closed with
 * face.close() is reused by the next open that needs no init script and no fake clock: it is
 * navigated anew, its viewport set and its local storage emptied, so tests do not see each other.
 * Before the page's own scripts run it installs a recorder, window.__zkTest, and, when
 * hosted, a fake plug-in backend as window.__JUCE__.backend built on it:
 *   emitEvent(id, payload)      records { id, payload (as JSON would carry it), listeners }
 *   addEventListener(id, fn)    registers fn; face.state(d) delivers d to every "zkState" listener
 * The recorder also logs every "zkwindow" and "resize" event on window (type, trusted or not,
 * the root's inline zoom at that moment) for face.windowEvents().
 *
 * Options:
 *   hosted    true (default): the fake backend is there when the scripts load; false: a plain browser
 *   viewport  { width, height } in CSS pixels (default 1125 × 700)
 *   clock     true: Playwright's fake clock is installed (setTimeout, performance.now, Date …)
 *             and paused; only face.page.clock.runFor(ms) moves it
 *   storage   { key: value }: local storage is emptied and given these before the page's scripts
 *             run; face.reload() loads the page again with the local storage the page had
 *   init      [fn, arg] or fn: one more init script, run after the recorder and before the page
 *   query     text appended to the fixture's URL (e.g. "?rate=48000"); the harness itself uses
 *             the fragment ("#zktest=…")
 *
 * MODES lists { name, hosted } for tests that run once hosted and once in a plain browser:
 *   for (const mode of h.MODES) test(`… (${mode.name})`, async () => { const face = await h.open("x.html", { hosted: mode.hosted }); … });
 * OUT is tests/web/out/ (git-ignored), for screenshots: face.page.screenshot({ path: path.join(h.OUT, "x.png") }).
 */
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { after } = require("node:test");
const { chromium } = require("playwright-core");
const { findChromium } = require("./chromium");

const FIXTURES = path.join(__dirname, "fixtures");
// screenshots and other output of a test run (git-ignored)
const OUT = path.join(__dirname, "out");

const LAUNCH_ARGS = [
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// How long face.until waits by default before it fails.
const UNTIL_MS = 15000;
// How long a page may take to load. A local page loads in well under a second, but one was seen
// to take more than Playwright's default 30 s beside the window and Ardour tests on two loaded
// cores (Chromium runs some of its work at a lowered priority).
const NAVIGATION_MS = 90000;

const MODES = Object.freeze([
  Object.freeze({ name: "hosted", hosted: true }),
  Object.freeze({ name: "browser", hosted: false }),
]);

/** @type {Promise<import("playwright-core").Browser> | null} */
let browserPromise = null;

function browser() {
  if (!browserPromise) {
    browserPromise = chromium.launch({ executablePath: findChromium(), headless: true, args: LAUNCH_ARGS });
  }
  return browserPromise;
}

after(async () => {
  if (!browserPromise) return;
  const b = await browserPromise.catch(() => null);
  browserPromise = null;
  if (b) await b.close();
});

// Runs in the page before any of its scripts. Its settings come in the address's fragment
// ("#zktest=" + JSON), so that one page can serve test after test.
function installRecorder() {
  const m = /#zktest=([^&]*)/.exec(location.hash);
  if (!m) return;
  const opts = JSON.parse(decodeURIComponent(m[1]));
  const events = [];
  const windowLog = [];
  const listeners = Object.create(null);
  const backend = {
    emitEvent(id, payload) {
      const copy = payload === undefined ? undefined : JSON.parse(JSON.stringify(payload));
      events.push({ id, payload: copy, listeners: (listeners.zkState || []).length });
    },
    addEventListener(id, fn) {
      (listeners[id] = listeners[id] || []).push(fn);
      return [id, listeners[id].length - 1];
    },
  };
  const record = (e) => {
    const app = document.getElementById("app");
    windowLog.push({ type: e.type, trusted: e.isTrusted, zoom: app ? app.style.zoom : "" });
  };
  window.addEventListener("zkwindow", record);
  window.addEventListener("resize", record);
  Object.defineProperty(window, "__zkTest", {
    value: {
      backend,
      events,
      windowLog,
      listeners,
      deliver(id, d) {
        for (const fn of listeners[id] || []) fn(d);
      },
    },
  });
  // Every document starts with exactly the storage it is given: a test's seed when it opens the
  // page, what the last document held after face.reload(). Nothing is left to Chromium's carrying
  // storage from one document to the next, which is not in step with the page's writes.
  localStorage.clear();
  sessionStorage.clear();
  for (const [k, v] of Object.entries(opts.storage)) localStorage.setItem(k, v);
  if (opts.hosted) window.__JUCE__ = { backend };
}

// A page without extra init scripts or fake clock goes back here after its test and serves the next.
/** @type {{ context: import("playwright-core").BrowserContext, page: import("playwright-core").Page } | null} */
let idle = null;
/** @type {WeakMap<import("playwright-core").Page, { errors: Error[] }>} */
const current = new WeakMap();

/**
 * @param {string} fixture  file name under tests/web/fixtures (or a path relative to it)
 * @param {{ hosted?: boolean, viewport?: { width: number, height: number }, clock?: boolean,
 *           storage?: Record<string, string>, init?: Function | [Function, unknown], query?: string }} [options]
 */
async function open(fixture, options = {}) {
  const hosted = options.hosted !== false;
  const viewport = options.viewport || { width: 1125, height: 700 };
  const reusable = !options.init && !options.clock;
  let context;
  let page;
  if (reusable && idle) {
    ({ context, page } = idle);
    idle = null;
    await page.goto("about:blank");
    await page.setViewportSize(viewport);
  } else {
    const b = await browser();
    context = await b.newContext({ viewport });
    page = await context.newPage();
    page.setDefaultNavigationTimeout(NAVIGATION_MS);
    page.on("pageerror", (e) => current.get(page).errors.push(e));
    // a script, style sheet or font that does not load counts as a page error too
    page.on("requestfailed", (r) => {
      if (!r.url().startsWith("about:")) current.get(page).errors.push(new Error("cannot load " + r.url()));
    });
    await page.addInitScript(installRecorder);
    if (options.init) {
      const [fn, arg] = Array.isArray(options.init) ? options.init : [options.init, undefined];
      await page.addInitScript(fn, arg);
    }
    if (options.clock) {
      // fake time stands still until the test moves it with page.clock.runFor
      await page.clock.install({ time: 0 });
      await page.clock.pauseAt(1000);
    }
  }
  const errors = [];
  current.set(page, { errors });
  /** @param {Record<string, string>} storage */
  const address = (storage) =>
    pathToFileURL(path.join(FIXTURES, fixture)).href +
    (options.query || "") +
    "#zktest=" +
    encodeURIComponent(JSON.stringify({ hosted, storage }));
  await page.goto(address(options.storage || {}));

  return {
    page,
    context,
    errors,
    hosted,
    /** every emitted event: { id, payload, listeners (number of "zkState" listeners then) } */
    events: () => page.evaluate(() => window.__zkTest.events.slice()),
    /** the payloads of the "zk" events so far */
    sent: () => page.evaluate(() => window.__zkTest.events.filter((e) => e.id === "zk").map((e) => e.payload)),
    /** the "zk" payloads so far, then forgets them */
    take: () =>
      page.evaluate(() => window.__zkTest.events.splice(0).filter((e) => e.id === "zk").map((e) => e.payload)),
    /** loads the page again, keeping its local storage (use this, not page.reload) */
    async reload() {
      // Chromium commits local storage to its store asynchronously, and the next document can be
      // served an older copy (seen: a value seeded two documents earlier). So the page's storage is
      // read here and seeded into the next document, which is what a browser keeps between openings.
      const kept = await page.evaluate(() => Object.fromEntries(Object.entries(localStorage)));
      await page.goto("about:blank");
      await page.goto(address(kept));
    },
    /** delivers a "zkState" message to the page's listeners */
    state: (d) => page.evaluate((m) => window.__zkTest.deliver("zkState", m), d),
    /** the "zkwindow" and "resize" events on window so far */
    windowEvents: () => page.evaluate(() => window.__zkTest.windowLog.slice()),
    clearWindowEvents: () => page.evaluate(() => void window.__zkTest.windowLog.splice(0)),
    /** waits (in real time, at most ms) until fn(page) resolves truthy. The default bound is
        generous: a loaded two-core machine can take seconds to start an audio context or to
        deliver input events, and a condition that holds returns at once. */
    async until(fn, ms = UNTIL_MS) {
      const end = Date.now() + ms;
      for (;;) {
        if (await fn(page)) return;
        if (Date.now() > end) throw new Error("page tests: condition not met within " + ms + " ms");
        await new Promise((r) => setTimeout(r, 20));
      }
    },
    async close() {
      current.set(page, { errors: [] });
      if (reusable && !idle && errors.length === 0) idle = { context, page };
      else await context.close();
      if (errors.length) throw new Error("uncaught page error: " + errors.map((e) => e.message).join("; "));
    },
  };
}

module.exports = { open, MODES, FIXTURES, OUT };
