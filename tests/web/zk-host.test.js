"use strict";
// ZKHost: requests to the plug-in, state messages, fitting the face, the size menu and the
// standalone labels; and in a plain browser, that it does nothing.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness");

/** A plain state message as the plug-in sends it about thirty times a second. */
function plainState(extra = {}) {
  return {
    p: { div: 4, feedback: 40, highcut: 6000, mix: 30, bypass: false },
    x: {},
    peak: 0,
    rms: 0,
    clip: 1,
    bpm: 120,
    playing: false,
    ppq: 0,
    hasPos: false,
    ...extra,
  };
}
const fullState = (extra = {}) => plainState({ ui: "", sr: 48000, standalone: false, ...extra });

/**
 * Attaches the way the chassis kit does, and then starts the window module (unless win is false);
 * the page keeps what the callbacks saw in window.seen.
 */
function attach(face, { hide, throwing = false, win = true } = {}) {
  return face.page.evaluate(
    ({ hide, throwing, win }) => {
      window.seen = [];
      ZKHost.attach({
        app: document.getElementById("app"),
        width: 900,
        height: 560,
        hide,
        onUi: (ui) => {
          window.seen.push(["ui", ui, ZKHost.started]);
        },
        onState: (d) => {
          window.seen.push(["state", d.bpm, ZKHost.started]);
          ZKHost.set("feedback", 1); // dropped while the first message is being handled
          if (throwing) throw new Error("faulty face");
        },
      });
      const fitted = document.getElementById("app").style.transform; // fitted before attach returns
      if (win) ZKWindow.init(document.getElementById("app"), 900, 560, "zk-test");
      return fitted;
    },
    { hide, throwing, win }
  );
}

/** What the bridge did to the page. */
function layout(face) {
  return face.page.evaluate(() => {
    const app = document.getElementById("app");
    const r = app.getBoundingClientRect();
    const b = document.body.getBoundingClientRect();
    const m = /^scale\(([^)]+)\)$/.exec(app.style.transform);
    return {
      scale: m ? Number(m[1]) : null,
      origin: getComputedStyle(app).transformOrigin,
      app: [r.left, r.top, r.width, r.height],
      body: [b.width, b.height],
      clip: ZKHost.clip,
    };
  });
}

const near = (a, b, eps = 1e-3) => Math.abs(a - b) < eps;

test("attach: hosted style, hidden elements, root marked, then ready after the one listener", async () => {
  const face = await h.open("face.html");
  await face.page.evaluate(() => (document.getElementById("app").style.zoom = "1.5")); // a fit made before attaching
  assert.equal(await attach(face, { hide: [".ad", "#nothing", "::bad selector", 42] }), "scale(1.25)");
  const page = await face.page.evaluate(() => {
    const app = document.getElementById("app");
    const shown = (sel) => {
      const cs = getComputedStyle(document.querySelector(sel));
      return cs.display !== "none" && cs.visibility !== "hidden";
    };
    return {
      active: ZKHost.active,
      hosted: document.body.classList.contains("hosted"),
      marked: app.getAttribute("data-zkhost"),
      inlineZoom: app.style.getPropertyValue("zoom"),
      radius: getComputedStyle(app).borderTopLeftRadius,
      hiddenAd: document.querySelector(".ad").classList.contains("zkHostHide"),
      adBox: document.querySelector(".ad").getBoundingClientRect().width > 0,
      shown: ["#status", ".ad", ".std", "#play", "#source"].map((s) => [s, shown(s)]),
      background: getComputedStyle(document.body).backgroundColor,
      rules: [...document.styleSheets].flatMap((s) => [...s.cssRules].map((r) => r.cssText)),
    };
  });
  assert.equal(page.active, true);
  assert.equal(page.hosted, true);
  assert.equal(page.marked, "");
  assert.equal(page.inlineZoom, "");
  assert.equal(page.hiddenAd, true);
  assert.equal(page.adBox, true, "a hidden element keeps its space");
  assert.deepEqual(page.shown, [
    ["#status", true],
    [".ad", false],
    [".std", false],
    ["#play", false],
    ["#source", false],
  ]);
  assert.equal(page.background, "rgb(5, 5, 6)");
  for (const rule of ["html:has(body.hosted)", "[data-zkhost]", "body.hosted.win", "body.hosted #app"]) {
    assert.ok(page.rules.some((r) => r.startsWith(rule)), rule);
  }
  const events = await face.events();
  assert.deepEqual(events, [{ id: "zk", payload: { t: "ready" }, listeners: 1 }]);
  // a second attach does nothing
  await attach(face);
  assert.deepEqual(await face.sent(), [{ t: "ready" }]);
  assert.equal(await face.page.evaluate(() => window.__zkTest.listeners.zkState.length), 1);
  await face.close();
});

