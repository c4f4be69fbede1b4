// The marketplace page in Chromium against the stand-ins: the chart of the sample apps, a search
// that fails and is retried, and an install from a card that shows the app in the right pane.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchProfile, signInAtDaemon, startStandins, useStandins } from "./support.mjs";

let standins;
before(async () => {
  standins = await startStandins();
  await signInAtDaemon(standins);
});
after(async () => {
  await standins?.stop();
});

test("the chart, a failed search and its retry, and an install that opens the app", async () => {
  await standins.control("daemon", "POST", "extensions/reset");
  const profile = await launchProfile();
  try {
    const page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await page.setViewportSize({ width: 1400, height: 800 });
    await useStandins(page, standins);
    await page.addInitScript(() => {
      if (window === window.top) localStorage.setItem("vask:startup-splash-seen", "1");
    });
    await page.goto(`${standins.webUrl}/agent/apps`);
    await page.waitForSelector('.apps-card[data-app-id="weather-glance"]');
    assert.equal(await page.getAttribute('.apps-side-tab[aria-current="page"]', "data-tab"), "leaderboard");

    // Other parts of the window search the marketplace too (the pane's popular apps, update
    // checks), so the fault stays until the page has shown its failure.
    await standins.control("daemon", "PUT", "faults", [
      { path: "/ext/market/semantic", status: 503 },
      { path: "/ext/market/search", status: 503 },
    ]);
    await page.fill(".apps-search input", "番茄");
    await page.press(".apps-search input", "Enter");
    await page.waitForSelector(".apps-search-retry");
    await standins.control("daemon", "DELETE", "faults");
    await page.click(".apps-search-retry");
    await page.waitForSelector('.apps-card[data-app-id="pomodoro-clock"] mark');
    assert.equal(await page.textContent('.apps-card[data-app-id="pomodoro-clock"] mark'), "番茄");
    await page.click(".apps-search-clear");

    await page.click('.apps-side-tab[data-tab="all"]');
    await page.waitForURL((url) => url.pathname === "/agent/apps/all");
    const card = '.apps-card[data-app-id="sketch-lab"]';
    await page.click(`${card} .apps-card-action`);
    // The installed app comes forward in the right pane, which leaves the marketplace page, and
    // stays there through the pane's next reads of the app list.
    await page.waitForSelector('.vask-pane-tab[data-tab-id="plugin:sketch-lab"]');
    await page.waitForURL((url) => url.pathname === "/agent");
    await page.waitForSelector('.vask-ext-window-panel.active[data-plugin-id="sketch-lab"]');
    const installed = await fetch(`${standins.daemonUrl}/ext/list`).then((r) => r.json());
    assert.equal(installed.find((app) => app.manifest.id === "sketch-lab")?.status, "foreground");
    await page.waitForFunction(() => !document.querySelector(".apps-page"));
    assert.ok(await page.isVisible('.vask-pane-tab[data-tab-id="plugin:sketch-lab"]'));
  } finally {
    await profile.close();
  }
});
