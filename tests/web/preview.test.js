"use strict";
// The browser preview in real Chromium: sounds played through the web engine's worklet, the
// controls, the rate query, files, and the face's own preview controls.
const { test } = require("node:test");
const assert = require("node:assert/strict");
const path = require("node:path");
const { pathToFileURL } = require("node:url");
const { chromium } = require("playwright-core");
const { findChromium } = require("./chromium");
const h = require("./harness");

const FIXTURE = "preview.html";
const FACE = "../../../web/index.html";

/** The fixture's or the face's state of play. */
const look = (page) =>
  page.evaluate(() => {
    const play = document.getElementById("play");
    const pv = window.preview || null;
    return {
      status: document.getElementById("status") ? document.getElementById("status").textContent : null,
      play: play ? [play.textContent, play.classList.contains("on")] : null,
      playing: pv ? pv.playing : null,
      rate: pv && pv.ctx ? pv.ctx.sampleRate : null,
    };
  });

/** The meters the processor posted from now on, after waiting until fn(meters) holds. */
async function meters(face, fn, ms) {
  await face.until(async (p) => fn(await p.evaluate(() => window.__messages.filter((m) => m.type === "meter"))), ms);
  return face.page.evaluate(() => window.__messages.filter((m) => m.type === "meter"));
}

