// Pop-out windows in the real shell with the TypeScript stand-ins, under openbox: an app tab torn
// off main's strip with the pointer (xdotool: WebDriver's pointer actions stay inside one web view)
// becomes a "Vask App" window of its own, read through its own WebDriver window handle; dragged
// back onto main's strip it docks; closed from the desktop it sends its app to the background; and
// a recorded window comes back at its place after a restart. The files' tests run in order, each
// starting from where the one before left the windows.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { freshHome } from "../../support/fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "../../support/shell-session.mjs";
import { closeWindow, geometry, windowsTitled } from "../../support/desktop-x11.mjs";
import { eventually } from "../../support/wait.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../..");
const binary = process.env.VASK_DESKTOP_BINARY;
const home = freshHome("vask-popouts-");
const env = {
  VASK_DESKTOP_ENV: "dev",
  PATH: `${path.join(repo, "scripts/dev-bin")}:${process.env.PATH}`,
  VASK_OPENED_URLS: path.join(home.root, "opened-urls.txt"),
};
const TORN = "pomodoro-clock";
const KEPT = "Bridge_Probe.1";
let session;
let mainHandle;

before(() => assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable (with the stand-ins beside it)"));
after(async () => {
  await session?.close();
  home.remove();
});

async function here(body, ...args) {
  const r = await inPage(session.client, body, ...args);
  assert.equal(r.err, undefined, r.err);
  return r.ok;
}

async function until(condition, ...args) {
  const r = await inPageUntil(session.client, condition, ...args);
  assert.equal(r.err, undefined, r.err);
  assert.ok(r.ok, `never held: ${condition}`);
  return r.ok;
}

const xdotool = (...args) => execFileSync("xdotool", args.map(String));

/** The screen point of an element's centre in the current window: window place plus client place. */
async function screenPoint(selector) {
  const rect = await session.client.getWindowRect();
  const box = await until((s) => {
    const r = document.querySelector(s)?.getBoundingClientRect();
    return r && r.width > 0 && { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }, selector);
  return { x: Math.round(rect.x + box.x), y: Math.round(rect.y + box.y) };
}

/** Opens an app from the strip's launcher (the blank menu). */
async function openFromLauncher(id) {
  await here(async () => {
    const strip = document.querySelector(".vask-pane-tabs");
    const r = strip.getBoundingClientRect();
    strip.dispatchEvent(
      new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.right - 10, clientY: r.top + 10 }),
    );
  });
  // Conditions answer true or false, never the element: a row drawn again leaves a stale handle.
  await until((key) => !!document.querySelector(`.vask-launcher-row[data-plugin-id="${key}"]`), id);
  await here(async (key) => document.querySelector(`.vask-launcher-row[data-plugin-id="${key}"]`).click(), id);
  await until((key) => !!document.querySelector(`.vask-pane-tab[data-tab-id="plugin:${key}"]`), id);
}

/** Runs `body` with WebDriver on another window, back on main afterwards. */
async function inWindow(handle, body) {
  await session.client.switchToWindow(handle);
  try {
    return await body();
  } finally {
    await session.client.switchToWindow(mainHandle);
  }
}

/** The pop-out windows the user sees: mapped "Vask App" windows with their place and size. */
const popoutWindows = () =>
  windowsTitled("Vask App")
    .map(geometry)
    .filter((g) => g.mapped);

const registry = () =>
  here(async () => JSON.parse(localStorage.getItem("vask_popout_registry") || "null")?.windows ?? []);

/** The app's status at the stand-in daemon, asked with the shell's local token as main does. */
async function appStatus(id) {
  const { daemonUrl, token } = await here(async () => ({
    daemonUrl: window.__VASK_DESKTOP__.daemonUrl,
    token: await window.__VASK_SHELL__.invoke("desktop_daemon_local_token"),
  }));
  const apps = await fetch(`${daemonUrl}/ext/list`, { headers: { "X-Vask-Local-Token": token } }).then((r) => r.json());
  return apps.find((app) => app.manifest?.id === id)?.status;
}

