// The timers page in Chromium against the stand-ins: a weekly timer made through the form runs at
// once (its card's dot turns green, then its run shows the summary and tokens, Escape closes the
// run's detail but not the page, and the toast opens the session), an edit opens at the second
// step, the card stops, enables and deletes its timer, and a list that fails offers a retry.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({ signedIn: true });

async function open() {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await useStandins(page, standins);
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  await page.goto(`${standins.webUrl}/agent/timers`);
  await page.waitForSelector(".vask-timers-page");
  return { profile, page };
}

const button = (scope, name) => scope.getByRole("button", { name, exact: true });

describe("timers page", () => {
  test("a weekly timer made in the form runs now, is edited at step two, stopped, enabled and deleted", async () => {
    const { profile, page } = await open();
    try {
      await button(page, "新建第一个定时任务").click();
      const form = page.locator(".vask-timer-form");
      await button(form, "每周").click();
      await form.getByPlaceholder("给这个任务起个名字").fill("周报");
      await form.locator(".vask-timer-prompt").fill("汇总本周的提交");
      await form.locator(".vask-model-chip").click();
      await page.locator(".vask-model-search").fill("Rivivu Pro");
      await page.locator(".vask-model-search").press("Enter");
      await button(form, "周三").click();
      await form.locator(".vask-timer-ack input").check();
      await button(form, "创建定时任务").click();
      await form.waitFor({ state: "detached" });

      const card = page.locator(".vask-timer-card", { hasText: "周报" });
      await card.waitFor();
      const [timer] = (await standins.control("daemon", "POST", "timers", {})).timers;
      assert.deepEqual(timer.schedule, { kind: "calendar", unit: "week", weekday: 3, time: "08:00" });
      assert.equal(timer.payload.modelId, "rivivu-pro");

      await button(card, "立即执行").click();
      await page.locator(".vask-toast", { hasText: "⏰ 定时任务「周报」已开始执行" }).waitFor();
      await card.locator('.vask-timer-card-head [data-dot="green"]').waitFor();
      const done = page.locator(".vask-toast", { hasText: "✅ 定时任务「周报」执行完成" });
      await done.waitFor();
      const run = card.locator(".vask-timer-run");
      await run.waitFor();
      assert.match(await run.locator(".vask-timer-run-line").innerText(), / · 手动 · .* · ≈[\d.]+k? tokens$/);
      assert.notEqual(await run.locator(".vask-timer-run-summary").innerText(), "—");
      // Escape closes the run's detail first; the page itself stays.
      await run.click();
      await page.locator(".vask-timer-detail").waitFor();
      await page.keyboard.press("Escape");
      await page.locator(".vask-timer-detail").waitFor({ state: "detached" });
      assert.equal(new URL(page.url()).pathname, "/agent/timers");
      await done.click();
      await page.waitForURL(/\/agent\/session\/[^/]+$/);
      await page.goBack();

      await button(card, "编辑").click();
      const edit = page.locator(".vask-timer-form");
      assert.equal(await edit.locator("h2").innerText(), "编辑定时任务");
      assert.equal(await button(edit, "周三").getAttribute("aria-pressed"), "true");
      await edit.locator(".vask-timer-reschedule").waitFor();
      await button(edit, "周五").click();
      await button(edit, "保存修改").click();
      await edit.waitFor({ state: "detached" });

      await button(card, "停止").click();
      await card.locator(".vask-timer-chip", { hasText: "已停" }).waitFor();
      await button(card, "启用").click();
      await card.locator(".vask-timer-chip", { hasText: "启用" }).waitFor();
      await button(card, "更多").click();
      await card.getByRole("menuitem", { name: "删除" }).click();
      await button(page.locator(".vask-dialog"), "删除").click();
      await page.locator(".vask-timers-empty").waitFor();
      await page.click(".vask-page-frame-back");
      await page.waitForFunction(() => location.pathname !== "/agent/timers");
    } finally {
      await profile.close();
    }
  });

  test("a list that fails shows the daemon text and a retry that brings the timers", async () => {
    await standins.control("daemon", "POST", "timers", { timers: [{ name: "回来" }] });
    // Every list fails until the test lifts it: the frame's scheduler reads the list too.
    await standins.control("daemon", "PUT", "faults", [
      { method: "GET", path: "/timers", status: 500, body: { ok: false, error: "down" } },
    ]);
    const { profile, page } = await open();
    try {
      await page.getByText("定时器服务暂不可达（daemon 未运行）").waitFor();
      await standins.control("daemon", "DELETE", "faults");
      // The home under the page may show a retry of its own (the memory banner): take the page's.
      await button(page.getByRole("region", { name: "定时任务" }), "重试").click();
      await page.locator(".vask-timer-card", { hasText: "回来" }).waitFor();
    } finally {
      await standins.control("daemon", "DELETE", "faults");
      await profile.close();
    }
  });
});