/** A short 16-bit PCM WAV file: a sine at 440 Hz, mono. */
function wav(rate = 48000, seconds = 0.25) {
  const n = Math.round(rate * seconds);
  const b = Buffer.alloc(44 + 2 * n);
  b.write("RIFF", 0);
  b.writeUInt32LE(36 + 2 * n, 4);
  b.write("WAVEfmt ", 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(2 * rate, 28);
  b.writeUInt16LE(2, 32);
  b.writeUInt16LE(16, 34);
  b.write("data", 36);
  b.writeUInt32LE(2 * n, 40);
  for (let i = 0; i < n; i++) b.writeInt16LE(Math.round(16000 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + 2 * i);
  return b;
}

test("Play plays the drum loop through the worklet at the rate asked for, meters arrive, Stop stops", async () => {
  const face = await h.open(FIXTURE, { hosted: false, query: "?rate=48000" });
  assert.equal(await face.page.evaluate(() => window.preview.ctx), null, "no audio before the first Play");
  await face.page.click("#play");
  await face.until(async (p) => (await look(p)).playing === true);
  assert.deepEqual(await look(face.page), { status: "Drum loop · 48.0 kHz", play: ["Stop", true], playing: true, rate: 48000 });
  // the loop reaches the processor, and the repeats its output (mix 40 %, Tape, as onReady set it)
  const m = await meters(face, (ms) => ms.some((x) => x.inPk > 0.3) && ms.some((x) => x.wetL > 0.01));
  const last = m.at(-1);
  assert.equal(last.fl, 1);
  assert.equal(last.span, 512);
  assert.ok(m.every((x) => x.inPk <= 0.7 + 1e-6), "the loop's peak is 0.7");
  assert.equal(await face.page.evaluate(() => window.__ready), 1);

  await face.page.click("#play");
  assert.deepEqual(await look(face.page), { status: "Audio idle", play: ["Play", false], playing: false, rate: 48000 });
  // the engine keeps running, with nothing coming in
  await face.page.evaluate(() => window.__messages.splice(0));
  await meters(face, (ms) => ms.length >= 8);
  const after = await face.page.evaluate(() => window.__messages.filter((x) => x.type === "meter").slice(4));
  assert.ok(after.every((x) => x.inPk === 0), "input after Stop");
  // a second Play starts again with the same engine; a new source while playing restarts at once
  await face.page.click("#play");
  await face.until(async (p) => (await look(p)).status === "Drum loop · 48.0 kHz");
  await face.page.selectOption("#source", "pink");
  await face.until(async (p) => (await look(p)).status === "Pink noise · 48.0 kHz");
  assert.deepEqual((await look(face.page)).play, ["Stop", true]);
  assert.equal(await face.page.evaluate(() => window.__ready), 1, "the engine is made once");
  // the monitor glides to its new level; at -60 it is silence, not -60 dB
  await face.page.evaluate(() => {
    const m = document.getElementById("monitor");
    m.value = "-12";
    m.dispatchEvent(new Event("input"));
  });
  // the glide is heard on the audio thread, which a loaded machine may run late: wait for it
  const gain = () => face.page.evaluate(() => preview.mon.gain.value);
  await face.until(async () => Math.abs((await gain()) - 10 ** (-12 / 20)) < 1e-3).catch(async () => {
    assert.fail(`gain at -12 dB: ${await gain()}`);
  });
  await face.page.evaluate(() => {
    const m = document.getElementById("monitor");
    m.value = "-60";
    m.dispatchEvent(new Event("input"));
  });
  await face.until(async () => (await gain()) < 1e-6).catch(async () => {
    assert.fail(`gain at -60 dB: ${await gain()}`);
  });
  await face.close();
});

test("the rate query: 44100 is honoured; 4000 and a non-number are ignored", async () => {
  for (const [query, want] of [["?rate=44100", 44100], ["?rate=4000", 0], ["?rate=fast", 0]]) {
    const face = await h.open(FIXTURE, { hosted: false, query });
    const own = await face.page.evaluate(async () => {
      const c = new AudioContext();
      const r = c.sampleRate;
      await c.close();
      return r;
    });
    await face.page.click("#play");
    await face.until(async (p) => (await look(p)).playing === true);
    const got = await look(face.page);
    const rate = want || own;
    assert.equal(got.rate, rate, query);
    assert.equal(got.status, "Drum loop · " + (rate / 1000).toFixed(1) + " kHz");
    await face.close();
  }
});

test("Audio file… opens the file picker; Play with no file loaded opens it too and leaves the sound stopped", async () => {
  const face = await h.open(FIXTURE, { hosted: false, query: "?rate=48000" });
  const [chooser] = await Promise.all([face.page.waitForEvent("filechooser"), face.page.selectOption("#source", "file")]);
  assert.equal(chooser.isMultiple(), false);
  const [again] = await Promise.all([face.page.waitForEvent("filechooser"), face.page.click("#play")]);
  assert.ok(again);
  await face.page.waitForTimeout(300);
  const got = await look(face.page);
  assert.equal(got.playing, false);
  assert.deepEqual(got.play, ["Play", false]);
  await face.close();
});

test("files: one that is not audio gives the failure text and keeps the file before it; the same file chosen twice loads twice", async () => {
  const face = await h.open(FIXTURE, { hosted: false, query: "?rate=48000" });
  const tone = { name: "tone.wav", mimeType: "audio/wav", buffer: wav() };
  await face.page.setInputFiles("#file", tone);
  await face.until(async (p) => (await look(p)).status === "tone.wav · 48.0 kHz");
  assert.deepEqual(
    await face.page.evaluate(() => [document.getElementById("source").value, document.getElementById("file").value, preview.file.duration]),
    ["file", "", 0.25]
  );
  await meters(face, (ms) => ms.some((x) => x.inPk > 0.4));

  await face.page.setInputFiles("#file", { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("not a sound") });
  await face.until(async (p) => (await look(p)).status === "That file could not be read as audio");
  assert.deepEqual(await face.page.evaluate(() => [preview.fileName, preview.playing]), ["tone.wav", true]);

  // the input is cleared after each choice, so the same file again is a change, and loads again
  await face.page.evaluate(() => {
    window.__reads = 0;
    const status = document.getElementById("status");
    new MutationObserver(() => status.textContent.startsWith("Reading ") && window.__reads++).observe(status, { childList: true });
  });
  await face.page.setInputFiles("#file", tone);
  await face.until(async (p) => (await look(p)).status === "tone.wav · 48.0 kHz");
  await face.page.setInputFiles("#file", tone);
  await face.until(async (p) => (await p.evaluate(() => window.__reads)) === 2);
  await face.close();
});

test("Audio file… opens the picker every time it is chosen; a cancelled picker puts the menu back to what plays", async () => {
  const face = await h.open(FIXTURE, { hosted: false, query: "?rate=48000" });
  const menu = () => face.page.evaluate(() => [document.getElementById("source").value, [...document.getElementById("source").options].map((o) => [o.value, o.text])]);
  // the browser's own "cancel" of a picker closed without a file
  const cancel = () => face.page.evaluate(() => document.getElementById("file").dispatchEvent(new Event("cancel")));
  await face.page.click("#play");
  await face.until(async (p) => (await look(p)).status === "Drum loop · 48.0 kHz");
  for (let i = 0; i < 2; i++) {
    const [chooser] = await Promise.all([face.page.waitForEvent("filechooser"), face.page.selectOption("#source", "file")]);
    assert.ok(chooser, `picker ${i + 1}`);
    await cancel();
    assert.equal((await menu())[0], "loop", "back to what plays");
  }
  // a file loaded: its name in the menu, and "Audio file…" after it opens the picker, again and again
  const tone = { name: "tone.wav", mimeType: "audio/wav", buffer: wav() };
  await face.page.setInputFiles("#file", tone);
  await face.until(async (p) => (await look(p)).status === "tone.wav · 48.0 kHz");
  assert.deepEqual(await menu(), [
    "file",
    [
      ["loop", "Drum loop"],
      ["pink", "Pink noise"],
      ["file", "tone.wav"],
      ["pick", "Audio file…"],
      ["input", "Live input"],
    ],
  ]);
  for (let i = 0; i < 2; i++) {
    const [chooser] = await Promise.all([face.page.waitForEvent("filechooser"), face.page.selectOption("#source", "pick")]);
    assert.ok(chooser, `picker ${i + 3}`);
    await cancel();
    assert.equal((await menu())[0], "file", "back to the file that plays");
  }
  assert.deepEqual(await face.page.evaluate(() => [preview.playing, preview.fileName]), [true, "tone.wav"]);
  // another sound and back to the file by its name
  await face.page.selectOption("#source", "pink");
  await face.until(async (p) => (await look(p)).status === "Pink noise · 48.0 kHz");
  await face.page.selectOption("#source", "file");
  await face.until(async (p) => (await look(p)).status === "tone.wav · 48.0 kHz");
  await face.close();
});

test("a file chosen while the audio engine cannot start says so, not that the file is unreadable", async () => {
  const noAudio = () => {
    window.AudioContext = function () {
      throw new Error("no audio device");
    };
  };
  const face = await h.open(FIXTURE, { hosted: false, init: noAudio });
  await face.page.setInputFiles("#file", { name: "tone.wav", mimeType: "audio/wav", buffer: wav() });
  await face.until(async (p) => (await look(p)).status === "Audio could not start: no audio device");
  assert.equal(await face.page.evaluate(() => document.getElementById("source").value), "loop");
  await face.close();
});

test("a microphone that cannot be opened: the sound stays stopped, the monitor muted, and the reason is shown", async () => {
  const face = await h.open(FIXTURE, { hosted: false, query: "?rate=48000" });
  await face.page.selectOption("#source", "input");
  await face.page.click("#play");
  await face.until(async (p) => /^Audio could not start: ./.test((await look(p)).status));
  assert.deepEqual(
    await face.page.evaluate(() => [preview.playing, document.getElementById("monitor").value, preview.mon.gain.value]),
    [false, "-60", 0]
  );
  // the page stays usable: the loop plays
  await face.page.selectOption("#source", "loop");
  await face.page.click("#play");
  await face.until(async (p) => (await look(p)).status === "Drum loop · 48.0 kHz");
  await face.close();
});

test("the face's Play runs the drum loop through the worklet and its meters move; Stop stops", async () => {
  const face = await h.open(FACE, { hosted: false, query: "?rate=48000" });
  const bar = (id) => face.page.evaluate((i) => {
    const b = document.querySelector("#" + i + " > i");
    return b ? parseFloat(b.style.height) || 0 : 0;
  }, id);
  assert.equal(await bar("mIn"), 0);
  await face.page.click("#play");
  await face.until(async (p) => (await p.evaluate(() => document.getElementById("vellStatus").textContent)) === "Drum loop · 48.0 kHz");
  await face.until(async () => (await bar("mIn")) > 50 && (await bar("mOut")) > 50);
  assert.deepEqual(await face.page.evaluate(() => [document.getElementById("play").textContent, document.getElementById("play").classList.contains("on")]), ["Stop", true]);
  await face.page.click("#play");
  assert.equal(await face.page.evaluate(() => document.getElementById("vellStatus").textContent), "Audio idle");
  // nothing comes in any more: the meters fall
  await face.until(async () => (await bar("mIn")) < 5);
  await face.close();
});

test("the live input: the monitor is muted, the microphone's sound reaches the engine and its meters move", async () => {
  // a browser of its own, with Chromium's fake microphone (a beeping tone) allowed without asking
  const browser = await chromium.launch({
    executablePath: findChromium(),
    headless: true,
    args: ["--disable-gpu", "--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"],
  });
  try {
    const page = await (await browser.newContext()).newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e));
    await page.goto(pathToFileURL(path.join(h.FIXTURES, FIXTURE)).href + "?rate=48000");
    await page.selectOption("#source", "input");
    await page.click("#play");
    // a browser of its own has no face.until: the same bounded wait (the fake microphone and
    // the audio context start slowly on a loaded machine)
    const until = async (fn) => {
      for (const end = Date.now() + 15000; !(await fn()) && Date.now() < end; ) await page.waitForTimeout(50);
    };
    const status = () => page.evaluate(() => document.getElementById("status").textContent);
    await until(async () => (await status()) === "Live input · monitor muted · 48.0 kHz");
    assert.equal(await status(), "Live input · monitor muted · 48.0 kHz");
    assert.deepEqual(await page.evaluate(() => [document.getElementById("monitor").value, preview.mon.gain.value, !!preview.stream]), ["-60", 0, true]);
    const loud = () => page.evaluate(() => window.__messages.some((m) => m.type === "meter" && m.inPk > 0.01));
    await until(loud);
    assert.ok(await loud(), "the microphone's sound reaches the engine");
    await page.click("#play");
    assert.deepEqual(await page.evaluate(() => [preview.stream, preview.playing]), [null, false]);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});
