// The settings page in Chromium against the stand-ins: a permission rule deleted while another
// writer added one, a refused switch coming back with the engine's message, a storage move followed
// to its end, and the narrow layout that swaps the navigation for a select when the agent area is
// at most 680 px wide.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({ env: { VASK_STANDIN_STORAGE_STEP_MS: "300" }, signedIn: true });

const engineSettings = async () => (await fetch(`${standins.engineUrl}/agent/settings`)).json();
const putEngineSettings = (settings) =>
  fetch(`${standins.engineUrl}/agent/settings`, {
    method: "PUT",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(settings),
  });

async function open(section, viewport) {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  if (viewport) await page.setViewportSize(viewport);
  await useStandins(page, standins);
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  await page.goto(`${standins.webUrl}/agent/settings/${section}`);
  await page.locator(".tond-settings-body").waitFor();
  return { profile, page };
}

const rule = (tool, decision, extra = {}) => ({ tool, decision, ...extra });

describe("settings page", () => {
  test("a rule is deleted without dropping one another writer added; a refused switch comes back", async () => {
    const a = rule("read", "allow");
    const b = rule("bash", "deny", { cmdPattern: "rm *" });
    await putEngineSettings({
      ...(await engineSettings()),
      permissions: { rules: [a, b] },
      agent: { autoRetry: true },
    });
    const { profile, page } = await open("permissions");
    try {
      const rows = page.locator(".tond-permission-rules tbody tr");
      await rows.nth(1).waitFor();
      assert.equal(await rows.count(), 2);
      // an approval card's "always allow" lands meanwhile
      const added = rule("web", "deny", { source: "always" });
      await putEngineSettings({ ...(await engineSettings()), permissions: { rules: [a, b, added] } });
      await rows.nth(0).locator(".tond-permission-delete").click();
      await page.waitForFunction(() => document.querySelectorAll(".tond-permission-rules tbody tr").length === 2);
      assert.deepEqual((await engineSettings()).permissions.rules, [b, added]);

      await standins.control("engine", "PUT", "faults", [
        { method: "PUT", path: "/agent/settings", status: 500, body: { message: "settings file is read-only" } },
      ]);
      const autoRetry = page.getByRole("switch", { name: "自动重试" });
      assert.equal(await autoRetry.getAttribute("aria-checked"), "true");
      await autoRetry.click();
      await page.locator(".vask-toast", { hasText: "settings file is read-only" }).waitFor();
      await page.waitForFunction(
        () => document.querySelector('[role="switch"][aria-label="自动重试"]')?.getAttribute("aria-checked") === "true",
      );
      assert.equal((await engineSettings()).agent.autoRetry, true);
    } finally {
      await standins.control("engine", "DELETE", "faults");
      await profile.close();
    }
  });

  test("a storage move is followed through its phases to done", async () => {
    const { profile, page } = await open("storage");
    try {
      const input = page.getByPlaceholder("D:\\vask-data");
      await input.fill("data");
      await page.getByRole("button", { name: "开始迁移", exact: true }).click();
      await page.locator(".tond-storage-problem", { hasText: "目标须为绝对路径" }).waitFor();
      await input.fill("/mnt/vask-data");
      await page.getByRole("button", { name: "开始迁移", exact: true }).click();
      await page.getByRole("button", { name: "确认迁移", exact: true }).click();
      await page.locator('.tond-storage-view[data-view="moving"]').waitFor();
      await page.locator('.tond-storage-view[data-view="done"]').waitFor();
      await page.locator(".vask-toast", { hasText: "数据已迁移到新位置" }).waitFor();
      assert.equal(await page.locator(".tond-storage-root").innerText(), "/mnt/vask-data");
    } finally {
      await profile.close();
    }
  });

  test("an agent area of at most 680 px shows a select in place of the navigation", async () => {
    const { profile, page } = await open("mcp", { width: 1280, height: 800 });
    try {
      const nav = page.locator(".tond-settings-nav");
      const select = page.locator(".tond-settings-select");
      const mainWidth = () => page.locator(".vask-agent-main").evaluate((main) => main.getBoundingClientRect().width);
      if ((await mainWidth()) > 680) {
        assert.equal(await nav.isVisible(), true);
        assert.equal(await select.isVisible(), false);
      }
      await page.setViewportSize({ width: 640, height: 800 });
      await page.waitForFunction(() => document.querySelector(".vask-agent-main").getBoundingClientRect().width <= 680);
      await select.waitFor({ state: "visible" });
      assert.equal(await nav.isVisible(), false);
      assert.equal(await select.inputValue(), "mcp");
      await select.selectOption("skills");
      await page.waitForURL(/\/agent\/settings\/skills$/);
      await page.locator(".tond-env-row", { hasText: "summarize" }).waitFor();
    } finally {
      await profile.close();
    }
  });
});
