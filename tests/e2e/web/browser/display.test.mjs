// The built interface in Chromium against the stand-ins: the text size stepped with Alt and the
// mouse wheel, saved to the engine's settings and applied again after a reload.
import assert from "node:assert/strict";
import { test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({ signedIn: true });

const sizeClasses = () => [...document.documentElement.classList].filter((c) => c.startsWith("tond-fontsize-"));
const engineFontSize = async () =>
  (await fetch(`${standins.engineUrl}/agent/settings`).then((r) => r.json())).display?.fontSize;

test("Alt and the wheel step the text size over a scrolling page, the engine keeps it, and a reload shows it", async () => {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  try {
    await useStandins(page, standins);
    await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
    await page.goto(`${standins.webUrl}/`);
    await page.waitForFunction(() => document.documentElement.classList.contains("tond-fontsize-m"));
    const bodyPx = () => page.evaluate(() => parseFloat(getComputedStyle(document.body).fontSize));
    const before = await bodyPx();

    await page.mouse.move(400, 300);
    await page.keyboard.down("Alt");
    await page.mouse.wheel(0, -120);
    await page.waitForFunction(() => document.documentElement.classList.contains("tond-fontsize-l"));
    await page.mouse.wheel(0, -120);
    await page.waitForFunction(() => document.documentElement.classList.contains("tond-fontsize-xl"));
    await page.keyboard.up("Alt");
    assert.deepEqual(await page.evaluate(sizeClasses), ["tond-fontsize-xl"]);
    assert.ok((await bodyPx()) > before, "the text grew");
    assert.ok(await eventually(async () => (await engineFontSize()) === "xl"));

    // Without Alt the wheel scrolls as ever.
    await page.mouse.wheel(0, -120);
    assert.deepEqual(await page.evaluate(sizeClasses), ["tond-fontsize-xl"]);

    await page.reload();
    await page.waitForFunction(() => document.documentElement.classList.contains("tond-fontsize-xl"));
  } finally {
    await profile.close();
  }
});
