// The composer in Chromium against the stand-in engine: drafts that outlive a reload, the slash
// menu, ghost text from the auxiliary model, and attachments embedded or uploaded with the count of
// files still on their way, on a test-only page (see ../composer-harness) whose actions are
// recorded; and the composer under a session in the built interface.
import assert from "node:assert/strict";
import { after, beforeEach, describe, test } from "node:test";
import { harnessWithStandins, launchProfile, useStandins } from "./support.mjs";

const MiB = 1024 * 1024;
let profile;
let page;
after(async () => {
  await profile?.close();
});
const { harness, standins } = harnessWithStandins("composer-harness", {
  env: (h) => ({ VASK_ENGINE_CORS_ORIGINS: h.url }),
  signedIn: true,
  setUp: async (standins) => {
    profile = await launchProfile();
    page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await useStandins(page, standins);
  },
});

const input = () => page.locator(".vask-composer-input textarea");

async function open() {
  await page.goto(`${harness.url}/index.html`);
  await page.waitForFunction(() => !!window.__composerHarness);
}

describe("the composer", () => {
  beforeEach(async () => {
    await standins.control("engine", "DELETE", "faults");
    await open();
    await page.evaluate(() => localStorage.clear());
    await open();
  });

  test("a draft survives a reload", async () => {
    await input().click();
    await page.keyboard.type("一份还没写完的草稿");
    await page.reload();
    await page.waitForFunction(() => !!window.__composerHarness);
    assert.equal(await input().inputValue(), "一份还没写完的草稿");
  });

  test("the slash menu ranks /comp's action first and runs it; Tab takes an engine template", async () => {
    await input().click();
    await page.keyboard.type("/comp");
    const first = page.locator(".vask-slash-row").first();
    assert.equal(await first.getAttribute("data-name"), "compact");
    await page.keyboard.press("Enter");
    assert.deepEqual(await page.evaluate(() => window.__composerHarness.actions), [["compact", ""]]);
    assert.equal(await input().inputValue(), "");

    await page.keyboard.type("/revi");
    await page.locator('.vask-slash-row[data-name="review"]').waitFor();
    await page.keyboard.press("Tab");
    assert.equal(await input().inputValue(), "/review ");
  });

  test("ghost text from the auxiliary model is accepted with Tab", async () => {
    await input().click();
    await page.keyboard.type("we meet today");
    const ghost = page.locator(".vask-composer-ghost");
    await page.waitForFunction(() => document.querySelector(".vask-composer-ghost")?.textContent !== "");
    assert.equal(await ghost.textContent(), " and then we check the results. Later");
    await page.keyboard.press("Tab");
    assert.equal(await input().inputValue(), "we meet today and then we check the results. Later");
  });

  test("a 3 MiB image is embedded and a 9 MiB one uploaded, with the files in progress counted", async () => {
    await standins.control("engine", "POST", "faults", [
      { method: "POST", path: "/agent/asset/upload/chunk", delayMs: 100 },
    ]);
    const png = (size) => Buffer.alloc(size, 1);
    await page.locator('.vask-composer input[type="file"]').setInputFiles([
      { name: "large.png", mimeType: "image/png", buffer: png(9 * MiB) },
      { name: "small.png", mimeType: "image/png", buffer: png(3 * MiB) },
    ]);
    const progress = page.locator(".vask-composer-progress");
    assert.equal(await progress.textContent(), "2");
    assert.equal(await page.locator(".vask-composer-send").isDisabled(), true);
    await page.locator(".vask-composer-attachment").nth(1).waitFor();
    await progress.waitFor({ state: "detached" });
    const kinds = await page
      .locator(".vask-composer-attachment")
      .evaluateAll((items) => items.map((el) => [el.dataset.kind, el.querySelector("img")?.src.slice(0, 22)]));
    assert.deepEqual(kinds, [
      ["uploaded", standins.engineUrl.slice(0, 22)],
      ["embedded", "data:image/png;base64,"],
    ]);
    // Nothing typed: the attachments alone make a prompt.
    await input().press("Enter");
    const [prompt] = await page.evaluate(() => window.__composerHarness.sent);
    assert.equal(prompt.attachments.length, 2);
    assert.match(prompt.attachments[0].stagingRef, /^staging:[0-9a-f]{24}$/);
  });
});

test("in the app a session shows the composer under its transcript, keeping that session's draft", async () => {
  const created = await fetch(`${standins.engineUrl}/agent/sessions`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: "{}",
  }).then((r) => r.json());
  const app = await launchProfile();
  try {
    const tab = app.context.pages()[0] ?? (await app.context.newPage());
    await useStandins(tab, standins);
    await tab.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
    await tab.goto(`${standins.webUrl}/agent/session/${created.id}`);
    const box = tab.locator(`.vask-agent-composer-slot[data-session-id="${created.id}"] .vask-composer textarea`);
    await box.click();
    await tab.keyboard.type("写给这个会话的草稿");
    await tab.reload();
    await box.waitFor();
    assert.equal(await box.inputValue(), "写给这个会话的草稿");
    const stored = await tab.evaluate((id) => localStorage.getItem(`vask:agent-draft:session:${id}`), created.id);
    assert.equal(JSON.parse(stored).text, "写给这个会话的草稿");
  } finally {
    await app.close();
  }
});
