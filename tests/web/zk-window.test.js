"use strict";
// ZKWindow: the face's scale, the size menu, the stored choice and the resize handling.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

const KEY = "zk-test";
const STORE = "zkwin2." + KEY;

/** Calls ZKWindow.init the way the chassis kit does; noMenu removes the menu first. */
function init(face, { noMenu = false, key = KEY } = {}) {
  return face.page.evaluate(
    ({ noMenu, key }) => {
      if (noMenu) document.getElementById("winSize").remove();
      ZKWindow.init(document.getElementById("app"), 900, 560, key);
    },
    { noMenu, key }
  );
}

const zoom = (face) => face.page.evaluate(() => Number(document.getElementById("app").style.zoom));
const applications = async (face) => (await face.windowEvents()).filter((e) => e.type === "zkwindow").length;

test("scale for each mode and window", async () => {
  const cases = [
    { w: 800, h: 500, stored: "1", want: 500 / 576 }, // ≈ 0.868: smaller than the design, so shrunk
    // a chosen size that does not fit: the largest listed size that does (the menu and the foot
    // stay within reach); when none fits, the smallest, and the page scrolls
    { w: 800, h: 500, stored: "1.25", want: 0.75 },
    { w: 1300, h: 800, stored: "1.5", want: 1.25 }, // room for 1.43 at most
    { w: 1400, h: 900, stored: "1.5", want: 1.5 },
    { w: 300, h: 200, stored: "1.5", want: 0.75, scroll: true },
    { w: 1920, h: 1080, stored: "fit", want: 1.875 },
    { w: 1920, h: 1080, stored: "1", want: 1 }, // never enlarged
    { w: 1920, h: 1080, stored: null, want: 1 }, // nothing stored: 100 %
    { w: 800, h: 500, stored: "2", want: 500 / 576 }, // not a size: taken as "1"
    { w: 4000, h: 3000, stored: "fit", want: 2 },
    { w: 300, h: 200, stored: "fit", want: 0.5, scroll: true },
    { w: 300, h: 200, stored: "1", want: 0.5, scroll: true },
    { w: 300, h: 200, stored: "0.75", want: 0.75, scroll: true },
    { w: 1920, h: 1080, stored: "fit", noMenu: true, want: 1.875 },
  ];
  for (const c of cases) {
    const face = await h.open("face.html", {
      hosted: false,
      viewport: { width: c.w, height: c.h },
      storage: c.stored === null ? {} : { [STORE]: c.stored },
    });
    await init(face, { noMenu: c.noMenu });
    const label = `${c.w} × ${c.h}, stored ${c.stored}${c.noMenu ? ", no menu" : ""}`;
    assert.ok(Math.abs((await zoom(face)) - c.want) < 5e-4, `${label}: zoom ${await zoom(face)}, want ${c.want}`);
    // applied once: "zkwindow" then "resize", both already carrying the new zoom
    const log = await face.windowEvents();
    assert.deepEqual(
      log.map((e) => [e.type, e.trusted]),
      [
        ["zkwindow", false],
        ["resize", false],
      ],
      label
    );
    assert.ok(log.every((e) => Math.abs(Number(e.zoom) - c.want) < 5e-4), label);
    // the menu shows a chosen size as it is in force; the choice itself stays stored
    const got = await face.page.evaluate((key) => {
      const m = document.getElementById("winSize");
      return { scroll: document.body.classList.contains("zkWinScroll"), menu: m ? m.value : null, stored: localStorage.getItem(key) };
    }, STORE);
    assert.equal(got.scroll, c.scroll === true, `${label}: scrolls`);
    if (!c.noMenu && c.stored !== null && c.stored !== "fit" && c.stored !== "1" && c.stored !== "2") {
      assert.equal(got.menu, String(c.want), `${label}: menu`);
    }
    assert.equal(got.stored, c.stored, `${label}: stored`);
    await face.close();
  }
});

for (const mode of h.MODES) {
  test(`size menu, stored choice and page classes (${mode.name})`, async () => {
    const face = await h.open("face.html", { hosted: mode.hosted, viewport: { width: 1920, height: 1080 } });
    const { page } = face;
    await init(face);
    const menu = await page.evaluate(() => {
      const m = document.getElementById("winSize");
      const app = document.getElementById("app");
      return {
        options: [...m.options].map((o) => [o.value, o.text]),
        value: m.value,
        title: m.title,
        cls: m.className,
        bodyWin: document.body.classList.contains("win"),
        appWin: app.classList.contains("win"),
        w: app.style.getPropertyValue("--w"),
        h: app.style.getPropertyValue("--h"),
        styles: document.querySelectorAll("#zkWinCss").length,
        box: [app.getBoundingClientRect().width, app.getBoundingClientRect().height],
        scrolls: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth,
      };
    });
    assert.deepEqual(menu.options, [
      ["0.75", "75 %"],
      ["0.9", "90 %"],
      ["1", "100 %"],
      ["1.1", "110 %"],
      ["1.25", "125 %"],
      ["1.5", "150 %"],
      ["fit", "Fit"],
    ]);
    assert.equal(menu.value, "1");
    assert.equal(menu.title, "Window size — designed at 900 × 560");
    assert.match(menu.cls, /\bzkWinSize\b/);
    assert.ok(menu.bodyWin && menu.appWin);
    assert.deepEqual([menu.w, menu.h, menu.styles], ["900px", "560px", 1]);
    assert.deepEqual(menu.box, [900, 560]);
    assert.equal(menu.scrolls, false);

    await face.clearWindowEvents();
    await page.selectOption("#winSize", "1.25");
    assert.equal(await zoom(face), 1.25);
    assert.deepEqual((await face.windowEvents()).map((e) => e.type), ["zkwindow", "resize"]);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORE), "1.25");
    // the on-screen size follows the zoom
    assert.deepEqual(
      await page.evaluate(() => Math.round(document.getElementById("app").getBoundingClientRect().width)),
      1125
    );

    // the next opening restores the choice; another face keeps its own
    await face.reload();
    await init(face);
    assert.equal(await page.evaluate(() => document.getElementById("winSize").value), "1.25");
    assert.equal(await zoom(face), 1.25);
    await face.reload();
    await init(face, { key: "zk-other" });
    assert.equal(await zoom(face), 1);
    await face.close();
  });
}

