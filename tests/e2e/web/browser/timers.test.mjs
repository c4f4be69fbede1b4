// The timers scheduler in Chromium against the stand-ins: two windows of one profile share web
// storage and, under Playwright's clock, one clock. Only the lease holder starts a timer's session,
// the other window takes over once the lease lapses, a closed lid fires a due timer once, and a
// timer that fell due while no window was open waits in the catch-up dialog.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({ signedIn: true });

const PAYLOAD = { prompt: "整理今天的新闻", providerId: "", modelId: "", thinkingLevel: "off", workspace: "/tmp" };

/** Replaces the daemon's timers; each a name and its next time. */
const seed = (timers) =>
  standins.control("daemon", "POST", "timers", {
    timers: timers.map(([name, nextFireAt], i) => ({ id: `tm_e2e${i + 1}`, name, nextFireAt, payload: PAYLOAD })),
  });
const reports = () => standins.control("daemon", "GET", "timers/reports");
const sessionsCreated = async () =>
  (await standins.control("engine", "GET", "requests")).filter(
    (r) => r.method === "POST" && r.path === "/agent/sessions",
  ).length;
// The context's clock moves each page's clock in turn, so one long step lets the page moved first
// run far ahead of the other: it would see the other window's lease go stale although that window
// renews it on time. Short steps keep the two pages' clocks within a second of each other.
async function advance(profile, ms) {
  for (let left = ms; left > 0; left -= 1_000) await profile.context.clock.runFor(Math.min(1_000, left));
}

const lease = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("vask:timers-leader") ?? "null"));

/** A profile whose windows share one clock, installed at `time` and running. */
async function openProfile(time) {
  const profile = await launchProfile();
  await profile.context.clock.install({ time });
  const pages = [];
  return {
    profile,
    async open() {
      const page =
        pages.length === 0 && profile.context.pages()[0] ? profile.context.pages()[0] : await profile.context.newPage();
      pages.push(page);
      await useStandins(page, standins);
      await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
      await page.goto(`${standins.webUrl}/agent`);
      await page.waitForSelector(".vask-agent-frame");
      return page;
    },
  };
}

describe("timers", () => {
  test("only the leader starts a session, the other window takes over when the leader closes, a closed lid fires once", async () => {
    const now = Date.now();
    await seed([["晨报", now + 45_000]]);
    await standins.control("engine", "DELETE", "requests");
    const { profile, open } = await openProfile(now);
    try {
      const first = await open();
      await eventually(async () => (await lease(first))?.owner);
      const leader = (await lease(first)).owner;
      const second = await open();
      await advance(profile, 60_000);
      await eventually(async () => (await reports()).some((r) => r.run.status === "running"));
      // Let the other window's ticks pass too before counting.
      await advance(profile, 60_000);
      assert.deepEqual(
        (await reports()).filter((r) => r.run.status === "running").map((r) => [r.run.slotId, r.answered]),
        [[`tm_e2e1:${now + 45_000}`, 200]],
      );
      assert.equal(await sessionsCreated(), 1);
      assert.equal((await lease(second)).owner, leader);

      await first.close();
      const closedAt = await second.evaluate(() => Date.now());
      await profile.context.clock.runFor(20_000);
      const taken = await lease(second);
      assert.notEqual(taken.owner, leader);
      assert.ok(taken.ts - closedAt <= 20_000);

      // A closed lid: the machine wakes after the next firing's time has passed.
      const next = (await standins.control("daemon", "POST", "timers", {})).timers[0].nextFireAt;
      const pageNow = await second.evaluate(() => Date.now());
      await profile.context.clock.fastForward(next - pageNow + 5_000);
      await profile.context.clock.runFor(31_000);
      await eventually(async () => (await reports()).filter((r) => r.run.status === "running").length === 2);
      await profile.context.clock.runFor(60_000);
      assert.equal((await reports()).filter((r) => r.run.status === "running" && r.answered === 200).length, 2);
      assert.equal(await sessionsCreated(), 2);
    } finally {
      await profile.close();
    }
  });

  test("an overdue timer waits in the catch-up dialog: run now starts its session, skip reports it skipped", async () => {
    const now = Date.now();
    await seed([
      ["周报", now - 3 * 3_600_000],
      ["巡检", now - 20 * 60_000],
    ]);
    const { profile, open } = await openProfile(now);
    try {
      const page = await open();
      const dialog = page.locator(".vask-timer-catchup");
      await dialog.waitFor();
      assert.equal(await dialog.locator("h2").textContent(), "你离开期间有 2 个定时任务到期未执行");
      await dialog.locator('[data-timer-id="tm_e2e1"] button', { hasText: "立即执行" }).click();
      await dialog.locator('[data-timer-id="tm_e2e2"] button', { hasText: "跳过" }).click();
      await dialog.waitFor({ state: "detached" });

      const all = await eventually(async () => {
        const list = await reports();
        return list.length >= 2 && list;
      });
      const running = all.find((r) => r.run.status === "running");
      assert.equal(running.run.source, "catchup");
      assert.deepEqual(
        all.filter((r) => r.run.status === "skipped").map((r) => [r.run.slotId, r.run.source]),
        [[`tm_e2e2:${now - 20 * 60_000}`, "catchup"]],
      );
      const session = await fetch(`${standins.engineUrl}/agent/sessions/${running.run.sessionId}`).then((r) =>
        r.json(),
      );
      assert.equal(session.title, "⏰ 周报");
      const messages = await fetch(`${standins.engineUrl}/agent/sessions/${running.run.sessionId}/messages`).then((r) =>
        r.json(),
      );
      const prompt = messages.messages.find((m) => m.role === "user").parts.find((p) => p.kind === "text").text;
      assert.match(prompt, /^【系统指令】你是「定时任务系统」创建的执行代理（定时器 ID：tm_e2e1，名称：「周报」）/);
      assert.ok(prompt.endsWith("\n\n整理今天的新闻"));
      // The session runs to its end and the run is reported completed.
      await eventually(async () => (await reports()).some((r) => r.run.status === "completed"));
    } finally {
      await profile.close();
    }
  });
});