test("fit: the face fills the visible part with its aspect kept", async () => {
  const cases = [
    { w: 1125, h: 700, scale: 1.25, body: [1125, 700] },
    { w: 1125, h: 560, scale: 1, body: [1125, 560] }, // the height limits it; a band is left on the right
    { w: 1000, h: 700, clip: 0.8, scale: 800 / 900, body: [800, 560] }, // min(800 / 900, 560 / 560) ≈ 0.889
  ];
  for (const c of cases) {
    const face = await h.open("face.html", { viewport: { width: c.w, height: c.h } });
    await attach(face);
    if (c.clip) await face.state(fullState({ clip: c.clip }));
    const l = await layout(face);
    assert.ok(near(l.scale, c.scale), `${c.w} × ${c.h}: scale ${l.scale}`);
    assert.equal(l.origin, "0px 0px");
    assert.ok(near(l.body[0], c.body[0], 0.01) && near(l.body[1], c.body[1], 0.01), `body ${l.body}`);
    assert.ok(near(l.app[0], 0) && near(l.app[1], 0), "pinned to the top left");
    assert.ok(near(l.app[2], 900 * c.scale, 0.01) && near(l.app[3], 560 * c.scale, 0.01), `face ${l.app}`);
    await face.close();
  }
});

test("fit follows the window; a window without size keeps the last scale", async () => {
  const face = await h.open("face.html", { viewport: { width: 1125, height: 700 } });
  await attach(face);
  await face.page.setViewportSize({ width: 1350, height: 840 });
  await face.until(async () => near((await layout(face)).scale, 1.5));
  await face.page.evaluate(() => {
    Object.defineProperty(window, "innerWidth", { configurable: true, value: 0 });
    window.dispatchEvent(new Event("resize"));
  });
  assert.ok(near((await layout(face)).scale, 1.5));
  await face.close();
});

test("clip: only a share in (0.2, 1] that moved by more than 0.004 refits", async () => {
  const face = await h.open("face.html", { viewport: { width: 1000, height: 700 } });
  await attach(face);
  const base = Math.min(1000 / 900, 700 / 560);
  const steps = [
    [0.2, 1], // the lower bound is exclusive
    [0.9, 0.9],
    [0.903, 0.9], // too small a move
    [0.8965, 0.9],
    [1.2, 0.9],
    ["0.5", 0.9],
    [null, 0.9],
    [0.5, 0.5],
    [0.2001, 0.2001],
    [1, 1],
  ];
  for (const [clip, want] of steps) {
    await face.state(plainState({ clip }));
    const l = await layout(face);
    assert.equal(l.clip, want, `clip ${clip}`);
    assert.ok(near(l.scale, base * want), `clip ${clip}: scale ${l.scale}`);
    assert.ok(near(l.body[0], 1000 * want, 0.01), `clip ${clip}: body ${l.body}`);
  }
  await face.close();
});