/**
 * Runs `body` while a process of its own stirs the pointer by a pixel at `at`: a still pointer hands
 * a torn window to the window manager's own move after 400 ms, and waits on this side (WebDriver's
 * round trips) can last longer than that on a loaded machine.
 */
async function whileStirring(at, body) {
  const moves = `xdotool mousemove ${at.x + 1} ${at.y} mousemove ${at.x} ${at.y}`;
  const child = spawn("sh", ["-c", `while ${moves}; do sleep 0.05; done`], { detached: true, stdio: "ignore" });
  const exited = new Promise((resolve) => {
    child.once("exit", resolve);
    child.once("error", resolve);
  });
  try {
    return await body();
  } finally {
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // gone already, with the display
    }
    await exited;
  }
}

/** A pointer path in even steps, each well within the drag's 400 ms hand-over. */
function glide(from, to, steps) {
  for (let step = 1; step <= steps; step++)
    xdotool("mousemove", from.x + ((to.x - from.x) * step) / steps, from.y + ((to.y - from.y) * step) / steps);
}

/** A drop point over the desktop below and left of the app's tab in main's strip. */
async function dropBelow(id) {
  const from = await screenPoint(`.vask-pane-tab[data-tab-id="plugin:${id}"]`);
  return { x: from.x - 200, y: from.y + 300 };
}

/**
 * Tears the app's tab off main's strip below the strip and releases it over the desktop at `drop`;
 * gives the new window and the registry's record once that record holds the window's place.
 */
async function tearOffFromMain(id, drop) {
  // The pointer reaches the strip once the startup splash has gone.
  await until(() => {
    const splash = document.getElementById("vask-preload-splash");
    return !document.querySelector(".vask-startup-splash") && (!splash || splash.classList.contains("is-exiting"));
  });
  // What main hears during the drag, its pointer and the drag's events, to show in a failure.
  await here(async () => {
    window.__tearOffTraffic = [];
    if (window.__tearOffListening) return;
    window.__tearOffListening = true;
    const t0 = performance.now();
    window.addEventListener(
      "pointermove",
      (e) =>
        window.__tearOffTraffic.push(["move", Math.round(performance.now() - t0), e.clientX, e.clientY, e.buttons]),
      true,
    );
    window.addEventListener(
      "pointerup",
      (e) => window.__tearOffTraffic.push(["up", Math.round(performance.now() - t0)]),
      true,
    );
    for (const n of ["vask-popout:tear-off", "vask-popout:overlap", "vask-popout:geometry"])
      await window.__VASK_SHELL__.listen(n, (e) =>
        window.__tearOffTraffic.push([n, Math.round(performance.now() - t0), e.payload]),
      );
  });
  const from = await screenPoint(`.vask-pane-tab[data-tab-id="plugin:${id}"]`);
  xdotool("mousemove", from.x, from.y);
  xdotool("mousedown", 1);
  glide(from, drop, 10);
  // The window exists once main's strip has lost the tab; the pointer stirs meanwhile.
  const made = await whileStirring(drop, () =>
    eventually(() => here(async (key) => !document.querySelector(`.vask-pane-tab[data-tab-id="plugin:${key}"]`), id)),
  );
  assert.equal(made, true, "the tab never left main's strip");
  xdotool("mousemove", drop.x + 1, drop.y + 1);
  xdotool("mousemove", drop.x, drop.y);
  xdotool("mouseup", 1);
  // The release sends the window's last rectangle to main's registry in its own time, and the record
  // made at the tear-off already holds the window's first place: wait for the one the drop sends.
  let seen;
  const settled = await eventually(async () => {
    const [win] = popoutWindows();
    const windows = await registry();
    seen = { win, windows };
    const record = windows.find((w) => w.tabIds.includes(`plugin:${id}`));
    const holds = win && record && Math.abs(record.x - win.x) <= 2 && Math.abs(record.y - win.y) <= 2;
    return holds && windows.length === 1 && { win, record };
  });
  seen.traffic = await here(async () => window.__tearOffTraffic);
  if (settled) settled.traffic = seen.traffic;
  assert.ok(settled, `the registry never held the window's place: ${JSON.stringify(seen)}`);
  return settled;
}

