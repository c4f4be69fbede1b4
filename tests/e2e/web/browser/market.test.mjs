// The mini-app update notice in the built interface against the stand-in daemon, whose sample app
// "天气速览" is one version behind the marketplace.
import assert from "node:assert/strict";
import { test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, pauseClock, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests();

/** How many marketplace searches the daemon has been asked: every update check makes one. */
async function searches() {
  const log = await standins.control("daemon", "GET", "requests");
  return log.filter((r) => r.path === "/ext/market/search").length;
}

test("the update notice announces an update once per page, and 立即更新 ends in 应用已更新", async () => {
  await standins.control("daemon", "POST", "extensions/reset", {});
  const profile = await launchProfile();
  try {
    const page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await useStandins(page, standins);
    await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
    await pauseClock(page);
    // Every showing of the notice, counted by the page itself.
    await page.addInitScript(() => {
      window.__noticeShown = 0;
      new MutationObserver((records) => {
        for (const record of records)
          for (const node of record.addedNodes)
            if (node instanceof HTMLElement && node.matches(".vask-update-notice")) window.__noticeShown += 1;
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(`${standins.webUrl}/index.html`);

    // The quiet check at mount says nothing; the first check with a notice comes 2.2 s later.
    assert.ok(await eventually(async () => (await searches()) >= 1));
    assert.equal(await page.locator(".vask-update-notice").count(), 0);
    await page.clock.runFor(2_200);
    const notice = page.locator(".vask-update-notice");
    await notice.waitFor();
    assert.equal(await notice.getAttribute("role"), "status");
    assert.equal(await notice.getAttribute("aria-live"), "polite");
    assert.match(await notice.innerText(), /天气速览 有新版本\s+新版 1\.1\.0 已发布，当前使用的是 1\.0\.0。/);

    // Put off; the periodic check finds the same update and keeps quiet.
    await notice.getByRole("button", { name: "稍后" }).click();
    await notice.waitFor({ state: "detached" });
    const answered = page.waitForResponse((r) => new URL(r.url()).pathname === "/ext/market/search");
    await page.clock.runFor(600_000);
    await (await answered).finished();
    assert.equal(await page.evaluate(() => window.__noticeShown), 1);

    // A new page announces it again, and the update goes through the daemon.
    await page.reload();
    await page.clock.runFor(2_200);
    await notice.waitFor();
    await notice.getByRole("button", { name: "立即更新" }).click();
    await notice.locator(".vask-update-notice__title", { hasText: "应用已更新" }).waitFor();
    assert.match(await notice.innerText(), /天气速览 已更新到 1\.1\.0。/);
    const app = await fetch(`${standins.daemonUrl}/ext/weather-glance`).then((r) => r.json());
    assert.equal(app.manifest.version, "1.1.0");
    assert.equal(await page.evaluate(() => window.__noticeShown), 1);
  } finally {
    await profile.close();
  }
});
