// The built interface in Chromium against the stand-ins: the startup splash, the page's location
// rules, and the theme and notices that follow the daemon's event stream.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, pauseClock, signInAtDaemon, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests();

async function freshPage(options) {
  const profile = await launchProfile(options);
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await useStandins(page, standins);
  return { profile, page };
}

describe("startup splash", () => {
  test("plays a clip once per install, then the next start skips it at once", async () => {
    const { profile, page } = await freshPage({ extraArgs: ["--autoplay-policy=no-user-gesture-required"] });
    try {
      // The page's clock stands still, so the splash's time limit cannot end it before the clip
      // does, however slowly the machine loads the clip; the clip itself plays in real time.
      await pauseClock(page);
      await page.goto(`${standins.webUrl}/index.html`);
      const src = await page.evaluate(() => window.__VASK_STARTUP_VIDEO_SRC__);
      assert.match(src, /^\/startup\/startup-[1-7]\.mp4$/);
      assert.equal(await page.evaluate(() => localStorage.getItem("vask:last-startup-video")), src);
      // Playback, proved by data and a moving clock (there is no audio device here).
      await page.waitForSelector("#vask-preload-video.is-ready");
      await page.waitForFunction(() => document.getElementById("vask-preload-video").currentTime > 0.5);
      assert.equal(await page.locator("#vask-preload-loading").count(), 0);
      assert.equal(await page.evaluate(() => document.getElementById("vask-preload-video").muted), false);
      // The clip ends, the layer fades out (650 ms of the page's time), and the in-app splash removes it.
      await page.waitForSelector("#vask-preload-splash.is-exiting");
      assert.equal(
        await page.evaluate(() => document.getElementById("vask-preload-video").ended),
        true,
        "the clip did not play to its end",
      );
      await page.clock.runFor(650);
      await page.waitForFunction(() => !document.getElementById("vask-preload-splash"));
      assert.equal(await page.evaluate(() => localStorage.getItem("vask:startup-splash-seen")), "1");

      await page.reload();
      const second = await page.evaluate(async () => {
        // Settled already, or still pending after the next turn of the page's promises.
        const settled = await Promise.race([
          window.__VASK_STARTUP_VIDEO_PROMISE__.then(() => "resolved"),
          Promise.resolve().then(() => "pending"),
        ]);
        return {
          skipped: window.__VASK_STARTUP_VIDEO_SKIPPED__,
          layer: !!document.getElementById("vask-preload-splash"),
          settled,
        };
      });
      assert.deepEqual(second, { skipped: true, layer: false, settled: "resolved" });
      assert.equal(await page.locator(".vask-startup-splash").count(), 0);
    } finally {
      await profile.close();
    }
  });

  test("ends by its limit when the clips never load, and never repeats the last clip", async () => {
    const { profile, page } = await freshPage();
    try {
      await page.route("**/startup/*.mp4", () => {}); // never answered
      await pauseClock(page);
      await page.addInitScript(() => {
        window.__bootAt = Date.now();
        localStorage.setItem("vask:last-startup-video", "/startup/startup-4.mp4");
      });
      const clipAsked = page.waitForRequest(/\/startup\/startup-\d\.mp4$/);
      await page.goto(`${standins.webUrl}/`, { waitUntil: "commit" });
      await clipAsked;
      assert.notEqual(await page.evaluate(() => window.__VASK_STARTUP_VIDEO_SRC__), "/startup/startup-4.mp4");
      await page.evaluate(() => {
        const splash = document.getElementById("vask-preload-splash");
        new MutationObserver(() => {
          if (splash.classList.contains("is-exiting") && !window.__exitAt) window.__exitAt = Date.now();
        }).observe(splash, { attributes: true });
        window.__VASK_STARTUP_VIDEO_PROMISE__.then(() => (window.__doneAt = Date.now()));
      });
      await page.clock.runFor(12_000);
      await page.waitForFunction(() => window.__doneAt && !document.getElementById("vask-preload-splash"));
      const t = await page.evaluate(() => ({ boot: window.__bootAt, exit: window.__exitAt, done: window.__doneAt }));
      // The limit counts from the inline script, which runs a little after the document starts.
      assert.ok(t.exit - t.boot >= 10_000 && t.exit - t.boot < 11_000, JSON.stringify(t));
      assert.equal(t.done - t.exit, 650);
      assert.equal(await page.evaluate(() => localStorage.getItem("vask:startup-splash-seen")), "1");
    } finally {
      await profile.close();
    }
  });
});

