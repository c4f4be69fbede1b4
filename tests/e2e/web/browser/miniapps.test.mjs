// Mini-app frames in Chromium against the stand-in daemon: each app's page on its own
// "<label>.localhost" origin inside a test-only page built from the interface's frame modules (see
// ../miniapps-harness), the host bridge's round trips, a frame that navigated away, and a page that
// never loads.
import assert from "node:assert/strict";
import path from "node:path";
import { describe, test } from "node:test";
import { harnessWithStandins, launchProfile, pauseClock, useStandins } from "./support.mjs";

const { harness, standins } = harnessWithStandins("miniapps-harness", {
  pages: ["stranger"],
  env: (h) => ({ VASK_DAEMON_ALLOWED_ORIGINS: h.url }),
});

const PROBE = "Bridge_Probe.1";

async function harnessPage({ clock = false } = {}) {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  const logged = [];
  page.on("console", (message) => logged.push(message.text()));
  await useStandins(page, standins);
  if (clock) await pauseClock(page);
  await page.goto(`${harness.url}/index.html`);
  await page.waitForFunction(() => !!window.__miniapps);
  return { profile, page, logged };
}

async function dockProbe(page) {
  const src = await page.evaluate((id) => window.__miniapps.dock(id), PROBE);
  await page.waitForFunction((id) => window.__miniapps.dataset(id).vaskLoaded === "true", PROBE);
  const frame = page.frames().find((f) => f.url().startsWith("http://bridge-probe-1.localhost:"));
  assert.ok(frame, `probe frame among ${page.frames().map((f) => f.url())}`);
  return { src, frame };
}

/** The probe's list of received messages, once `predicate` holds for it. */
async function probeReceived(frame, predicate) {
  await frame.waitForFunction(predicate);
  return frame.evaluate(() => window.__probe.received);
}

const requests = async (prefix) =>
  (await standins.control("daemon", "GET", "requests")).filter((r) => r.path.startsWith(prefix)).length;

describe("mini-app frames in the browser", () => {
  test("the probe loads on its own host, and theme, app-link and cloud requests are answered at its origin", async () => {
    const { profile, page } = await harnessPage();
    try {
      const { src, frame } = await dockProbe(page);
      const daemonPort = new URL(standins.daemonUrl).port;
      const url = new URL(src);
      assert.equal(url.host, `bridge-probe-1.localhost:${daemonPort}`);
      assert.equal(url.searchParams.get("__vask_host"), harness.url);
      assert.equal(await frame.textContent("#fact-origin"), `http://bridge-probe-1.localhost:${daemonPort}`);

      // On load: the theme, a link refresh and the cloud configuration.
      await probeReceived(frame, () =>
        ["vask.theme.changed", "vask:app-link:refresh", "vask:cloud:config"].every((t) =>
          window.__probe.received.some((m) => m.data?.type === t),
        ),
      );
      await frame.click("#theme");
      await frame.click("#link-open");
      await frame.click("#cloud");
      const received = await probeReceived(
        frame,
        () =>
          window.__probe.received.filter((m) => m.data?.type === "vask.theme.changed").length === 2 &&
          window.__probe.received.filter((m) => m.data?.type === "vask:cloud:config").length === 2 &&
          window.__probe.received.some((m) => m.data?.type === "vask:app-link:result"),
      );
      const link = received.find((m) => m.data.type === "vask:app-link:result").data;
      assert.equal(link.result.link.href, "vask-app://Bridge_Probe.1/open?a=1&b=2");
      const config = received.find((m) => m.data.type === "vask:cloud:config").data;
      assert.match(config.url, /^https:\/\/\w+\.db\.vask\.invalid$/);
      assert.deepEqual(new Set(received.map((m) => m.origin)), new Set([harness.url]));
      // Both configurations came from one ui-open: the second request was served from the cache.
      assert.equal(await requests(`/ext/${PROBE}/ui-open`), 1);
    } finally {
      await profile.close();
    }
  });

  test("after the frame navigates elsewhere its requests are ignored and nothing reaches it", async () => {
    const { profile, page } = await harnessPage();
    try {
      const { frame } = await dockProbe(page);
      // Another origin than both the app's and the page's.
      const elsewhere = `${harness.url.replace("127.0.0.1", "localhost")}/stranger.html`;
      await frame.evaluate((href) => (location.href = href), elsewhere);
      await frame.waitForURL(elsewhere);
      await frame.waitForFunction(() => !!window.__ask);
      const stranger = frame;
      const before = await requests("/sysapp/app-links");
      await page.evaluate(() => (window.__miniapps.seen.length = 0));
      await stranger.evaluate(() => window.__ask());
      // The page has seen all five requests (message events arrive in order) and answered none.
      await page.waitForFunction(() => window.__miniapps.seen.length === 5);
      await stranger.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
      assert.deepEqual(await stranger.evaluate(() => window.__received), []);
      assert.equal(await page.evaluate(() => window.__miniapps.picks.current()), null);
      assert.equal(await requests("/sysapp/app-links"), before);
    } finally {
      await profile.close();
    }
  });

  test("a page that never loads is reloaded once after 15 s and then isolated", async () => {
    await standins.control("daemon", "PUT", "faults", [
      { method: "GET", path: "/ext/pomodoro-clock/ui/index.html", hang: true },
    ]);
    const { profile, page, logged } = await harnessPage({ clock: true });
    try {
      await page.evaluate(() => window.__miniapps.dock("pomodoro-clock"));
      await page.clock.runFor(15_000);
      await page.waitForFunction(() => window.__miniapps.dataset("pomodoro-clock").vaskLoaded === undefined);
      assert.ok(logged.includes('[Vask] App "pomodoro-clock" 加载超时（15000ms），自动重载一次'), logged.join("\n"));
      await page.clock.runFor(15_000);
      await page.waitForFunction(() => window.__miniapps.dataset("pomodoro-clock").vaskIsolated === "true");
      assert.ok(
        logged.includes(
          '[Vask] App "pomodoro-clock" 连续加载失败，已隔离：不再自动重试（防坏 App 反复重载刷连接）。手动重新打开或热更新后可恢复。',
        ),
      );
    } finally {
      await profile.close();
      await standins.control("daemon", "DELETE", "faults");
    }
  });
});
