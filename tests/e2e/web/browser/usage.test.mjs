// The usage and pricing settings sections in Chromium against the stand-ins: statistics kept for five
// minutes across a reload while Refresh always fetches, the trend chart with its tooltip, a statement
// that grew by 450 rows at once paged to its cap, and the two public price lists failing on their own.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { launchProfile, standinsForTests } from "./support.mjs";

const standins = standinsForTests({ signedIn: true });

async function control(base, method, route, body) {
  const res = await fetch(`${base}/__standin/${route}`, {
    method,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
}

const statsRequests = async () =>
  (await standins.control("engine", "GET", "requests")).filter((r) => r.path === "/agent/usage/stats").length;

async function open(section) {
  const profile = await launchProfile();
  // The build settings name fixed loopback ports for the two public price lists. Whatever else on
  // this machine holds those ports, the page's requests reach this run's stand-ins.
  for (const [built, actual] of [
    ["http://127.0.0.1:18081", standins.priceListUrl],
    ["http://127.0.0.1:18082", standins.modelPricingUrl],
  ])
    await profile.context.route(`${built}/**`, (route) =>
      route.continue({ url: actual + route.request().url().slice(built.length) }),
    );
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  // The statement comes from the account service itself, as in the shell's development environment.
  await page.addInitScript(
    ({ daemonUrl, engineUrl, accountUrl }) => {
      window.__VASK_DESKTOP__ = { daemonUrl, engineUrl, accountBaseUrl: accountUrl, environment: "dev" };
    },
    { daemonUrl: standins.daemonUrl, engineUrl: standins.engineUrl, accountUrl: standins.accountUrl },
  );
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  await page.goto(`${standins.webUrl}/agent/settings/${section}`);
  await page.locator(".tond-settings-body").waitFor();
  return { profile, page };
}

describe("usage section", () => {
  test("statistics are fetched once within 5 minutes, Refresh fetches; the chart shows a tooltip", async () => {
    await standins.control("engine", "DELETE", "requests");
    const { profile, page } = await open("usage");
    try {
      await page.locator(".vask-usage-rank-row").first().waitFor();
      assert.equal(await statsRequests(), 1);

      await page.reload();
      await page.locator(".vask-usage-rank-row").first().waitFor();
      // The reloaded page has read the stored statistics and its own clock held it back.
      await page.locator(".vask-usage-nontoken").waitFor();
      assert.equal(await statsRequests(), 1);

      await page.getByRole("button", { name: "刷新" }).click();
      await page.waitForFunction(() => !document.querySelector(".vask-usage-refresh")?.hasAttribute("disabled"));
      assert.equal(await statsRequests(), 2);

      const chart = page.locator(".vask-usage-chart svg");
      assert.equal(await chart.getAttribute("viewBox"), "0 0 600 220");
      assert.equal(await page.locator(".vask-usage-chart-grid").count(), 4);
      assert.ok((await page.locator(".vask-usage-chart-line").getAttribute("d")).startsWith("M"));
      const box = await chart.boundingBox();
      await page.mouse.move(box.x + box.width * 0.9, box.y + box.height / 2);
      const tip = page.locator(".vask-usage-chart-tip");
      await tip.waitFor();
      assert.match(await tip.innerText(), /\d{4}-\d{2}-\d{2}/);

      await page.getByRole("radio", { name: "柱状" }).click();
      await page.locator(".vask-usage-chart-bar").first().waitFor();
    } finally {
      await profile.close();
    }
  });

  test("450 new statement rows page to 20 pages of 20 with the cap note on the last", async () => {
    await control(standins.accountUrl, "POST", "statement/rows", { count: 450 });
    const { profile, page } = await open("usage");
    try {
      await page.getByRole("button", { name: "展开明细" }).click();
      const info = page.locator(".vask-usage-page-info");
      await page.waitForFunction(() => document.querySelector(".vask-usage-page-info")?.textContent === "第 1 / 20 页");
      assert.equal(await page.locator(".vask-usage-statement-row").count(), 20);
      const next = page.getByRole("button", { name: "下一页" });
      for (let n = 2; n <= 20; n++) {
        await next.click();
        await page.waitForFunction(
          (text) => document.querySelector(".vask-usage-page-info")?.textContent === text,
          `第 ${n} / 20 页`,
        );
        if (n < 20) assert.equal(await page.locator('[data-note="cap"]').count(), 0);
      }
      assert.equal(await info.innerText(), "第 20 / 20 页");
      assert.equal(await page.locator(".vask-usage-statement-row").count(), 20);
      await page.locator('[data-note="cap"]', { hasText: "仅显示最近 400 条记录" }).waitFor();
      assert.equal(await next.isDisabled(), true);
    } finally {
      await profile.close();
    }
  });
});

describe("pricing section", () => {
  test("a failing list shows its own error while the other shows its prices; retry recovers", async () => {
    await control(standins.modelPricingUrl, "PUT", "faults", [{ path: "/public/model-pricing", status: 500 }]);
    const { profile, page } = await open("pricing");
    try {
      await page.locator('.vask-pricing-table tr[data-service="vask-agent"]').waitFor();
      const failed = page.locator(".vask-pricing-failed", { hasText: "价格加载失败：HTTP 500" });
      await failed.waitFor();
      // The entry without a meter key is dropped; the token price is per million.
      assert.equal(await page.locator('tr[data-service="vask-broken"]').count(), 0);
      assert.match(await page.locator('tr[data-service="vask-agent"]').innerText(), /2 积分 \/ 百万 Tokens/);
      await page.locator(".vask-pricing-rate", { hasText: "1 美元 = 100 积分" }).waitFor();

      await control(standins.modelPricingUrl, "PUT", "faults", [
        { path: "/public/model-pricing", status: 200, body: "not a price list", times: 1 },
      ]);
      await failed.getByRole("button", { name: "重试" }).click();
      await page.locator(".vask-pricing-failed", { hasText: "bad payload" }).waitFor();
      await page.locator(".vask-pricing-failed").getByRole("button", { name: "重试" }).click();
      await page.locator('.vask-pricing-row[data-model="deepseek-v4-pro"]').waitFor();
      assert.match(
        await page.locator('.vask-pricing-row[data-model="deepseek-v4-pro"]').innerText(),
        /输入 \$0\.55 \/ 百万 Tokens ≈ 55 积分/,
      );
    } finally {
      await control(standins.modelPricingUrl, "DELETE", "faults");
      await profile.close();
    }
  });
});