test("the root's zoom reads back the transform's scale, also when the browser refuses the redefinition", async () => {
  const refuse = () => {
    const define = Object.defineProperty;
    Object.defineProperty = function (o, k, d) {
      if (o instanceof CSSStyleDeclaration && k === "zoom") throw new TypeError("refused");
      return define.call(Object, o, k, d);
    };
  };
  for (const [name, init] of [
    ["redefined", undefined],
    ["refused", refuse],
  ]) {
    const face = await h.open("face.html", { viewport: { width: 1125, height: 700 }, init });
    await attach(face);
    const r = await face.page.evaluate(() => {
      const app = document.getElementById("app");
      app.style.zoom = "1.5"; // the face's own fit, as in a browser
      const cs = getComputedStyle(app);
      return {
        styleZoom: app.style.zoom,
        computedZoom: cs.zoom,
        boundFn: cs.getPropertyValue("width"),
        realZoom: cs.getPropertyValue("zoom"),
        other: getComputedStyle(document.getElementById("other")).zoom,
        otherIsPlain: getComputedStyle(document.body) instanceof CSSStyleDeclaration,
        width: app.getBoundingClientRect().width,
      };
    });
    if (name === "redefined") assert.equal(r.styleZoom, "1.25", name);
    assert.equal(r.computedZoom, "1.25", name);
    assert.equal(r.boundFn, "900px", name);
    assert.equal(r.realZoom, "1", name);
    assert.equal(r.other, "1", name);
    assert.equal(r.otherIsPlain, true, name);
    assert.ok(near(r.width, 1125, 0.01), `${name}: nothing changes on screen (${r.width})`);
    await face.close();
  }
});

test("set, grab, saveUi and msg before and after the first state message", async () => {
  const face = await h.open("face.html");
  await attach(face);
  await face.take(); // ready
  await face.page.evaluate(() => {
    ZKHost.set("feedback", 50);
    ZKHost.saveUi("early");
    ZKHost.grab("feedback", true);
    ZKHost.msg({ hello: 1 });
  });
  assert.deepEqual(await face.take(), [
    { t: "grab", id: "feedback", v: true },
    { t: "msg", v: { hello: 1 } },
  ]);
  assert.deepEqual(await face.page.evaluate(() => Object.keys(ZKHost.touched)), []);

  await face.state(fullState({ ui: "stored", bpm: 97 }));
  // onUi first, then onState, both before the bridge counts as started; the face's set inside was dropped
  assert.deepEqual(await face.page.evaluate(() => window.seen), [
    ["ui", "stored", false],
    ["state", 97, false],
  ]);
  assert.deepEqual(await face.take(), []);
  assert.equal(await face.page.evaluate(() => ZKHost.started), true);

  await face.page.evaluate(() => {
    ZKHost.set("feedback", 55.5);
    ZKHost.set("bypass", true);
    ZKHost.set("mix", NaN);
    ZKHost.set("mix", "30");
    ZKHost.grab("feedback", 0);
    ZKHost.saveUi("x".repeat(10000));
    ZKHost.saveUi(12);
  });
  const sent = await face.take();
  assert.deepEqual(sent.slice(0, 3), [
    { t: "set", id: "feedback", v: 55.5 },
    { t: "set", id: "bypass", v: true },
    { t: "grab", id: "feedback", v: false },
  ]);
  assert.equal(sent[3].t, "ui");
  assert.equal(sent[3].v, "x".repeat(8000));
  assert.deepEqual(sent[4], { t: "ui", v: "12" });
  assert.equal(sent.length, 5);
  assert.deepEqual(await face.page.evaluate(() => Object.keys(ZKHost.touched).sort()), ["bypass", "feedback"]);
  await face.close();
});

test("saveUi keeps the first 8000 characters whole, counted as the plug-in counts them", async () => {
  const face = await h.open("face.html");
  await attach(face);
  await face.state(fullState());
  await face.take();
  await face.page.evaluate(() => {
    const emoji = "\u{1F600}"; // two UTF-16 units, one character
    const texts = [
      "a".repeat(7999) + emoji + "b".repeat(10),
      emoji.repeat(9000),
      "x\ud800y\udc00",
      "\udc00" + "z".repeat(8000),
      "short " + emoji,
    ];
    for (const t of texts) ZKHost.saveUi(t);
  });
  const sent = (await face.take()).map((payload) => payload.v);
  const emoji = "\u{1F600}";
  assert.deepEqual(sent, [
    "a".repeat(7999) + emoji,
    emoji.repeat(8000),
    "x\ufffdy\ufffd",
    "\ufffd" + "z".repeat(7999),
    "short " + emoji,
  ]);
  for (const v of sent) assert.ok(!/\p{Cs}/u.test(v), "no unpaired surrogate");
  await face.close();
});

