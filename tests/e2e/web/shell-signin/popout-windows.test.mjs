// Pop-out windows in the real shell with the TypeScript stand-ins, under openbox: an app tab torn
// off main's strip with the pointer (xdotool: WebDriver's pointer actions stay inside one web view)
// becomes a "Vask App" window of its own, read through its own WebDriver window handle.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { freshHome } from "../../support/fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "../../support/shell-session.mjs";
import { geometry, windowsTitled } from "../../support/desktop-x11.mjs";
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
  await until((key) => document.querySelector(`.vask-launcher-row[data-plugin-id="${key}"]`), id);
  await here(async (key) => document.querySelector(`.vask-launcher-row[data-plugin-id="${key}"]`).click(), id);
  await until((key) => document.querySelector(`.vask-pane-tab[data-tab-id="plugin:${key}"]`), id);
}

test("an app tab torn off main's strip and released over the desktop becomes its own window", async () => {
  session = await startShellSession({ binary, env, home });
  await until(() => document.querySelector(".vask-auth-guard.vask-auth-login .vask-login-btn:not([disabled])"));
  await here(async () => document.querySelector(".vask-login-btn").click());
  await until(() => document.querySelector(".vask-account-row"));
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

  // The pointer reaches the strip once the startup splash has gone.
  await until(() => {
    const splash = document.getElementById("vask-preload-splash");
    return !document.querySelector(".vask-startup-splash") && (!splash || splash.classList.contains("is-exiting"));
  });
  const from = await screenPoint(`.vask-pane-tab[data-tab-id="plugin:${TORN}"]`);
  const drop = { x: from.x - 200, y: from.y + 300 };
  xdotool("mousemove", from.x, from.y);
  xdotool("mousedown", 1);
  for (let step = 1; step <= 10; step++)
    xdotool("mousemove", from.x + ((drop.x - from.x) * step) / 10, from.y + ((drop.y - from.y) * step) / 10);
  // The window exists once main's strip has lost the tab; a last move lets it follow the pointer.
  await until((key) => !document.querySelector(`.vask-pane-tab[data-tab-id="plugin:${key}"]`), TORN);
  xdotool("mousemove", drop.x + 1, drop.y + 1);
  xdotool("mousemove", drop.x, drop.y);
  xdotool("mouseup", 1);

  const stored = await until(() => {
    const registry = JSON.parse(localStorage.getItem("vask_popout_registry") || "null");
    const record = registry?.windows?.[0];
    return record && typeof record.x === "number" && record;
  });
  assert.deepEqual(stored.tabIds, [`plugin:${TORN}`]);
  const [win] = await eventually(() =>
    windowsTitled("Vask App")
      .map(geometry)
      .filter((g) => g.mapped),
  );
  assert.ok(win, "no pop-out window");
  assert.ok(Math.abs(win.x - stored.x) <= 2 && Math.abs(win.y - stored.y) <= 2, JSON.stringify({ win, stored }));
  // Near the drop point: the tab's grab point lies under the pointer, 68 px in from the left.
  assert.ok(Math.abs(win.x - (drop.x - 68)) < 200 && Math.abs(win.y - drop.y) < 60, JSON.stringify({ win, drop }));
  assert.equal(await here(async () => document.querySelectorAll(".vask-pane-tabs [data-tab-id]").length), 1);

  const handles = await session.client.getWindowHandles();
  const popout = handles.find((h) => h !== mainHandle);
  await session.client.switchToWindow(popout);
  try {
    const shown = await until((key) => {
      const tab = document.querySelector(`.vask-popout-strip .vask-popout-tab[data-tab-id="plugin:${key}"]`);
      const frame = document.querySelector(`iframe[data-plugin-id="${key}"]`);
      return tab && frame && { active: tab.classList.contains("active"), src: frame.src };
    }, TORN);
    assert.equal(shown.active, true);
    assert.match(new URL(shown.src).host, /^pomodoro-clock\.localhost:\d+$/);
  } finally {
    await session.client.switchToWindow(mainHandle);
  }
});
