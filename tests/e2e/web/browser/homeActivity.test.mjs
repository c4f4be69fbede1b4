// The home's activity card in Chromium against the stand-ins: starter tasks shared by two windows
// of one profile, and the attention card built from the stand-in engine's seeded sessions.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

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

const standins = standinsForTests({ signedIn: true });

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

  test("after the starter tasks, the session with two open questions leads; its card fills a grounded prompt and is not offered again, and dismissing moves on", async () => {
    // No suggestion competes with the seeded sessions' own items.
    await standins.control("engine", "POST", "aux/home-insights", { mode: "invalid-json" });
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
      assert.equal(await card.getAttribute("data-item"), "session:ses_schema_migrate");
      // The label is the first request's title; the facts count both questions.
      assert.equal(await card.locator(".vask-activity-label").textContent(), "回滚脚本缺失");
      assert.match(await card.locator(".vask-activity-tip").textContent(), /^2 项问题或审批等待你处理/);
      await composerText(page).fill("");
      await card.click();
      const filled = await composerText(page).inputValue();
      assert.match(filled, /^请说明“回滚脚本缺失”具体影响什么，目前还缺哪些信息？\n来源会话：ses_schema_migrate\n/);
      assert.match(filled, /GET http:\/\/127\.0\.0\.1:\d+\/agent\/sessions\/ses_schema_migrate\/messages\?limit=20/);

      await page.reload();
      await page.waitForSelector('.vask-agent-home[data-route="home"]');
      // The next waiting session shows; the one shown before is not offered again.
      const next = page.locator('.vask-activity-card[data-kind="attention"][data-item="session:ses_cert_expiry"]');
      await next.waitFor();
      assert.equal(await page.locator('[data-item="session:ses_schema_migrate"]').count(), 0);
      await page.locator('.vask-activity-acknowledge[data-item="session:ses_cert_expiry"]').click();
      await page.locator('.vask-activity-card[data-kind="attention"][data-item="session:ses_release_sign"]').waitFor();
    } finally {
      await profile.close();
    }
  });
});