test("msg turns typed-array members into plain arrays, one level deep", async () => {
  const face = await h.open("face.html");
  await face.page.evaluate(() => {
    const proto = { inherited: 1 };
    const v = Object.create(proto);
    Object.assign(v, { buf: new Float32Array([0.5, -1, 2]), n: 3, s: "x", deep: { inner: new Float32Array([1]) } });
    Object.defineProperty(v, "hidden", { value: new Float32Array([9]), enumerable: false });
    ZKHost.msg(v);
    ZKHost.msg({ i16: new Int16Array([1, -2]), list: [new Float32Array([4])] });
  });
  const [first, second] = await face.sent();
  assert.deepEqual(first, { t: "msg", v: { buf: [0.5, -1, 2], n: 3, s: "x", deep: { inner: { 0: 1 } } } });
  assert.deepEqual(second, { t: "msg", v: { i16: [1, -2], list: [{ 0: 4 }] } });
  await face.close();
});

test("fresh: false for 250 ms after a set", async () => {
  const face = await h.open("face.html", { clock: true });
  await attach(face);
  await face.state(fullState());
  await face.page.evaluate(() => ZKHost.set("mix", 20));
  let elapsed = 0;
  for (const [at, want] of [
    [0, false],
    [100, false],
    [250, false],
    [300, true],
  ]) {
    await face.page.clock.runFor(at - elapsed);
    elapsed = at;
    assert.equal(await face.page.evaluate(() => ZKHost.fresh("mix")), want, `${at} ms after the set`);
  }
  assert.equal(await face.page.evaluate(() => ZKHost.fresh("feedback")), true, "never set");
  assert.equal(await face.page.evaluate(() => ZKHost.fresh("constructor")), true, "never set");
  await face.page.evaluate(() => ZKHost.set("mix", 21));
  assert.equal(await face.page.evaluate(() => ZKHost.fresh("mix")), false, "set again");
  await face.close();
});

test("state messages: checked members, faulty faces and messages that are not objects", async () => {
  const face = await h.open("face.html");
  await attach(face, { throwing: true });
  for (const bad of ["text", [1, 2], null, 5]) await face.state(bad);
  assert.deepEqual(await face.page.evaluate(() => [window.seen.length, ZKHost.started]), [0, false]);

  const steps = [
    [plainState(), { sr: 0, started: true }], // the face threw: still started
    [fullState({ sr: 44100 }), { sr: 44100 }],
    [fullState({ sr: 0 }), { sr: 44100 }],
    [fullState({ sr: "96000" }), { sr: 44100 }],
    [plainState(), { sr: 44100 }],
    [fullState({ sr: 96000 }), { sr: 96000 }],
  ];
  for (const [d, want] of steps) {
    await face.state(d);
    const got = await face.page.evaluate(() => ({ sr: ZKHost.sr, started: ZKHost.started }));
    for (const k of Object.keys(want)) assert.equal(got[k], want[k], `${JSON.stringify(d)}: ${k}`);
  }
  assert.equal(await face.page.evaluate(() => window.seen.filter((s) => s[0] === "state").length), steps.length);
  assert.equal(await face.page.evaluate(() => ZKHost.standalone), undefined);
  await face.close();
});

test("the size menu asks the plug-in for a window of its scale", async () => {
  const face = await h.open("face.html", { viewport: { width: 1125, height: 700 } });
  const { page } = face;
  await attach(face);
  await face.take();
  assert.equal(await page.inputValue("#winSize"), "1.25", "the menu shows the window's scale");
  for (const [choice, want] of [
    ["100 %", [{ t: "zoom", v: 1 }]],
    ["Fit", []], // both count as 1
    ["75 %", [{ t: "zoom", v: 0.75 }]],
    ["125 %", [{ t: "zoom", v: 1.25 }]],
  ]) {
    await page.selectOption("#winSize", { label: choice });
    assert.deepEqual(await face.take(), want, choice);
    // the bridge keeps the face fitted to the window whatever the menu wrote on the root
    const l = await layout(face);
    assert.ok(near(l.scale, 1.25) && near(l.app[2], 1125, 0.01), `${choice}: ${l.app}`);
  }
  await face.close();
});

