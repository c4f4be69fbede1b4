// The home's activity card in Chromium against the stand-ins: starter tasks shared by two windows
// of one profile, and the attention card built from the stand-in engine's seeded sessions.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchProfile, signInAtDaemon, startStandins, useStandins } from "./support.mjs";

const JOURNEYS = [
  "ask-vask",
  "build-tasks",
  "travel-plan",
  "drive-lhasa",
  "ai-news",
  "bilibili-bot",
  "oral-cut",
  "follow-creators",
];

let standins;
before(async () => {
  standins = await startStandins();
  await signInAtDaemon(standins);
});
after(async () => {
  await standins?.stop();
});

async function homeIn(context) {
  const page = await context.newPage();
  await useStandins(page, standins);
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  await page.goto(`${standins.webUrl}/agent`);
  await page.waitForSelector('.vask-agent-home[data-route="home"]');
  return page;
}

const journeyCard = (page) => page.locator('.vask-activity-card[data-kind="journey"]');
const composerText = (page) => page.locator(".vask-agent-home .vask-composer textarea");

describe("the home activity", () => {
  test("a journey tried in one window leaves the other after its storage event", async () => {
    const profile = await launchProfile();
    try {
      const one = await homeIn(profile.context);
      const two = await homeIn(profile.context);
      await journeyCard(one).and(one.locator('[data-journey="ask-vask"]')).waitFor();
      await journeyCard(two).and(two.locator('[data-journey="ask-vask"]')).waitFor();

      await journeyCard(one).click();
      assert.match(await composerText(one).inputValue(), /Vask|你能帮我做哪些事/);
      await one.locator('.vask-activity-card[data-journey="build-tasks"]').waitFor();
      await two.locator('.vask-activity-card[data-journey="build-tasks"]').waitFor();
    } finally {
      await profile.close();
    }
  });

  test("after the starter tasks, the attention card fills a grounded prompt and is not offered again", async () => {
    const profile = await launchProfile();
    try {
      const page = await homeIn(profile.context);
      for (const id of JOURNEYS) {
        const card = page.locator(`.vask-activity-card[data-journey="${id}"]`);
        await card.waitFor();
        await composerText(page).fill("");
        await card.click();
      }
      const card = page.locator('.vask-activity-card[data-kind="attention"]');
      await card.waitFor();
      const item = await card.getAttribute("data-item");
      await composerText(page).fill("");
      await card.click();
      const filled = await composerText(page).inputValue();
      assert.match(filled, /来源会话：ses_[a-z_]+/);
      assert.match(filled, /GET http:\/\/127\.0\.0\.1:\d+\/agent\/sessions\/ses_[a-z_]+\/messages\?limit=20/);

      await page.reload();
      await page.waitForSelector('.vask-agent-home[data-route="home"]');
      await page.locator('.vask-activity[data-phase="attention"]').waitFor();
      // The refresh ends with either the next item or the idle placeholder; the shown one is gone.
      await page
        .locator(
          '.vask-activity-card[data-kind="attention"], .vask-activity-card[data-kind="placeholder"]:not([aria-busy="true"])',
        )
        .first()
        .waitFor();
      assert.equal(await page.locator(`.vask-activity-card[data-item="${item}"]`).count(), 0);
    } finally {
      await profile.close();
    }
  });
});
