// The app pane beside the agent frame, in Chromium against the stand-ins: the empty pane's home,
// opening apps from it and from the launcher, frames kept alive across tab switches, the tab menu's
// lifecycle actions on the daemon, a favourite pin, the resizer's keys, compact mode and dragging
// a tab along the strip.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({ signedIn: true });

async function open({ width = 1400 } = {}) {
  await standins.control("daemon", "POST", "extensions/reset");
  await standins.control("daemon", "POST", "app-pane/reset");
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error.stack)));
  await page.setViewportSize({ width, height: 800 });
  await useStandins(page, standins);
  // Init scripts run in the app frames too, where storage may be refused.
  await page.addInitScript(() => {
    if (window === window.top) localStorage.setItem("vask:startup-splash-seen", "1");
  });
  await page.goto(`${standins.webUrl}/agent`);
  await page.waitForSelector(".vask-ext-main .vask-agent-frame");
  return { profile, page, errors };
}

const appStatus = async (id) =>
  (await fetch(`${standins.daemonUrl}/ext/list`).then((r) => r.json())).find((a) => a.manifest.id === id)?.status;
const uiLoads = async (id) =>
  (await standins.control("daemon", "GET", "requests")).filter((r) => r.path === `/ext/${id}/ui/index.html`).length;

const frameLoaded = (page, id) =>
  page.waitForSelector(`iframe[data-vask-loaded="true"][src*="/ext/${id}/ui/"]`, { state: "attached" });

/** The frame's and the slot's rectangles, once the frame sits over the slot. */
async function frameOverSlot(page, id) {
  return page.waitForFunction((appId) => {
    const slot = document.querySelector(`.vask-app-frame-slot[data-plugin-id="${appId}"]`);
    const frame = [...document.querySelectorAll("iframe")].find((f) => f.src.includes(`/ext/${appId}/ui/`));
    if (!slot || !frame) return false;
    const a = slot.getBoundingClientRect();
    const b = frame.getBoundingClientRect();
    const same = ["left", "top", "width", "height"].every((k) => Math.abs(a[k] - b[k]) < 1);
    return same && a.width > 0 && { left: a.left, width: a.width };
  }, id);
}