test("the window the plug-in opened wins over the stored size: nothing is asked at opening, the menu shows its scale", async () => {
  const cases = [
    { stored: "1.25", viewport: { width: 900, height: 560 }, menu: "1", text: "100 %" },
    { stored: "1.5", viewport: { width: 1125, height: 700 }, menu: "1.25", text: "125 %" },
    { stored: "fit", viewport: { width: 900, height: 560 }, menu: "1", text: "100 %" },
    { stored: "1", viewport: { width: 1053, height: 655 }, menu: "1.17", text: "117 %" }, // a size of its own
  ];
  for (const c of cases) {
    const face = await h.open("face.html", { viewport: c.viewport, storage: { "zkwin2.zk-test": c.stored } });
    await attach(face);
    assert.deepEqual(await face.sent(), [{ t: "ready" }], c.stored);
    const shown = await face.page.evaluate(() => {
      const m = document.getElementById("winSize");
      return [m.value, m.options[m.selectedIndex].text];
    });
    assert.deepEqual(shown, [c.menu, c.text], `${c.stored} in ${c.viewport.width} × ${c.viewport.height}`);
    // a listed size chosen from there is asked for
    await face.page.selectOption("#winSize", { label: "150 %" });
    assert.deepEqual((await face.sent()).slice(1), [{ t: "zoom", v: 1.5 }], c.stored);
    // the editor's window resized by the host: the menu follows it
    await face.page.setViewportSize({ width: 1350, height: 840 });
    await face.page.evaluate(() => document.getElementById("winSize").blur());
    await face.page.evaluate(() => window.dispatchEvent(new Event("resize")));
    assert.equal(await face.page.inputValue("#winSize"), "1.5");
    await face.close();
  }
});

test("menu scale: fit, empty, zero and text count as 1", async () => {
  const face = await h.open("face.html");
  await attach(face, { win: false }); // the menu is empty now: the first scale asked for is 1
  await face.take();
  const steps = [
    ["", null],
    ["1.25", 1.25],
    ["fit", 1],
    ["0", null],
    ["abc", null],
    ["2", 2],
    ["Infinity", 1],
    [undefined, null], // no menu at all
    ["1.1", 1.1],
    ["", 1],
  ];
  for (const [value, want] of steps) {
    await face.page.evaluate((value) => {
      document.getElementById("winSize")?.remove();
      if (value !== null) {
        const m = document.createElement("select");
        m.id = "winSize";
        m.add(new Option(value, value));
        document.body.appendChild(m);
      }
      window.dispatchEvent(new Event("zkwindow"));
    }, value === undefined ? null : value);
    assert.deepEqual(await face.take(), want === null ? [] : [{ t: "zoom", v: want }], `menu ${value}`);
  }
  await face.close();
});

test("standalone: plug-in format names read Standalone, also when the face writes them again", async () => {
  const face = await h.open("face.html");
  const { page } = face;
  await attach(face);
  const status = () => page.evaluate(() => document.getElementById("status").textContent);
  await face.state(fullState({ standalone: false }));
  await page.evaluate(() => (document.getElementById("status").textContent = "VST3 · 48.0 kHz"));
  assert.equal(await status(), "VST3 · 48.0 kHz", "a plug-in host rewrites nothing");

  await face.state(fullState({ standalone: true }));
  assert.equal(await page.evaluate(() => ZKHost.standalone), true);
  assert.equal(await status(), "Standalone · 48.0 kHz");
  assert.equal(await page.evaluate(() => document.querySelector(".note").textContent), "Audio Unit only");

  const cases = [
    ["VST3 · 44.1 kHz", "Standalone · 44.1 kHz"],
    ["VST3 · Audio Unit · 48.0 kHz", "Standalone · 48.0 kHz"],
    ["VST3 · AU", "Standalone"],
    ["VST3·AU", "Standalone"],
    ["Audio Unit · VST3", "Standalone"],
    ["VST3 and VST3", "Standalone and Standalone"],
    ["Audio Unit", "Audio Unit"],
  ];
  for (const [text, want] of cases) {
    // the face writes its status again later: as text, and as a new element with nested text
    await page.evaluate((t) => (document.getElementById("status").textContent = t), text);
    assert.equal(await status(), want, text);
    await page.evaluate((t) => {
      const p = document.getElementById("status");
      p.firstChild.nodeValue = t;
    }, text);
    assert.equal(await status(), want, `${text} (text node changed)`);
    const added = await page.evaluate(async (t) => {
      const d = document.createElement("div");
      d.innerHTML = "<span><b></b></span>";
      d.querySelector("b").textContent = t;
      document.body.appendChild(d);
      await new Promise((r) => setTimeout(r, 0));
      const out = d.textContent;
      d.remove();
      return out;
    }, text);
    assert.equal(added, want, `${text} (added element)`);
  }
  await face.close();
});