test("an app tab torn off main's strip and released over the desktop becomes its own window", async () => {
  session = await startShellSession({ binary, env, home });
  await until(() => !!document.querySelector(".vask-auth-guard.vask-auth-login .vask-login-btn:not([disabled])"));
  await here(async () => document.querySelector(".vask-login-btn").click());
  await until(() => !!document.querySelector(".vask-account-row"));
  mainHandle = await session.client.getWindowHandle();

  // Two app tabs in main, so its strip stays (a dock target) once one leaves.
  const control = await until(() => document.querySelector(".vask-layout-control")?.getAttribute("aria-label"));
  if (control === "打开右侧分屏") await here(async () => document.querySelector(".vask-layout-control").click());
  await until(() => {
    const strip = document.querySelector(".vask-pane-tabs");
    return strip && strip.getBoundingClientRect().width > 0;
  });
  await openFromLauncher(KEPT);
  await openFromLauncher(TORN);

  const drop = await dropBelow(TORN);
  const { win, record, traffic } = await tearOffFromMain(TORN, drop);
  assert.deepEqual(record.tabIds, [`plugin:${TORN}`]);
  // Near the drop point: the tab's grab point lies under the pointer, 68 px in from the left.
  assert.ok(
    Math.abs(win.x - (drop.x - 68)) < 200 && Math.abs(win.y - drop.y) < 60,
    JSON.stringify({ win, drop, traffic }),
  );
  assert.equal(await here(async () => document.querySelectorAll(".vask-pane-tabs [data-tab-id]").length), 1);

  const handles = await session.client.getWindowHandles();
  const shown = await inWindow(
    handles.find((h) => h !== mainHandle),
    () =>
      until((key) => {
        const tab = document.querySelector(`.vask-popout-strip .vask-popout-tab[data-tab-id="plugin:${key}"]`);
        const frame = document.querySelector(`iframe[data-plugin-id="${key}"]`);
        const box = frame?.getBoundingClientRect();
        const stage = document.querySelector(".vask-popout-stage")?.getBoundingClientRect();
        return (
          tab &&
          box?.width && {
            active: tab.classList.contains("active"),
            src: frame.src,
            box: box.toJSON(),
            stage: stage.toJSON(),
            inner: innerWidth,
          }
        );
      }, TORN),
  );
  assert.equal(shown.active, true);
  // The page fills its window: the app's frame spans the window's width and the stage below the strip.
  assert.equal(Math.round(shown.box.width), shown.inner);
  assert.ok(shown.stage.height > 200, JSON.stringify(shown));
  assert.deepEqual(
    [shown.box.top, shown.box.height].map(Math.round),
    [shown.stage.top, shown.stage.height].map(Math.round),
    JSON.stringify(shown),
  );
  assert.match(new URL(shown.src).host, /^pomodoro-clock\.localhost:\d+$/);
  assert.equal(await appStatus(TORN), "foreground");
});

