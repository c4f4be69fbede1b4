// The web interface in the real shell under a window manager: the page boots with the shell's
// runtime information, the startup clip plays in the web view, and the title bar drives the window.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { freshHome } from "../../support/fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "../../support/shell-session.mjs";
import { eventually } from "../../support/wait.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
const home = freshHome("vask-chrome-");
let session;

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  // Two presses make a double click when they are close in place and in time. WebDriver's
  // presses can be far apart in time on a loaded machine, so in this session only the place
  // tells: presses on one spot always pair up, presses on two spots never do.
  mkdirSync(path.join(home.root, "config", "gtk-3.0"));
  writeFileSync(
    path.join(home.root, "config", "gtk-3.0", "settings.ini"),
    "[Settings]\ngtk-double-click-time=600000\n",
  );
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev" }, home });
});
after(async () => {
  await session?.close();
  home.remove();
});

const page = (body, ...args) => inPage(session.client, body, ...args);

async function click(selector) {
  const element = await session.client.findElement("css selector", selector);
  await session.client.elementClick(Object.values(element)[0]);
}

// Polls a window query until it gives `expected` (window managers answer asynchronously).
async function windowState(query, expected) {
  let value;
  await eventually(async () => {
    const r = await page((query) => window.__VASK_SHELL__.window[query](), query);
    assert.equal(r.err, undefined, r.err);
    return (value = r.ok) === expected;
  });
  return value;
}

test("the page boots with the shell's runtime information, and the startup clip plays with sound", async () => {
  const booted = await inPageUntil(session.client, () => document.documentElement.dataset.boot === "ready");
  assert.deepEqual(booted, { ok: true });
  const r = await page(async () => ({
    path: location.pathname,
    desktop: window.__VASK_DESKTOP__,
    info: await window.__VASK_SHELL__.invoke("desktop_runtime_info"),
    clip: window.__VASK_STARTUP_VIDEO_SRC__,
    chrome: !!document.querySelector(".vask-window-chrome [data-vask-drag-region]"),
    frameless: document.body.classList.contains("vask-frameless-window"),
  }));
  assert.equal(r.err, undefined, r.err);
  assert.equal(r.ok.path, "/agent");
  assert.deepEqual(r.ok.desktop, r.ok.info);
  assert.match(r.ok.clip, /^\/startup\/startup-[1-7]\.mp4$/);
  assert.equal(r.ok.chrome, true);
  assert.equal(r.ok.frameless, true);

  // The splash gives up on a clip that is slow to start (a loaded machine), so whether its own
  // clip got to play is a matter of time; what the web view must do is serve the clips and play
  // them with sound without a gesture. A clip of our own, loaded the way the splash loads it (the
  // media pipeline cannot read the app's scheme), shows that.
  const started = await page(async (src) => {
    const blob = await (await fetch(src)).blob();
    const video = Object.assign(document.createElement("video"), { id: "e2e-clip", src: URL.createObjectURL(blob) });
    document.body.append(video);
    try {
      await video.play();
      return "playing";
    } catch (error) {
      return String(error && error.name);
    }
  }, r.ok.clip);
  assert.deepEqual(started, { ok: "playing" }, "autoplay with sound is allowed");
  const clip = await inPageUntil(session.client, () => {
    const video = document.getElementById("e2e-clip");
    return video.readyState >= 2 && video.currentTime > 0.3 && { muted: video.muted, error: video.error };
  });
  assert.deepEqual(clip, { ok: { muted: false, error: null } }, "the clip decodes and its time moves");
  await page(async () => document.getElementById("e2e-clip").remove());

  // However the splash ended, it is gone and counted as seen.
  const splash = await inPageUntil(
    session.client,
    () => !document.getElementById("vask-preload-splash") && localStorage.getItem("vask:startup-splash-seen"),
  );
  assert.deepEqual(splash, { ok: "1" });
});

test("the title bar's buttons maximize, minimize and close (hide) the window", async () => {
  // The shell maximizes the main window at start.
  assert.equal(await windowState("isMaximized", true), true);
  await click(".vask-window-control--expand");
  assert.equal(await windowState("isMaximized", false), false);
  await click(".vask-window-control--expand");
  assert.equal(await windowState("isMaximized", true), true);

  // WebDriver's click waits for its input to be handled by a visible window; a window that minimizes
  // itself on that very click may never confirm it, so these presses are the buttons' own clicks.
  await page(async () => document.querySelector(".vask-window-control--minimize").click());
  assert.equal(await windowState("isMinimized", true), true);
  await page(() => window.__VASK_SHELL__.invoke("desktop_focus_main_window"));
  assert.equal(await windowState("isMinimized", false), false);

  await page(async () => document.querySelector(".vask-window-control--close").click());
  assert.equal(await windowState("isVisible", false), false);
  await page(() => window.__VASK_SHELL__.invoke("desktop_focus_main_window"));
  assert.equal(await windowState("isVisible", true), true);
});

test("a press on the drag area reaches the shell as a move request; a double click toggles maximize", async () => {
  // WebDriver's pointer is synthesised inside the web view, so the test watches the requests the
  // shell's page script sends (through JSON.stringify) and the shell's answers (through JSON.parse).
  const armed = await page(async () => {
    window.__windowRequests = [];
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    JSON.stringify = function (value, ...rest) {
      const text = stringify.call(this, value, ...rest);
      if (value && value.t === "window") window.__windowRequests.push({ op: value.c });
      return text;
    };
    JSON.parse = function (text, ...rest) {
      const value = parse.call(this, text, ...rest);
      const pending = window.__windowRequests.find((r) => !("answer" in r));
      if (pending && value && typeof value === "object" && ("ok" in value || "err" in value)) pending.answer = value;
      return value;
    };
    return await window.__VASK_SHELL__.window.isMaximized();
  });
  assert.equal(armed.err, undefined, armed.err);

  const drag = await session.client.findElement("css selector", ".vask-window-chrome-drag");
  const pointer = (actions) =>
    session.client.performActions([{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }]);
  await pointer([
    { type: "pointerMove", origin: drag, x: -40, y: 0 },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
  ]);
  await session.client.releaseActions();
  // The title bar also asks for the window state now and then; those queries are left out.
  const single = await inPageUntil(session.client, () => {
    const drags = window.__windowRequests.filter((r) => !r.op.startsWith("is_"));
    return drags.some((r) => "answer" in r) && drags;
  });
  assert.deepEqual(single.ok, [{ op: "start_dragging", answer: { ok: null } }]);
  await page(async () => (window.__windowRequests.length = 0));

  // Another spot of the drag area, so these presses never pair up with the one before.
  await pointer([
    { type: "pointerMove", origin: drag, x: 40, y: 0 },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
  ]);
  await session.client.releaseActions();
  assert.equal(await windowState("isMaximized", !armed.ok), !armed.ok);
  const double = await page(async () => window.__windowRequests.map((r) => r.op));
  assert.deepEqual(
    double.ok.filter((op) => !op.startsWith("is_")),
    ["start_dragging", "internal_toggle_maximize"],
  );
});