for (const mode of h.MODES) {
  test(`the face's calls never throw (${mode.name})`, async () => {
    const face = await h.open("face.html", { hosted: mode.hosted });
    await face.page.evaluate(() => {
      window.__zkTest.backend.emitEvent = () => {
        throw new Error("no plug-in");
      };
    });
    await face.page.evaluate(() => {
      ZKHost.attach({ app: document.getElementById("app"), width: 900, height: 560 });
      ZKHost.grab("feedback", true);
      ZKHost.msg({ a: 1 });
      ZKHost.msg(null);
      ZKHost.set("feedback", 1);
      ZKHost.saveUi("x");
      ZKHost.fresh("feedback");
    });
    assert.equal(await face.page.evaluate(() => ZKHost.active), mode.hosted);
    await face.close(); // fails on any uncaught page error
  });
}

test("in a plain browser the bridge sends nothing and attach does nothing", async () => {
  const face = await h.open("face.html", { hosted: false });
  const { page } = face;
  const before = await page.evaluate(() => ({ styles: document.styleSheets.length }));
  await page.evaluate(() => {
    // a bridge that appears only after the scripts have loaded changes nothing
    window.__JUCE__ = { backend: window.__zkTest.backend };
    window.realGetComputedStyle = window.getComputedStyle;
    ZKHost.attach({ app: document.getElementById("app"), width: 900, height: 560, hide: [".ad"] });
    ZKHost.grab("feedback", true);
    ZKHost.set("feedback", 2);
    ZKHost.saveUi("x");
    ZKHost.msg({ a: new Float32Array(2) });
    window.dispatchEvent(new Event("zkwindow"));
  });
  const r = await page.evaluate(() => {
    const app = document.getElementById("app");
    app.style.zoom = "1.5";
    return {
      active: ZKHost.active,
      started: ZKHost.started,
      hosted: document.body.classList.contains("hosted"),
      marked: app.hasAttribute("data-zkhost"),
      transform: app.style.transform,
      hidden: document.querySelector(".ad").classList.contains("zkHostHide"),
      zoom: app.style.zoom,
      gcsSame: window.getComputedStyle === window.realGetComputedStyle,
      computedZoom: getComputedStyle(app).zoom,
      listeners: Object.keys(window.__zkTest.listeners).length,
      styles: document.styleSheets.length,
    };
  });
  assert.deepEqual(r, {
    active: false,
    started: false,
    hosted: false,
    marked: false,
    transform: "",
    hidden: false,
    zoom: "1.5",
    gcsSame: true,
    computedZoom: "1.5",
    listeners: 0,
    styles: before.styles,
  });
  assert.deepEqual(await face.events(), []);
  await face.close();
});

test("shown: false while the editor says its window is hidden, a missing member counts as shown, each change told once", async () => {
  const face = await h.open("face.html");
  await attach(face);
  await face.page.evaluate(() => {
    window.__shown = [];
    window.addEventListener("zkshown", () => window.__shown.push(ZKHost.shown));
  });
  const steps = [
    [{ p: {}, clip: 1 }, true], // an older host says nothing: shown
    [{ p: {}, clip: 1, shown: true }, true],
    [{ p: {}, clip: 1, shown: false }, false],
    [{ p: {}, clip: 1, shown: false }, false],
    [{ p: {}, clip: 1, shown: "no" }, true], // not false: shown
    [{ p: {}, clip: 1, shown: false }, false],
    [{ p: {}, clip: 1 }, true],
  ];
  for (const [d, want] of steps) {
    await face.state(d);
    assert.equal(await face.page.evaluate(() => ZKHost.shown), want, JSON.stringify(d));
  }
  assert.deepEqual(await face.page.evaluate(() => window.__shown), [false, true, false, true]);
  await face.close();
});
