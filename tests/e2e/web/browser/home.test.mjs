// The home in Chromium against the stand-ins: a model picked there becomes the workspace's default
// at the daemon, and a goal typed there goes through the pending page into a session that streams.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchProfile, signInAtDaemon, startStandins, useStandins } from "./support.mjs";

let standins;
before(async () => {
  standins = await startStandins();
  await signInAtDaemon(standins);
});
after(async () => {
  await standins?.stop();
});

async function openHome() {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  await useStandins(page, standins);
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  await page.goto(`${standins.webUrl}/agent`);
  await page.waitForSelector('.vask-agent-home[data-route="home"]');
  return { profile, page };
}

describe("the home", () => {
  test("pick a model and send: the pending page gives way to the session, which streams the answer", async () => {
    const { profile, page } = await openHome();
    try {
      const home = page.locator(".vask-agent-home");
      // At this width the workspace chip has room, showing the last two segments of the folder.
      await home.locator(".vask-workspace-chip", { hasText: "projects/demo" }).waitFor();
      await home.locator(".vask-model-chip").click();
      await page.locator(".vask-model-search").fill("Deepwell R1");
      await page.keyboard.press("Enter");
      await home.locator(".vask-model-chip-label", { hasText: "Deepwell R1" }).waitFor();
      const defaults = await standins.control("daemon", "POST", "model-selection", {});
      assert.deepEqual(Object.values(defaults.defaults)[0]?.model, { providerId: "deepwell", modelId: "deepwell-r1" });

      await home.locator(".vask-composer textarea").fill("看一下上传为什么失败");
      await home.locator(".vask-composer-send").click();
      const sessionPage = page.locator('.vask-session-page[data-session-id^="ses_"]');
      await sessionPage.waitFor();
      assert.equal(await page.locator('[data-route="pending"]').count(), 0);
      // The first prompt is shown once, then the engine's answer streams in.
      await sessionPage.locator(".vask-transcript", { hasText: "收到：「看一下上传为什么失败」" }).waitFor();
      assert.equal(await sessionPage.locator(".vask-user-text", { hasText: "看一下上传为什么失败" }).count(), 1);
      const id = await sessionPage.getAttribute("data-session-id");
      const session = await fetch(`${standins.engineUrl}/agent/sessions/${id}`).then((r) => r.json());
      assert.deepEqual(session.model, { providerId: "deepwell", modelId: "deepwell-r1" });
    } finally {
      await profile.close();
    }
  });
});
