// Pop-out pages in the real shell under a window manager: in automation mode WebDriver sees a
// pop-out made after its session started as a window of its own, runs scripts in its page and
// knows its place.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";
import { geometry, startWindowManager, windowsTitled } from "../support/desktop-x11.mjs";
import { eventually } from "../support/wait.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
let session;
let wm;
let mainHandle;

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  wm = await startWindowManager();
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev" } });
  assert.deepEqual(await inPageUntil(session.client, () => document.documentElement.dataset.boot === "ready"), {
    ok: true,
  });
  mainHandle = await session.client.getWindowHandle();
});

after(async () => {
  await session?.close();
  wm?.stop();
});

test("a pop-out opened after the session started is a WebDriver window showing the pop-out page", async () => {
  const made = await inPage(session.client, () =>
    window.__VASK_SHELL__.invoke("desktop_popout_tab", {
      label: "popout:wd",
      route: "?popout-window=popout%3Awd",
      x: 300,
      y: 200,
      width: 640,
      height: 480,
    }),
  );
  assert.deepEqual(made, { ok: null });
  let handles = [];
  assert.ok(
    await eventually(async () => (handles = await session.client.getWindowHandles()).length === 2),
    JSON.stringify(handles),
  );
  const popout = handles.find((h) => h !== mainHandle);
  await session.client.switchToWindow(popout);
  try {
    const page = await inPageUntil(session.client, () =>
      document.body.classList.contains("vask-popout-window") ? location.search : "",
    );
    assert.deepEqual(page, { ok: "?popout-window=popout%3Awd" });
    const [onScreen] = await eventually(() =>
      windowsTitled("Vask App")
        .map(geometry)
        .filter((g) => g.mapped),
    );
    const rect = await session.client.getWindowRect();
    assert.deepEqual([rect.x, rect.y, rect.width, rect.height], [onScreen.x, onScreen.y, 640, 480]);
  } finally {
    await session.client.switchToWindow(mainHandle);
  }
});
