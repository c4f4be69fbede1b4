// Marketplace images and app icons in Chromium, fetched through the stand-in daemon: a real
// decode decides "loaded" or "failed", and an icon that does not decode gives way to the glyph.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { harnessWithStandins, launchProfile, useStandins } from "./support.mjs";

const MARKET = "https://market.vask.invalid/api/plugins";
let profile;
let page;
after(async () => {
  await profile?.close();
});
const { harness } = harnessWithStandins("market-harness", {
  env: (h) => ({ VASK_DAEMON_ALLOWED_ORIGINS: h.url }),
  setUp: async (standins) => {
    profile = await launchProfile();
    page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await useStandins(page, standins);
    await page.goto(`${harness.url}/index.html`);
    await page.waitForFunction(() => !!window.__marketHarness);
  },
});

/** The image's settled state once it leaves "loading", with what it shows. */
async function imageSettles(selector) {
  await page.waitForFunction(
    (s) => ["loaded", "failed"].includes(document.querySelector(s)?.dataset.marketImageState),
    selector,
  );
  return page.evaluate((s) => {
    const img = document.querySelector(s);
    return {
      state: img.dataset.marketImageState,
      blob: (img.getAttribute("src") ?? "").startsWith("blob:"),
      width: img.naturalWidth,
      visible: getComputedStyle(img).visibility === "visible",
    };
  }, selector);
}

test("a screenshot loads from the daemon's relay; an undecodable icon fails", async () => {
  const asked = page.waitForRequest((r) => r.url().endsWith("/ext/market/asset/weather-glance/screenshots/1"));
  await page.evaluate((url) => window.__marketHarness.image(url), `${MARKET}/weather-glance/screenshots/1`);
  await asked;
  assert.deepEqual(await imageSettles("#image img"), { state: "loaded", blob: true, width: 640, visible: true });

  await page.evaluate((url) => window.__marketHarness.image(url), `${MARKET}/broken-icon/icon`);
  await page.waitForFunction(() => document.querySelector("#image img").dataset.marketImageState !== "loaded");
  assert.deepEqual(await imageSettles("#image img"), { state: "failed", blob: false, width: 0, visible: false });
});

test("app icons: the installed app's own, the marketplace's, and the glyph for none or a broken one", async () => {
  const glyph = () => page.waitForFunction(() => !!document.querySelector("#icon .vask-blank-app-icon > svg"));
  await page.evaluate(() =>
    window.__marketHarness.icon({
      plugin: { manifest: { id: "pomodoro-clock", name: "番茄时钟" }, status: "background" },
    }),
  );
  assert.equal((await imageSettles("#icon img.vask-plugin-icon-img")).state, "loaded");

  await page.evaluate(() =>
    window.__marketHarness.icon({ plugin: { manifest: { id: "plain-notes", name: "便签" }, status: "stopped" } }),
  );
  await glyph();

  await page.evaluate(
    (url) => window.__marketHarness.icon({ iconUrl: url, installed: false }),
    `${MARKET}/broken-icon/icon`,
  );
  await glyph();
  assert.equal(await page.evaluate(() => document.querySelector("#icon .vask-blank-app-icon").style.opacity), "0.6");

  // A new URL clears the failure and tries again.
  await page.evaluate((url) => window.__marketHarness.icon({ iconUrl: url }), `${MARKET}/weather-glance/icon`);
  assert.equal((await imageSettles("#icon img.vask-plugin-icon-img")).state, "loaded");
});