test("unusable local storage leaves the menu working", async () => {
  const cases = {
    // reading window.localStorage itself throws, as in a page whose storage is blocked
    blocked: () =>
      Object.defineProperty(window, "localStorage", {
        get() {
          throw new DOMException("blocked", "SecurityError");
        },
      }),
    // every read and write throws, as with a full or broken store
    failing: () => {
      Storage.prototype.getItem = () => {
        throw new DOMException("broken", "UnknownError");
      };
      Storage.prototype.setItem = () => {
        throw new DOMException("full", "QuotaExceededError");
      };
    },
    missing: () => Object.defineProperty(window, "localStorage", { value: undefined }),
  };
  for (const [name, breakStorage] of Object.entries(cases)) {
    const face = await h.open("face.html", { hosted: false, viewport: { width: 1920, height: 1080 }, init: breakStorage });
    await init(face);
    assert.equal(await zoom(face), 1, name);
    await face.page.selectOption("#winSize", "1.5");
    assert.equal(await zoom(face), 1.5, name);
    await face.page.selectOption("#winSize", "fit");
    assert.equal(await zoom(face), 1.875, name);
    await face.close(); // fails on any uncaught error
  }
});

test("a burst of resizes in Fit applies once, 80 ms after the last; the module's own resize starts nothing", async () => {
  const face = await h.open("face.html", {
    hosted: false,
    clock: true,
    viewport: { width: 1000, height: 700 },
    storage: { [STORE]: "fit" },
  });
  const { page } = face;
  await init(face);
  assert.equal(await applications(face), 1);
  // the "resize" dispatched while applying must not schedule another application
  await page.clock.runFor(1000);
  assert.equal(await applications(face), 1);

  // a real change of the window, followed by a burst of resize events 30 ms apart
  await page.setViewportSize({ width: 1200, height: 800 });
  await face.until(async () => (await face.windowEvents()).some((e) => e.type === "resize" && e.trusted));
  for (let i = 0; i < 4; i++) {
    await page.clock.runFor(30);
    await page.evaluate(() => window.dispatchEvent(new Event("resize")));
  }
  await page.clock.runFor(79);
  assert.equal(await applications(face), 1, "nothing before 80 ms after the last resize");
  await page.clock.runFor(1);
  assert.equal(await applications(face), 2, "applied 80 ms after the last resize");
  assert.ok(Math.abs((await zoom(face)) - 1200 / 916) < 5e-4);
  await page.clock.runFor(1000);
  assert.equal(await applications(face), 2, "applied once");

  // the same in "1", where a window smaller than the design shrinks the face
  await page.selectOption("#winSize", "1");
  assert.equal(await applications(face), 3);
  await page.setViewportSize({ width: 800, height: 500 });
  await face.until(async () => (await face.windowEvents()).filter((e) => e.type === "resize" && e.trusted).length >= 2);
  await page.clock.runFor(80);
  assert.equal(await applications(face), 4);
  assert.ok(Math.abs((await zoom(face)) - 500 / 576) < 5e-4);
  await page.clock.runFor(1000);
  assert.equal(await applications(face), 4);
  await face.close();
});

test("a fixed size ignores resizes while it fits, and is brought within reach when it no longer does", async () => {
  const face = await h.open("face.html", {
    hosted: false,
    clock: true,
    viewport: { width: 1400, height: 900 },
    storage: { [STORE]: "1.1" },
  });
  const { page } = face;
  await init(face);
  await face.clearWindowEvents();
  await page.setViewportSize({ width: 1200, height: 800 }); // 1.1 still fits
  await face.until(async () => (await face.windowEvents()).some((e) => e.type === "resize" && e.trusted));
  await page.evaluate(() => window.dispatchEvent(new Event("resize")));
  await page.clock.runFor(1000);
  assert.equal(await applications(face), 0);
  assert.equal(await zoom(face), 1.1);
  // smaller than 1.1 needs: 100 % is the largest that fits, and the menu says so
  await page.setViewportSize({ width: 950, height: 620 });
  await face.until(async () => (await face.windowEvents()).filter((e) => e.type === "resize" && e.trusted).length >= 2);
  await page.clock.runFor(1000);
  assert.equal(await applications(face), 1);
  assert.equal(await zoom(face), 1);
  assert.equal(await page.inputValue("#winSize"), "1");
  // room again: the choice comes back
  await page.setViewportSize({ width: 1400, height: 900 });
  await face.until(async () => (await face.windowEvents()).filter((e) => e.type === "resize" && e.trusted).length >= 3);
  await page.clock.runFor(1000);
  assert.equal(await zoom(face), 1.1);
  assert.equal(await page.inputValue("#winSize"), "1.1");
  await face.close();
});