describe("the app pane", () => {
  test("opens apps from the home and the launcher, over their slots, without reloading on a tab switch", async () => {
    const { profile, page, errors } = await open();
    try {
      await page.waitForSelector(".vask-pane-home");
      await page.waitForSelector('.vask-pane-home-app[data-plugin-id="weather-glance"]');
      await page.click('.vask-pane-home-section:nth-of-type(2) .vask-pane-home-app[data-plugin-id="weather-glance"]');
      await page.waitForSelector('.vask-pane-tab.active[data-tab-id="plugin:weather-glance"]');
      await frameOverSlot(page, "weather-glance");
      assert.equal(await appStatus("weather-glance"), "foreground");

      await page.click(".vask-pane-tabs", { button: "right", position: { x: 300, y: 10 } });
      await page.click('.vask-launcher-row[data-plugin-id="plain-notes"]');
      await page.waitForSelector('.vask-pane-tab.active[data-tab-id="plugin:plain-notes"]');
      await frameOverSlot(page, "plain-notes");
      await frameLoaded(page, "weather-glance");
      await standins.control("daemon", "DELETE", "requests");
      await page.click('[data-tab-id="plugin:weather-glance"]');
      await frameOverSlot(page, "weather-glance");
      await page.click('[data-tab-id="plugin:plain-notes"]');
      await frameOverSlot(page, "plain-notes");
      assert.equal(await uiLoads("weather-glance"), 0);
      assert.deepEqual(errors, []);
    } finally {
      await profile.close();
    }
  });

  test("the tab menu refreshes, backgrounds, hibernates and uninstalls on the daemon", async () => {
    const { profile, page } = await open();
    try {
      await page.click('.vask-pane-home-section:nth-of-type(2) .vask-pane-home-app[data-plugin-id="weather-glance"]');
      const tab = '[data-tab-id="plugin:weather-glance"]';
      await page.waitForSelector(tab);
      await frameOverSlot(page, "weather-glance");
      const menuItem = async (text) => {
        await page.click(tab, { button: "right" });
        await page.click(`.vask-tab-ctx-menu button:text-is("${text}")`);
      };
      // The request log is bounded: counting starts from an empty one.
      await frameLoaded(page, "weather-glance");
      await standins.control("daemon", "DELETE", "requests");
      await menuItem("刷新");
      assert.ok(await eventually(async () => (await uiLoads("weather-glance")) > 0), "the frame reloaded");

      await menuItem("后台运行");
      assert.equal(
        await eventually(async () => (await appStatus("weather-glance")) === "background" && "background"),
        "background",
      );
      // A backgrounded app is no longer shown: its tab goes with the next list.
      await page.waitForSelector(tab, { state: "detached" });

      await page.click(".vask-pane-tabs", { button: "right", position: { x: 300, y: 10 } });
      await page.click('.vask-launcher-row[data-plugin-id="weather-glance"]');
      await page.waitForSelector(tab);
      await page.click(tab, { button: "right" });
      assert.equal(await page.locator('.vask-tab-ctx-menu button:text-is("后台运行")').count(), 1);
      await page.click('.vask-tab-ctx-menu button:text-is("休眠")');
      assert.ok(await eventually(async () => (await appStatus("weather-glance")) === "stopped"));
      // A stopped app's tab goes with the next list, as a backgrounded one's does; the launcher
      // then offers it again.
      await page.waitForSelector(tab, { state: "detached" });

      await page.click(".vask-pane-tabs", { button: "right", position: { x: 300, y: 10 } });
      await page.click('.vask-launcher-row[data-plugin-id="weather-glance"]');
      await page.waitForSelector(tab);
      await page.click(tab, { button: "right" });
      await page.hover(".vask-tab-ctx-more-trigger");
      await page.click('.vask-tab-ctx-submenu button:text-is("卸载")');
      assert.equal(await page.locator('.vask-tab-ctx-submenu button:text-is("确认卸载？（不可恢复）")').count(), 1);
      assert.ok(await appStatus("weather-glance"), "one click does not uninstall");
      await page.click('.vask-tab-ctx-submenu button:text-is("确认卸载？（不可恢复）")');
      assert.equal(await eventually(async () => (await appStatus("weather-glance")) === undefined), true);
      await page.waitForSelector(tab, { state: "detached" });
    } finally {
      await profile.close();
    }
  });

  test("a favourite pinned in the launcher reaches the marketplace through the daemon", async () => {
    const { profile, page } = await open();
    try {
      await page.click(".vask-pane-tabs", { button: "right", position: { x: 300, y: 10 } });
      await page.click('.vask-launcher-row[data-plugin-id="plain-notes"] .vask-launcher-pin');
      const favorites = await eventually(async () => {
        const state = await standins.control("daemon", "GET", "app-pane");
        const user = Object.values(state.favorites)[0];
        return user?.order.includes("plain-notes") && user.order;
      });
      assert.deepEqual(favorites, ["plain-notes"]);
      await page.waitForSelector('.vask-launcher-row[data-plugin-id="plain-notes"] .vask-launcher-pin.is-favorite');
      // A favourite comes first the next time the launcher opens.
      await page.keyboard.press("Escape");
      await page.click(".vask-pane-tabs", { button: "right", position: { x: 300, y: 10 } });
      assert.equal(await page.getAttribute(".vask-launcher-row >> nth=0", "data-plugin-id"), "plain-notes");
    } finally {
      await profile.close();
    }
  });

  test("the resizer's keys move the split and keep it for the next window; a narrow window is compact", async () => {
    const { profile, page } = await open();
    try {
      const resizer = page.locator(".vask-ext-resizer");
      await resizer.waitFor();
      // 1400 px wide: 0.62 of the 1388 px beside the gap.
      assert.equal(await resizer.getAttribute("aria-valuenow"), "861");
      await resizer.focus();
      await page.keyboard.press("ArrowLeft");
      await page.keyboard.press("Shift+ArrowLeft");
      assert.equal(await resizer.getAttribute("aria-valuenow"), String(861 - 24 - 64));
      const stored = await page.evaluate(() => localStorage.getItem("vask_agent_split_ratio_v2"));
      assert.equal(stored, (773 / 1388).toFixed(4));
      const width = await page.evaluate(
        () => document.querySelector(".vask-agent-split-left").getBoundingClientRect().width,
      );
      assert.equal(Math.round(width), 773);

      await page.reload();
      await page.waitForSelector(".vask-ext-resizer");
      assert.equal(await page.getAttribute(".vask-ext-resizer", "aria-valuenow"), "773");

      await page.setViewportSize({ width: 900, height: 800 });
      await page.waitForSelector(".vask-ext-main--compact");
      assert.equal(await page.locator(".vask-ext-resizer").count(), 0);
      await page.click('.vask-layout-control[aria-label="关闭右侧分屏"]');
      await page.click('.vask-layout-control[aria-label="打开右侧分屏"]');
      await page.waitForSelector(".vask-ext-main--preview-fullscreen");
      await page.setViewportSize({ width: 1300, height: 800 });
      await page.waitForSelector(".vask-ext-main:not(.vask-ext-main--preview-fullscreen):not(.vask-ext-main--compact)");

      // Closed, the app pane comes back when pulled in from the right edge.
      await page.click('.vask-layout-control[aria-label="关闭右侧分屏"]');
      const edge = await page.locator(".vask-app-reveal-edge").boundingBox();
      await page.mouse.move(edge.x + 4, 400);
      await page.mouse.down();
      await page.mouse.move(edge.x - 60, 404, { steps: 6 });
      await page.mouse.up();
      await page.waitForSelector('.vask-layout-control[aria-label="关闭右侧分屏"]');
      assert.equal(await page.evaluate(() => localStorage.getItem("vask_ext_right_pane_open")), "true");
    } finally {
      await profile.close();
    }
  });

  test("app tabs are dragged along the strip while pop-out windows are unavailable", async () => {
    const { profile, page } = await open();
    try {
      for (const id of ["weather-glance", "plain-notes"]) {
        await page.click(".vask-pane-tabs", { button: "right", position: { x: 360, y: 10 } });
        await page.click(`.vask-launcher-row[data-plugin-id="${id}"]`);
        await page.waitForSelector(`.vask-pane-tab.active[data-tab-id="plugin:${id}"]`);
      }
      const order = () => page.$$eval(".vask-pane-tab", (tabs) => tabs.map((t) => t.dataset.tabId));
      assert.deepEqual(await order(), ["plugin:weather-glance", "plugin:plain-notes"]);
      // A tab drawn again as the app list is read once more has no box for a moment.
      const boxOf = (selector) => eventually(() => page.locator(selector).boundingBox());
      const from = await boxOf('[data-tab-id="plugin:weather-glance"] .vask-pane-tab-label');
      const to = await boxOf('[data-tab-id="plugin:plain-notes"]');
      await page.mouse.move(from.x + 5, from.y + 5);
      await page.mouse.down();
      await page.mouse.move(from.x + 20, from.y + 5, { steps: 3 });
      await page.mouse.move(to.x + to.width - 2, to.y + 5, { steps: 5 });
      await page.waitForSelector(".vask-pane-tabs--drop-target");
      await page.mouse.up();
      assert.deepEqual(await order(), ["plugin:plain-notes", "plugin:weather-glance"]);
      const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("vask_agent_split_pane_groups")));
      assert.deepEqual(
        stored.right.tabs.map((t) => t.id),
        ["plugin:plain-notes", "plugin:weather-glance"],
      );
    } finally {
      await profile.close();
    }
  });

  test("the daemon's focus request shows the app, and its mobile request opens the phone preview", async () => {
    const { profile, page } = await open();
    try {
      await page.waitForSelector(".vask-pane-home");
      const emit = (type, pluginId) =>
        standins.control("daemon", "POST", "emit", { stream: "/ext/events", data: { type, pluginId } });
      await eventually(async () => (await emit("ext.ui.focus", "plain-notes")).delivered > 0);
      await page.waitForSelector('.vask-pane-tab.active[data-tab-id="plugin:plain-notes"]');
      await frameOverSlot(page, "plain-notes");
      assert.equal(await eventually(async () => (await appStatus("plain-notes")) === "foreground"), true);
      await emit("ext.ui.show-mobile", "Bridge_Probe.1");
      await page.waitForSelector('.vask-pane-tab.active[data-tab-id="plugin:Bridge_Probe.1"]');
      await page.waitForFunction(() =>
        [...document.querySelectorAll("iframe")].some((f) => f.src.includes("/ext/Bridge_Probe.1/ui-mobile/")),
      );
    } finally {
      await profile.close();
    }
  });
});