describe("location", () => {
  test('"/index.html" moves to "/agent", keeping the fragment and dropping the query; boot completes', async () => {
    const { profile, page } = await freshPage();
    try {
      await page.goto(`${standins.webUrl}/index.html?stale=1#top`);
      await page.waitForFunction(() => document.documentElement.dataset.boot === "no-shell");
      const where = await page.evaluate(() => ({
        path: location.pathname,
        search: location.search,
        hash: location.hash,
      }));
      assert.deepEqual(where, { path: "/agent", search: "", hash: "#top" });
      assert.equal(await page.locator("#root .vask-main-window").count(), 1);
      // Outside the shell the window has no title bar of its own.
      assert.equal(await page.locator(".vask-window-chrome").count(), 0);
    } finally {
      await profile.close();
    }
  });

  test("a pop-out keeps its path and renders the pop-out shell for its label", async () => {
    await signInAtDaemon(standins); // a pop-out runs its own auth guard
    const { profile, page } = await freshPage();
    try {
      await page.goto(`${standins.webUrl}/agent/apps/notes?popout-window=${encodeURIComponent("popout:notes#1")}`);
      await page.waitForSelector(".vask-popout-root");
      assert.equal(
        await page.evaluate(() => location.pathname + location.search),
        "/agent/apps/notes?popout-window=popout%3Anotes%231",
      );
      assert.equal(await page.getAttribute(".vask-popout-root", "data-popout-label"), "popout:notes#1");
      assert.equal(await page.evaluate(() => document.body.classList.contains("vask-popout-window")), true);
    } finally {
      await profile.close();
    }
  });
});

describe("daemon and engine", () => {
  test("the theme follows the daemon both ways, notices become toasts, the language comes from the engine", async () => {
    // The workbench shows only once signed in.
    await signInAtDaemon(standins);
    await standins.control("daemon", "DELETE", "requests");
    await fetch(`${standins.engineUrl}/agent/settings`, {
      method: "PUT",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ display: { language: "en" } }),
    });
    const { profile, page } = await freshPage();
    const sentByPage = [];
    page.on(
      "request",
      (r) => r.method() === "POST" && new URL(r.url()).pathname === "/theme" && sentByPage.push(r.postDataJSON()),
    );
    try {
      await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
      await page.goto(`${standins.webUrl}/`);
      // The frame speaks the engine's language.
      await page.waitForSelector('.vask-sidebar-new:has-text("New session")', { state: "attached" });
      // The stored preference (none: dark) was sent once the runtime had settled.
      await page.waitForFunction(() => document.documentElement.dataset.vaskThemePreference === "dark");
      const posted = async () =>
        (await standins.control("daemon", "GET", "requests")).filter((r) => r.path === "/theme").map((r) => r.body);
      assert.ok(await eventually(async () => (await posted()).length === 1));
      assert.deepEqual(await posted(), [{ theme: "dark", source: "shell" }]);

      // Another client changes the theme: the page applies it and does not echo it back.
      assert.ok(
        await eventually(
          async () =>
            (
              await standins.control("daemon", "POST", "emit", {
                stream: "/ext/events",
                data: { type: "ext.heartbeat" },
              })
            ).delivered > 0,
        ),
      );
      await fetch(`${standins.daemonUrl}/theme`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ theme: "light", source: "tray" }),
      });
      await page.waitForFunction(() => document.documentElement.dataset.vaskThemePreference === "light");
      assert.equal(await page.evaluate(() => localStorage.getItem("vask.theme.preference")), "light");
      // An echo would be sent as the theme is applied, or at the latest once the page's timers
      // that were due then have run; a request the page sends is announced before either.
      await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
      assert.deepEqual(sentByPage, [{ theme: "dark", source: "shell" }], "the page echoed the daemon's theme");
      assert.ok(await eventually(async () => (await posted()).length === 2)); // the tray's own POST

      await standins.control("daemon", "POST", "emit", {
        stream: "/ext/events",
        data: { type: "ext.notice", level: "warning", text: "磁盘空间不足" },
      });
      await standins.control("daemon", "POST", "emit", {
        stream: "/ext/events",
        data: { type: "ext.notice", text: "provider.respawn" },
      });
      await page.waitForSelector(".vask-toast--warning:has-text('磁盘空间不足')");
      await page.waitForSelector(".vask-toast--info:has-text('Provider configuration updated, reconnecting…')");
    } finally {
      await profile.close();
    }
  });
});
