// The web interface in the real shell under a window manager: the page boots with the shell's
// runtime information, the startup clip plays in the web view, and the title bar drives the window.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { inPage, startShellSession } from "../../support/shell-session.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
let session;

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev" } });
});
after(async () => {
  await session?.close();
});

const page = (body, ...args) => inPage(session.client, body, ...args);

async function click(selector) {
  const element = await session.client.findElement("css selector", selector);
  await session.client.elementClick(Object.values(element)[0]);
}

// Polls a window query until it gives `expected` (window managers answer asynchronously).
async function windowState(query, expected) {
  const r = await page(async (query, expected) => {
    const win = window.__VASK_SHELL__.window;
    let value;
    for (let i = 0; i < 100; i++) {
      value = await win[query]();
      if (value === expected) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    return value;
  }, query, expected);
  assert.equal(r.err, undefined, r.err);
  return r.ok;
}

test("the page boots with the shell's runtime information and plays the startup clip", async () => {
  const r = await page(async () => {
    const wait = async (check, ms) => {
      for (let end = Date.now() + ms; Date.now() < end; ) {
        if (check()) return true;
        await new Promise((r) => setTimeout(r, 25));
      }
      return false;
    };
    await wait(() => document.documentElement.dataset.boot === "ready", 10000);
    const video = document.getElementById("vask-preload-video");
    const loaded = await wait(() => video && video.readyState >= 2 && video.classList.contains("is-ready"), 10000);
    const t0 = video ? video.currentTime : -1;
    const moving = await wait(() => video && video.currentTime > t0 + 0.3, 5000);
    const muted = video ? video.muted : null;
    await wait(() => !document.getElementById("vask-preload-splash"), 12000);
    return {
      boot: document.documentElement.dataset.boot,
      path: location.pathname,
      desktop: window.__VASK_DESKTOP__,
      info: await window.__VASK_SHELL__.invoke("desktop_runtime_info"),
      loaded,
      moving,
      muted,
      splashGone: !document.getElementById("vask-preload-splash"),
      seen: localStorage.getItem("vask:startup-splash-seen"),
      chrome: !!document.querySelector(".vask-window-chrome [data-vask-drag-region]"),
      frameless: document.body.classList.contains("vask-frameless-window"),
    };
  });
  assert.equal(r.err, undefined, r.err);
  assert.equal(r.ok.boot, "ready");
  assert.equal(r.ok.path, "/agent");
  assert.deepEqual(r.ok.desktop, r.ok.info);
  assert.equal(r.ok.loaded, true, "the clip decodes (loadeddata)");
  assert.equal(r.ok.moving, true, "the clip plays (currentTime moves)");
  assert.equal(r.ok.muted, false, "autoplay with sound is allowed, so no muted retry");
  assert.equal(r.ok.splashGone, true);
  assert.equal(r.ok.seen, "1");
  assert.equal(r.ok.chrome, true);
  assert.equal(r.ok.frameless, true);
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
    { type: "pointerMove", origin: drag, x: 0, y: 0 },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
  ]);
  await session.client.releaseActions();
  // The title bar also asks for the window state now and then; those queries are left out.
  const single = await page(async () => {
    const drags = () => window.__windowRequests.filter((r) => !r.op.startsWith("is_"));
    for (let i = 0; i < 40 && !drags().some((r) => "answer" in r); i++) await new Promise((r) => setTimeout(r, 50));
    const out = drags();
    window.__windowRequests.length = 0;
    return out;
  });
  assert.deepEqual(single.ok, [{ op: "start_dragging", answer: { ok: null } }]);

  await pointer([
    { type: "pause", duration: 1000 }, // so the first press does not count as the single one's second
    { type: "pointerMove", origin: drag, x: 0, y: 0 },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
    { type: "pointerDown", button: 0 },
    { type: "pointerUp", button: 0 },
  ]);
  await session.client.releaseActions();
  assert.equal(await windowState("isMaximized", !armed.ok), !armed.ok);
  const double = await page(async () => window.__windowRequests.map((r) => r.op));
  assert.deepEqual(double.ok.filter((op) => !op.startsWith("is_")), ["start_dragging", "internal_toggle_maximize"]);
});
