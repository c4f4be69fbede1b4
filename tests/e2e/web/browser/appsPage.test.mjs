// The marketplace page in Chromium against the stand-ins: the chart of the sample apps, a search
// that fails and is retried, an install from a card that shows the app in the right pane, and an
// update and an uninstall from the apps installed here.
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

async function openPage(path) {
  await standins.control("daemon", "POST", "extensions/reset");
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await page.setViewportSize({ width: 1400, height: 800 });
  await useStandins(page, standins);
  await page.addInitScript(() => {
    if (window === window.top) localStorage.setItem("vask:startup-splash-seen", "1");
  });
  await page.goto(`${standins.webUrl}/agent${path}`);
  return { profile, page };
}

const installedApps = () => fetch(`${standins.daemonUrl}/ext/list`).then((r) => r.json());

test("the chart, a failed search and its retry, and an install that opens the app", async () => {
  const { profile, page } = await openPage("/apps");
  try {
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
    const installed = await installedApps();
    assert.equal(installed.find((app) => app.manifest.id === "sketch-lab")?.status, "foreground");
    await page.waitForFunction(() => !document.querySelector(".apps-page"));
    assert.ok(await page.isVisible('.vask-pane-tab[data-tab-id="plugin:sketch-lab"]'));
  } finally {
    await profile.close();
  }
});

test("my apps: an app behind the marketplace is updated, and another is uninstalled", async () => {
  const { profile, page } = await openPage("/apps/mine");
  try {
    const weather = '.apps-card[data-app-id="weather-glance"]';
    await page.waitForSelector(`${weather} .apps-badge-update`);
    assert.equal(await page.textContent('.apps-side-tab[data-tab="mine"] .apps-side-badge'), "1");
    assert.equal(await page.textContent(".apps-desc"), "本机已安装 4 个 · 1 个可更新 · 悬停卡片显示操作");
    assert.equal(await page.textContent(`${weather} .apps-card-version`), "→ v1.1.0");
    assert.deepEqual(await page.locator(`${weather} .apps-card-action`).allTextContents(), ["更新", "卸载"]);

    await standins.control("daemon", "DELETE", "requests");
    await page.click(`${weather} .apps-card-action:text("更新")`);
    await page.waitForSelector('.vask-toast-text:text("天气速览 已更新到 1.1.0")');
    // Updated in place: the card stays on the tab, now without an update, and can be opened.
    await page.waitForSelector(`${weather} .apps-badge-update`, { state: "detached" });
    await page.waitForSelector(`${weather} .apps-card-version:text("v1.1.0")`);
    assert.deepEqual(await page.locator(`${weather} .apps-card-action`).allTextContents(), ["打开", "卸载"]);
    assert.equal(await page.locator('.apps-side-tab[data-tab="mine"] .apps-side-badge').count(), 0);
    assert.equal(await page.textContent(".apps-desc"), "本机已安装 4 个 · 悬停卡片显示操作");
    const downloads = (await standins.control("daemon", "GET", "requests")).filter((r) =>
      r.path.startsWith("/ext/market/download/"),
    );
    assert.deepEqual(
      downloads.map((r) => r.path),
      ["/ext/market/download/weather-glance"],
    );
    const updated = (await installedApps()).find((app) => app.manifest.id === "weather-glance");
    assert.equal(updated?.manifest.version, "1.1.0");

    const notes = '.apps-card[data-app-id="plain-notes"]';
    await page.click(`${notes} .apps-card-action:text("卸载")`);
    await page.waitForSelector('.vask-toast-text:text("已卸载")');
    await page.waitForSelector(notes, { state: "detached" });
    assert.equal(await page.textContent(".apps-desc"), "本机已安装 3 个 · 悬停卡片显示操作");
    assert.ok(!(await installedApps()).some((app) => app.manifest.id === "plain-notes"));
  } finally {
    await profile.close();
  }
});