test("the pop-out's only tab dragged onto main's strip docks back and the window closes", async () => {
  const handles = await session.client.getWindowHandles();
  const from = await inWindow(
    handles.find((h) => h !== mainHandle),
    () => screenPoint(`.vask-popout-tab[data-tab-id="plugin:${TORN}"]`),
  );
  const target = await screenPoint(".vask-pane-tabs");
  // What passes between the windows during the drag, to show in a failure.
  await here(async () => {
    window.__popoutTraffic = [];
    for (const n of ["vask-popout:strip-query", "vask-popout:strip-rect", "vask-popout:overlap"])
      await window.__VASK_SHELL__.listen(n, (e) => window.__popoutTraffic.push([n, e.payload]));
  });
  xdotool("mousemove", from.x, from.y);
  xdotool("mousedown", 1);
  // Straight down out of the strip, over the window's own app frame, then over to main's strip, at
  // a user's quick pace: the window follows a frame behind, so the pointer is mostly outside it, and
  // the page hears those moves as the press was in it.
  const [popout] = popoutWindows();
  const below = { x: from.x, y: from.y + 100 };
  glide(from, below, 10);
  glide(below, target, 20);
  // Main's strip answers the tear-off's question in its own time: the pointer keeps moving over the
  // strip until the window has caught up and the strip lights up as the target.
  const { followed, lit } = await whileStirring(target, async () => {
    const followed = await eventually(() => {
      const w = geometry(popout.id);
      return target.x >= w.x && target.x < w.x + w.width && target.y >= w.y && target.y < w.y + w.height;
    });
    const lit =
      followed &&
      (await eventually(() =>
        here(async () => document.querySelector(".vask-pane-tabs")?.classList.contains("vask-pane-tabs--dock-target")),
      ));
    // Released while the pointer still stirs: a pause before it would hand the window over.
    if (lit === true) xdotool("mouseup", 1);
    return { followed, lit };
  });
  assert.ok(followed, JSON.stringify({ target, window: geometry(popout.id) }));
  const traffic = lit === true ? [] : await here(async () => window.__popoutTraffic);
  assert.equal(lit, true, JSON.stringify({ from, target, window: popoutWindows(), traffic }));

  await until((key) => !!document.querySelector(`.vask-pane-tabs .vask-pane-tab[data-tab-id="plugin:${key}"]`), TORN);
  assert.ok(await eventually(() => popoutWindows().length === 0), "the pop-out window stayed");
  assert.deepEqual(await registry(), []);
  assert.equal(
    await here(async () => document.querySelector(".vask-pane-tabs").classList.contains("vask-pane-tabs--dock-target")),
    false,
  );
  assert.equal(await appStatus(TORN), "foreground");
});

test("a pop-out closed from the desktop sends its app to the background", async () => {
  // A second drag in main, after the dock-back.
  const { win } = await tearOffFromMain(TORN, await dropBelow(TORN));
  closeWindow(win.id);
  assert.ok(await eventually(() => popoutWindows().length === 0), "the pop-out window stayed");
  await until(() => JSON.parse(localStorage.getItem("vask_popout_registry") || "null")?.windows?.length === 0);
  // The app's manifest asks for background mode, so it is backgrounded rather than stopped.
  let status;
  await eventually(async () => (status = await appStatus(TORN)) === "background");
  assert.equal(status, "background");
});

test("a recorded pop-out comes back at its stored place after a restart", async () => {
  const shownInMain = await here(
    async (key) => !!document.querySelector(`.vask-pane-tab[data-tab-id="plugin:${key}"]`),
    TORN,
  );
  if (!shownInMain) await openFromLauncher(TORN);
  const { record: stored } = await tearOffFromMain(TORN, await dropBelow(TORN));

  await session.close();
  session = await startShellSession({ binary, env, home });
  await until(() => !!document.querySelector(".vask-account-row"));
  mainHandle = await session.client.getWindowHandle();
  const [win] = await eventually(popoutWindows);
  assert.ok(win, "the recorded window did not come back");
  // The window manager keeps a window it maps on the screen: a stored place that would leave part
  // of the window off the screen comes back pushed in by that much.
  const [screenWidth, screenHeight] = execFileSync("xdotool", ["getdisplaygeometry"])
    .toString()
    .trim()
    .split(/\s+/)
    .map(Number);
  const place = {
    x: Math.max(0, Math.min(stored.x, screenWidth - win.width)),
    y: Math.max(0, Math.min(stored.y, screenHeight - win.height)),
  };
  assert.ok(Math.abs(win.x - place.x) <= 2 && Math.abs(win.y - place.y) <= 2, JSON.stringify({ win, stored, place }));
  const handles = await session.client.getWindowHandles();
  // The tab shows its id until the page has read the app list, then the app's name.
  await inWindow(
    handles.find((h) => h !== mainHandle),
    () =>
      until(
        (key) => document.querySelector(`.vask-popout-tab[data-tab-id="plugin:${key}"]`)?.title === "番茄时钟",
        TORN,
      ),
  );
  // Main's first read of the app list, shown by the kept tab's name, gives the window's app no tab there.
  await until(
    (key) => document.querySelector(`.vask-pane-tab[data-tab-id="plugin:${key}"]`)?.title === "桥接探针",
    KEPT,
  );
  assert.equal(
    await here(async (key) => !!document.querySelector(`.vask-pane-tab[data-tab-id="plugin:${key}"]`), TORN),
    false,
  );
});
