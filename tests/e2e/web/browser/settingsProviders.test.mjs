// The providers settings in Chromium against the stand-ins: a custom provider added with the models
// its address lists, API keys that appear only as the engine's previews, and an OAuth sign-in that
// waits for the worker's runtime, starts on its own and completes through the provider's page.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({ signedIn: true });

async function openProviders() {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await useStandins(page, standins);
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  await page.goto(`${standins.webUrl}/agent/settings/providers`);
  await page.locator("[data-testid=platform-provider]").waitFor();
  return { profile, page };
}

describe("the providers settings", () => {
  test("a custom provider is added with the models fetched from its address", async () => {
    const { profile, page } = await openProviders();
    try {
      await page.getByRole("button", { name: "添加自定义提供商" }).click();
      const form = page.locator("[data-testid=custom-provider-form]");
      await form.getByPlaceholder("例如：我的服务").fill("Lab");
      await form.getByPlaceholder("https://api.example.com/v1").fill("https://llm.lab.example/v1");
      await form.getByPlaceholder("粘贴 API Key").fill("sk-lab-secret-0001");
      await form.getByRole("button", { name: "获取模型列表" }).click();
      await form.getByRole("button", { name: "使用所选" }).click();
      await form.getByRole("button", { name: "保存" }).click();
      await page.locator('.tond-model-row[data-model$="/preview-model-b"]').waitFor();
      assert.equal(await page.locator("[data-testid=custom-provider-form]").count(), 0);
      assert.ok(!(await page.content()).includes("sk-lab-secret-0001"));
      const providers = await fetch(`${standins.engineUrl}/agent/providers`).then((r) => r.json());
      assert.ok(!JSON.stringify(providers).includes("sk-lab-secret"), "the engine never lists a stored key");
    } finally {
      await profile.close();
    }
  });

  test("the model table's columns line up across rows and groups, whatever tags a row carries", async () => {
    const { profile, page } = await openProviders();
    try {
      await page.locator('.tond-model-row[data-model="rivivu/rivivu-lite"]').waitFor();
      const rows = await page.locator(".tond-model-row").evaluateAll((all) =>
        all.map((row) => ({
          tags: row.querySelectorAll(".tond-settings-tag").length,
          ref: Math.round(row.querySelector(".tond-model-ref").getBoundingClientRect().left),
          context: Math.round(row.querySelector(".tond-model-context").getBoundingClientRect().right),
        })),
      );
      assert.ok(new Set(rows.map((row) => row.tags)).size > 1, "rows with and without tags are shown");
      assert.deepEqual([...new Set(rows.map((row) => row.ref))], [rows[0].ref], JSON.stringify(rows));
      assert.deepEqual([...new Set(rows.map((row) => row.context))], [rows[0].context], JSON.stringify(rows));
    } finally {
      await profile.close();
    }
  });

  test("a key typed into a pool shows only as its preview", async () => {
    const { profile, page } = await openProviders();
    try {
      const row = page.locator('.tond-provider-row[data-provider="deepseek"]');
      await row.locator("button[aria-expanded]").click();
      const pool = row.locator("[data-testid=credential-pool]");
      await pool.getByText("暂无密钥——添加第一把即设为当前并即时生效").waitFor();
      const keyInput = pool.getByPlaceholder("粘贴 API Key");
      assert.equal(await keyInput.getAttribute("type"), "password");
      await keyInput.fill("!not-a-key");
      await pool.getByRole("button", { name: "添加", exact: true }).click();
      await pool.getByText("API Key 不能为空，须为单行且不以 $ 或 ! 开头").waitFor();
      await keyInput.fill("sk-deep-secret-4d5e");
      await pool.getByRole("button", { name: "添加", exact: true }).click();
      await pool.locator(".tond-key-preview", { hasText: "sk-…4d5e" }).waitFor();
      assert.ok(!(await page.content()).includes("sk-deep-secret"));
    } finally {
      await profile.close();
    }
  });

  test("an OAuth start refused for its runtime waits, starts by itself and completes through the provider's page", async () => {
    await standins.control("engine", "POST", "engine-providers", { bun: "ready" });
    const { profile, page } = await openProviders();
    try {
      const row = page.locator('.tond-provider-row[data-provider="kimi-code"]');
      await row.locator("button[aria-expanded]").click();
      const pool = row.locator("[data-testid=credential-pool]");
      // Not yet connected, the pool opens on its keys.
      await pool.getByRole("tab", { name: "OAuth 账号" }).click();
      const add = pool.getByRole("button", { name: "添加账号" });
      await add.waitFor();
      // The runtime goes away behind the page's back: the engine refuses the start for it.
      await standins.control("engine", "POST", "engine-providers", { bun: "pending", bunMs: 2_000 });
      await add.click();
      const dialog = page.locator("[data-testid=oauth-dialog]");
      await dialog.locator(".tond-oauth-gate").waitFor();
      // Once the runtime is ready the sign-in starts again without a click.
      const link = dialog.locator("[data-testid=oauth-url]");
      await link.waitFor();
      const address = await link.textContent();
      assert.match(address, /\/agent\/providers\/oauth\/verify\?state=/);
      // The browser the opener would start: the provider's page signs the account in.
      assert.match(await fetch(address).then((r) => r.text()), /Signed in/);
      await dialog.waitFor({ state: "detached" });
      await pool.locator(".tond-account", { hasText: "account 3" }).waitFor();
    } finally {
      await profile.close();
    }
  });
});
