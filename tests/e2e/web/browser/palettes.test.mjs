// The agent palette in Chromium against the stand-ins: the engine's theme setting colours the page
// once the kernel gate opens, a theme tile recolours it at once and is written back, the light
// base re-applies the same palette, and a broken theme in use falls back with a warning.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({ signedIn: true });

const engineSettings = async () => (await fetch(`${standins.engineUrl}/agent/settings`)).json();
const setEngineTheme = async (theme) =>
  fetch(`${standins.engineUrl}/agent/settings`, {
    method: "PUT",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ ...(await engineSettings()), display: { theme } }),
  });

async function openDisplaySettings() {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await useStandins(page, standins);
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  await page.goto(`${standins.webUrl}/agent/settings/display`);
  await page.locator(".tond-settings-body").waitFor();
  return { profile, page };
}

/** What the page shows: the marks and a few of the variables as the root computes them. */
const shown = (page) =>
  page.evaluate(() => {
    const root = document.documentElement;
    const style = getComputedStyle(root);
    return {
      id: root.dataset.tondAgentTheme,
      base: root.dataset.tondAgentThemeBase,
      bg: style.getPropertyValue("--ma-base").trim(),
      accentDim: style.getPropertyValue("--ma-accent-dim").trim(),
      brand: style.getPropertyValue("--ma-brand").trim(),
    };
  });
const waitForPalette = (page, id, base) =>
  page.waitForFunction(
    ([id, base]) =>
      document.documentElement.dataset.tondAgentTheme === id &&
      document.documentElement.dataset.tondAgentThemeBase === base,
    [id, base],
  );

describe("agent palettes", () => {
  test("the engine's palette colours the page; a tile and the light base recolour it", async () => {
    await setEngineTheme("paper");
    const { profile, page } = await openDisplaySettings();
    try {
      await waitForPalette(page, "paper", "dark");
      assert.deepEqual(await shown(page), {
        id: "paper",
        base: "dark",
        bg: "#1F1B16",
        accentDim: "rgba(168, 85, 247, .14)",
        brand: "#A855F7",
      });

      await page.locator('.tond-theme-tile[data-theme="charcoal"]').click();
      await waitForPalette(page, "charcoal", "dark");
      assert.equal((await shown(page)).bg, "#1A1A1D");
      assert.ok(await eventually(async () => (await engineSettings()).display?.theme === "charcoal"));

      await page.locator(".tond-settings-segmented button", { hasText: "浅色" }).click();
      await waitForPalette(page, "charcoal", "light");
      assert.deepEqual(await shown(page), {
        id: "charcoal",
        base: "light",
        bg: "#DCDCE3",
        accentDim: "rgba(139, 139, 147, .12)",
        brand: "#7C3AED",
      });
    } finally {
      await profile.close();
    }
  });

  test("a corrupted theme in use gives way to the default palette with a warning, written back", async () => {
    await setEngineTheme("broken-neon");
    const { profile, page } = await openDisplaySettings();
    try {
      await page.locator(".vask-toast", { hasText: "正在使用的主题包已损坏或移除，已回退" }).waitFor();
      await waitForPalette(page, "charcoal", "dark");
      assert.ok(await eventually(async () => (await engineSettings()).display?.theme === "system"));
    } finally {
      await profile.close();
    }
  });
});
