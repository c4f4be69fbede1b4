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

  test("after the starter tasks, an open question's card fills a grounded prompt and is not offered again", async () => {
    // A turn of the seeded release session waits on a question; no suggestion competes with it.
    await standins.control("engine", "POST", "aux/home-insights", { mode: "invalid-json" });
    await standins.control("engine", "POST", "engine-sessions", {
      do: "script",
      session: "ses_release_sign",
      script: [{ do: "question", title: "发布密钥缺失", body: "用哪把密钥签名？" }],
    });
    const asked = await fetch(`${standins.engineUrl}/agent/sessions/ses_release_sign/prompt`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ text: "签名用哪把密钥？" }),
    });
    assert.equal(asked.status, 200, await asked.text());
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
      assert.equal(item, "session:ses_release_sign");
      assert.equal(await card.locator(".vask-activity-label").textContent(), "发布密钥缺失");
      await composerText(page).fill("");
      await card.click();
      const filled = await composerText(page).inputValue();
      assert.match(filled, /^请说明“发布密钥缺失”具体影响什么，目前还缺哪些信息？\n来源会话：ses_release_sign\n/);
      assert.match(filled, /GET http:\/\/127\.0\.0\.1:\d+\/agent\/sessions\/ses_release_sign\/messages\?limit=20/);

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
