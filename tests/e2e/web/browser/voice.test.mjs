// Voice input in Chromium: its fake microphone plays a WAV made here (speech, a pause, speech,
// then quiet), the page's own capture cuts it into utterances and the stand-in recogniser answers
// each with its length. The page is a test-only one built from web/src (../voice-harness), served
// from its own loopback server whose origin the stand-ins allow.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { pcm16Wav } from "../../../../tools/standin/dist/wav.js";
import { harnessWithStandins, launchProfile, useStandins } from "./support.mjs";

const RATE = 48_000;

/** A 16-bit mono WAV of tone ("S") and silence ("_") in tenths of a second. */
function speechWav(pattern) {
  const tenth = RATE / 10;
  return pcm16Wav(pattern.length * tenth, RATE, (n) =>
    pattern[Math.floor(n / tenth)] === "S" ? 9000 * Math.sin((2 * Math.PI * 300 * n) / RATE) : 0,
  );
}

const work = mkdtempSync(path.join(tmpdir(), "vask-voice-"));
const { harness, standins } = harnessWithStandins("voice-harness", {
  env: (h) => ({ VASK_DAEMON_ALLOWED_ORIGINS: h.url, VASK_ENGINE_CORS_ORIGINS: h.url }),
});
after(() => rmSync(work, { recursive: true, force: true }));

test("held through speech, a pause and speech, the microphone yields two transcriptions", async () => {
  // 1.2 s of speech, 1.5 s of pause, 1.2 s of speech, then quiet that outlasts the test.
  const file = path.join(work, "speech.wav");
  writeFileSync(file, speechWav(`_____${"S".repeat(12)}${"_".repeat(15)}${"S".repeat(12)}${"_".repeat(100)}`));
  const profile = await launchProfile({
    extraArgs: [
      "--use-fake-device-for-media-stream",
      "--use-fake-ui-for-media-stream",
      `--use-file-for-fake-audio-capture=${file}%noloop`,
    ],
  });
  try {
    const page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await useStandins(page, standins);
    await page.goto(`${harness.url}/index.html`);
    const button = page.locator("button.vask-voice");
    await button.hover();
    await page.mouse.down();
    await page.waitForFunction(() => window.__voice.texts.length >= 2);
    await page.mouse.up();
    await page.waitForFunction(() => window.__voice.released === 1);
    assert.equal(await button.getAttribute("aria-busy"), "false", "nothing more was sent after the release");

    const { texts, toasts } = await page.evaluate(() => window.__voice);
    assert.deepEqual(toasts, []);
    assert.equal(texts.length, 2, texts.join(" | "));
    // Each utterance is the quarter-second blocks its 1.2 s of speech touch (1.25 to 1.5 s), the
    // block before them and the three quiet ones that ended it: counted at 16 kHz, whatever rate
    // the device ran at.
    for (const text of texts) {
      const seconds = Number(/^语音 (\d+\.\d) 秒$/.exec(text)?.[1]);
      assert.ok(seconds >= 2.2 && seconds <= 2.5, text);
    }
    const asked = (await standins.control("engine", "GET", "requests")).filter((r) => r.path === "/agent/asr");
    assert.equal(asked.length, 2);
  } finally {
    await profile.close();
  }
});

test("a refused microphone is reported as a denial and records nothing", async () => {
  // Without the fake permission prompt, headless Chromium refuses the page's request.
  const profile = await launchProfile({ extraArgs: ["--use-fake-device-for-media-stream"] });
  try {
    const page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await useStandins(page, standins);
    await page.goto(`${harness.url}/index.html`);
    const button = page.locator("button.vask-voice");
    await button.hover();
    await page.mouse.down();
    await page.waitForFunction(() => window.__voice.toasts.length > 0);
    await page.mouse.up();
    assert.deepEqual(await page.evaluate(() => window.__voice), {
      texts: [],
      toasts: ["麦克风权限被拒绝"],
      released: 0,
    });
    assert.equal(await button.getAttribute("aria-pressed"), "false");
  } finally {
    await profile.close();
  }
});
