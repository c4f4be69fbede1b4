// The agent frame in Chromium against the stand-ins: the kernel gate, the sidebar's forms by window
// width (the drawer keeps Tab inside and gives focus back), the floating sidebar from the left
// edge, docking that survives a reload, standalone pages over a session that stays underneath,
// and Ctrl+N.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { launchProfile, pauseClock, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({
  signedIn: true,
  setUp: ({ control }) =>
    control("engine", "POST", "engine-sessions", { do: "create", id: "ses_frame", messages: 4, title: "Frame" }),
});

async function open(path, { width = 1280, init } = {}) {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await page.setViewportSize({ width, height: 800 });
  await useStandins(page, standins);
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  if (init) await page.addInitScript(init);
  await page.goto(`${standins.webUrl}${path}`);
  await page.waitForSelector(".vask-agent-frame");
  return { profile, page };
}

const mode = (page) => page.getAttribute("#vask-agent-sidebar", "data-mode");
const sidebarShown = (page) => page.evaluate(() => !document.querySelector("#vask-agent-sidebar").inert);
const activeInSidebar = (page) =>
  page.evaluate(() => document.querySelector("#vask-agent-sidebar").contains(document.activeElement));

describe("agent frame", () => {
  test("an engine with another kernel keeps the gate probing; after 120 rounds it is unreachable and Retry asks again", async () => {
    await standins.control("engine", "PUT", "faults", [
      { path: "/agent/health", status: 200, body: { ok: true, kernel: "kilo" }, times: 1 },
    ]);
    const profile = await launchProfile();
    try {
      const page = profile.context.pages()[0] ?? (await profile.context.newPage());
      await useStandins(page, standins);
      await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
      await pauseClock(page);
      await page.goto(`${standins.webUrl}/agent`);
      await page.waitForSelector('.vask-kernel-gate[data-state="probing"]');
      assert.deepEqual(await standins.control("engine", "GET", "faults"), [], "the engine answered kilo");
      // The unforced rounds take the remembered answer: the engine is not asked again.
      await page.clock.runFor(118_500);
      assert.equal(await page.locator('.vask-kernel-gate[data-state="probing"]').count(), 1);
      await page.clock.runFor(2_000);
      await page.waitForSelector('.vask-kernel-gate[data-state="unreachable"]');
      await page.click(".vask-kernel-gate-retry");
      await page.waitForSelector(".vask-agent-frame");
    } finally {
      await standins.control("engine", "DELETE", "faults");
      await profile.close();
    }
  });

  test("at 1,000 px the sidebar is a drawer that Tab never leaves; Escape closes it and focus returns", async () => {
    const { profile, page } = await open("/agent/session/ses_frame", { width: 1000 });
    try {
      await page.waitForSelector('.vask-session-page[data-session-id="ses_frame"]');
      assert.equal(await mode(page), "drawer");
      assert.equal(await sidebarShown(page), false);
      const before = page.locator(".vask-session-page button").first();
      await before.focus();
      const focusedBefore = await before.evaluate((el) => el.outerHTML);

      await page.keyboard.press("Control+b");
      await page.waitForSelector('#vask-agent-sidebar[role="dialog"][aria-modal="true"][aria-label="会话"]');
      await page.waitForFunction(() => document.querySelector("#vask-agent-sidebar").contains(document.activeElement));
      // Round the drawer's focusable elements and past its ends, both ways.
      const rounds =
        (await page.locator("#vask-agent-sidebar").locator("a[href], button, input, textarea, [tabindex]").count()) + 2;
      for (let i = 0; i < rounds; i++) {
        await page.keyboard.press("Tab");
        assert.equal(await activeInSidebar(page), true, `Tab ${i + 1} stayed inside`);
      }
      for (let i = 0; i < rounds; i++) {
        await page.keyboard.press("Shift+Tab");
        assert.equal(await activeInSidebar(page), true, `Shift+Tab ${i + 1} stayed inside`);
      }

      await page.keyboard.press("Escape");
      await page.waitForFunction(() => document.querySelector("#vask-agent-sidebar").inert);
      assert.equal(await page.evaluate(() => document.activeElement.outerHTML), focusedBefore);

      // The scrim closes it too.
      await page.keyboard.press("Control+b");
      await page.click(".vask-frame-scrim", { position: { x: 900, y: 400 } });
      await page.waitForFunction(() => document.querySelector("#vask-agent-sidebar").inert);
    } finally {
      await profile.close();
    }
  });

  test("on a wide window the sidebar floats in from the left edge, goes when the pointer leaves, and docks for good", async () => {
    const { profile, page } = await open("/agent");
    try {
      assert.equal(await mode(page), "floating");
      assert.equal(await sidebarShown(page), false);
      await page.mouse.move(400, 300);
      await page.mouse.move(3, 300);
      await page.waitForFunction(() => !document.querySelector("#vask-agent-sidebar").inert);
      await page.mouse.move(700, 300);
      await page.waitForFunction(() => document.querySelector("#vask-agent-sidebar").inert);

      // Closed with the pointer at the edge, it does not come back until the pointer has been away.
      await page.mouse.move(400, 300);
      await page.mouse.move(3, 300);
      await page.waitForFunction(() => !document.querySelector("#vask-agent-sidebar").inert);
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => document.querySelector("#vask-agent-sidebar").inert);
      await page.mouse.move(15, 300);
      await page.mouse.move(3, 300);
      assert.equal(await sidebarShown(page), false);
      await page.mouse.move(60, 300);
      await page.mouse.move(3, 300);
      await page.waitForFunction(() => !document.querySelector("#vask-agent-sidebar").inert);

      await page.click(".vask-frame-pin");
      await page.waitForSelector('#vask-agent-sidebar[data-mode="docked"]');
      await page.mouse.move(900, 300);
      await page.reload();
      await page.waitForSelector('#vask-agent-sidebar[data-mode="docked"]');
      assert.equal(await sidebarShown(page), true);
    } finally {
      await profile.close();
    }
  });

  test("a standalone page draws over the session, which is still there on the way back; Ctrl+N opens the home view", async () => {
    const { profile, page } = await open("/agent/session/ses_frame", {
      init: () => {
        window.__standalone = [];
        window.addEventListener("vask:standaloneMainView", (e) => window.__standalone.push(e.detail.standalone));
      },
    });
    try {
      await page.waitForSelector('.vask-session-page[data-session-id="ses_frame"]');
      await page.evaluate(() =>
        window.dispatchEvent(new CustomEvent("vask:open-settings", { detail: { section: "display" } })),
      );
      await page.waitForSelector(".vask-standalone-page .vask-page-frame");
      assert.equal(new URL(page.url()).pathname, "/agent/settings/display");
      assert.equal(await page.locator(".vask-agent-frame[data-settings-route]").count(), 1);
      assert.equal(await page.locator('.vask-session-page[data-session-id="ses_frame"]').count(), 1);

      await page.click(".vask-page-frame-back");
      await page.waitForFunction(() => location.pathname === "/agent/session/ses_frame");
      assert.equal(await page.locator(".vask-standalone-page").count(), 0);
      assert.deepEqual(await page.evaluate(() => window.__standalone), [true, false]);

      // Escape leaves a standalone page too (the return replaces the page's history entry).
      await page.evaluate(() => window.dispatchEvent(new CustomEvent("vask:open-apps", { detail: { tab: "mine" } })));
      await page.waitForSelector(".vask-standalone-page .vask-page-frame");
      assert.equal(new URL(page.url()).pathname, "/agent/apps/mine");
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => location.pathname === "/agent/session/ses_frame");
      assert.equal(await page.locator(".vask-standalone-page").count(), 0);

      await page.keyboard.press("Control+n");
      await page.waitForSelector('.vask-agent-home[data-route="home"]', { state: "attached" });
      assert.equal(new URL(page.url()).pathname, "/agent");
      await page.goBack();
      await page.waitForSelector('.vask-session-page[data-session-id="ses_frame"]');
    } finally {
      await profile.close();
    }
  });
});
