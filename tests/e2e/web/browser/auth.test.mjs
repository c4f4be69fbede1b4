// Signing in through the built interface in Chromium against the stand-ins: the login window, the
// other windows of the same install, and the daemon being unreachable and coming back.
import assert from "node:assert/strict";
import { beforeEach, describe, test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, signOutAtDaemon, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests();
beforeEach(async () => {
  await signOutAtDaemon(standins);
  await standins.control("daemon", "DELETE", "faults");
});

async function freshProfile() {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await prepare(page);
  return { profile, page };
}

// The requests of each page that have not been answered yet (an answer counts once its headers are
// in: that is when the page's fetch settles, and some bodies the page never reads to their end).
const pending = new WeakMap();

async function prepare(page) {
  const open = new Set();
  pending.set(page, open);
  // The friend change poll is held open by the daemon until something changes: it is never owed.
  page.on("request", (r) => new URL(r.url()).pathname !== "/frends/chat/changes" && open.add(r));
  page.on("response", (r) => open.delete(r.request()));
  page.on("requestfailed", (r) => open.delete(r));
  await useStandins(page, standins);
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
}

// The signed-in account's row, in the sidebar whether or not that is on screen.
const SIGNED_IN = ".vask-account-row";

/** Signs in with the login button: the login window opens the daemon's login page, which approves. */
async function signInWithButton(page) {
  await page.waitForSelector(".vask-auth-login .vask-login-btn:not([disabled])");
  const popup = page.waitForEvent("popup");
  await page.click(".vask-login-btn");
  const loginWindow = await popup;
  await page.waitForSelector(SIGNED_IN, { state: "attached" });
  assert.equal(loginWindow.isClosed(), true, "the login window is closed once signed in");
}

describe("sign-in", () => {
  test("checking, the login screen, a login window, then the application; another page of the install is signed in too", async () => {
    const { profile, page } = await freshProfile();
    try {
      await page.goto(`${standins.webUrl}/`);
      await page.waitForSelector(".vask-auth-guard.vask-auth-login");
      assert.equal(await page.textContent(".vask-login-title"), "Vask");
      assert.equal(await page.textContent(".vask-login-btn"), "登 录");
      await signInWithButton(page);

      const second = await profile.context.newPage();
      await prepare(second);
      await second.goto(`${standins.webUrl}/`);
      await second.waitForSelector(SIGNED_IN, { state: "attached" });

      // Another window's sign-out reaches this one through the "vask-auth" channel.
      await second.evaluate(() => new BroadcastChannel("vask-auth").postMessage({ type: "logout" }));
      await page.waitForSelector(".vask-auth-guard.vask-auth-login");
      assert.equal(await page.evaluate(() => localStorage.getItem("vask:desktop-session")), null);
    } finally {
      await profile.close();
    }
  });

  test("the sign-out button signs out the daemon and every window", async () => {
    const { profile, page } = await freshProfile();
    try {
      await page.goto(`${standins.webUrl}/`);
      await signInWithButton(page);
      const second = await profile.context.newPage();
      await prepare(second);
      await second.goto(`${standins.webUrl}/`);
      await second.waitForSelector(SIGNED_IN, { state: "attached" });

      // The account sits in the sidebar, which floats in from the window's left edge.
      await page.mouse.move(2, 300);
      await page.click(".vask-account-row");
      await page.click(".vask-sign-out");
      await page.waitForSelector(".vask-auth-login");
      await second.waitForSelector(".vask-auth-login");
      const status = await fetch(`${standins.daemonUrl}/auth/status`).then((r) => r.json());
      assert.equal(status.logged_in, false);
    } finally {
      await profile.close();
    }
  });
});

describe("daemon unreachable", () => {
  // Once the page has nothing but its timers to wait for: every request it made has been answered
  // (the first round trip lets requests that timers just set off be announced, the last one lets
  // the page take the answers).
  async function idle(page) {
    await page.evaluate(() => 0);
    assert.ok(
      await eventually(() => pending.get(page).size === 0),
      `requests of the page were never answered: ${[...pending.get(page)].map((r) => `${r.resourceType()} ${r.url()}`)}`,
    );
    await page.evaluate(() => 0);
  }

  // The page's own clock: the daemon wait (90 s) and the recovery probe (15 s) pass in moments.
  // The clock moves only while the page is idle, so each step fires the timers that are due, as
  // they would fire for a page whose requests are answered at once.
  async function runUntil(page, selector, stepMs, limit) {
    for (let i = 0; i < limit; i++) {
      await idle(page);
      if ((await page.locator(selector).count()) > 0) return;
      await page.clock.runFor(stepMs);
    }
    await idle(page);
    assert.ok((await page.locator(selector).count()) > 0, `no ${selector} after ${limit} steps of ${stepMs} ms`);
  }

  const failStatus = () => standins.control("daemon", "PUT", "faults", [{ path: "/auth/status", reset: true }]);

  test("shows the classified error after the wait; the recovery probe brings back a clean login screen", async () => {
    const { profile, page } = await freshProfile();
    try {
      await failStatus();
      await page.clock.install();
      await page.goto(`${standins.webUrl}/`);
      await page.waitForSelector(".vask-auth-checking");
      await runUntil(page, ".vask-login-error", 1500, 120);
      const text = await page.textContent(".vask-login-error");
      // /health still answers, so the failure reads as a port that answers but refuses this page.
      assert.equal(
        text,
        `本机服务 ${standins.daemonUrl} 有响应但拒绝了本页请求。该端口可能被其他程序占用，请重启桌面端，或到「设置 → 诊断」查看详情。`,
      );
      const probes = (await standins.control("daemon", "GET", "requests")).filter((r) => r.path === "/auth/status");
      assert.ok(probes.length >= 55, `retried every 1.5 s for 90 s (${probes.length} attempts)`);

      await standins.control("daemon", "DELETE", "faults");
      await page.clock.runFor(15_000);
      await page.waitForFunction(() => !document.querySelector(".vask-login-error"));
      assert.equal(await page.locator(".vask-auth-login .vask-login-btn").count(), 1);
    } finally {
      await profile.close();
    }
  });

  test("a signed-in install is signed in again by the recovery probe", async () => {
    const { profile, page } = await freshProfile();
    try {
      await page.goto(`${standins.webUrl}/`);
      await signInWithButton(page);

      await failStatus();
      await page.clock.install();
      await page.reload();
      await runUntil(page, ".vask-login-error", 1500, 120);
      await standins.control("daemon", "DELETE", "faults");
      await runUntil(page, SIGNED_IN, 15_000, 5);
    } finally {
      await profile.close();
    }
  });
});
