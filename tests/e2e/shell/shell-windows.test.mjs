// The real shell under a window manager: pop-out windows (place, size, focus, labels, listing,
// moving, docking, closes from the desktop), closing the main window into the tray, and second
// starts that bring the windows back and hand over links.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";
import { activeWindow, closeWindow, geometry, startWindowManager, windowsTitled } from "../support/desktop-x11.mjs";
import { eventually, PATIENCE_MS } from "../support/wait.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
const POPOUT_TITLE = "Vask App";
let session;
let wm;

const invoke = (command, args) => inPage(session.client, (c, a) => window.__VASK_SHELL__.invoke(c, a), command, args);
const seen = () => inPage(session.client, async () => window.__e2eSeen);
const popouts = () => windowsTitled(POPOUT_TITLE).map(geometry);
const popoutSized = (width, height) => popouts().find((g) => g.width === width && g.height === height);

// The shell handles commands one after another on its main thread, and the window manager handles
// a window's requests in the order they were made. Moving one pop-out and seeing it arrive
// therefore shows that whatever the shell did to any window before has reached the screen.
let settleStep = 0;
async function settled() {
  settleStep += 1;
  const place = { x: 600 + settleStep * 2, y: 80 };
  assert.deepEqual(await invoke("desktop_move_popout", { label: "popout:big", ...place }), { ok: null });
  assert.ok(
    await eventually(() => {
      const g = popoutSized(800, 600);
      return g && g.x === place.x && g.y === place.y;
    }),
    `popout:big never reached ${JSON.stringify(place)}: ${JSON.stringify(popoutSized(800, 600))}`,
  );
}
// Events the shell emitted before it answers a command have reached the page by then.
const roundTrip = () => invoke("desktop_list_popouts", {});
before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  wm = await startWindowManager();
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev" } });
  assert.deepEqual(await inPageUntil(session.client, () => document.documentElement.dataset.boot === "ready"), {
    ok: true,
  });
  const r = await inPage(session.client, async () => {
    const shell = window.__VASK_SHELL__;
    const record = (window.__e2eSeen = { closes: [], links: [], auth: [], slotOnAuthEvent: [] });
    await shell.listen("vask-popout:close-window", (e) => record.closes.push(e.payload));
    await shell.listen("vask://desktop-deep-link", (e) => record.links.push(e.payload));
    await shell.listen("vask://desktop-auth-callback", async (e) => {
      record.auth.push({ keys: Object.keys(e.payload), payload: e.payload });
      record.slotOnAuthEvent.push(await shell.invoke("get_pending_auth_deep_link"));
    });
    return true;
  });
  assert.equal(r.err, undefined, r.err);
});

after(async () => {
  await session?.close();
  wm?.stop();
});

test("pop-out commands refuse labels and routes outside their rules, and ignore unknown windows", async () => {
  const tab = (label, route) => invoke("desktop_popout_tab", { label, route, x: 0, y: 0, width: 500, height: 400 });
  assert.deepEqual(await tab("popout:a b", "?popout"), { err: "非法弹出窗 label: popout:a b" });
  assert.deepEqual(await tab("popout:é", "?popout"), { err: "非法弹出窗 label: popout:é" });
  assert.deepEqual(await tab("Popout:x", "?popout"), { err: "非法弹出窗 label: Popout:x" });
  const long = "popout:" + "x".repeat(122);
  assert.deepEqual(await tab(long, "?popout"), { err: `非法弹出窗 label: ${long}` });
  assert.deepEqual(await tab("popout:x", "?popou"), { err: "非法弹出窗路由: ?popou" });
  for (const command of ["desktop_dock_popout", "desktop_grab_popout"]) {
    assert.deepEqual(await invoke(command, { label: "popou" }), { err: "非法弹出窗 label: popou" });
    assert.deepEqual(await invoke(command, { label: "popout:nobody é" }), { ok: null });
  }
  assert.deepEqual(await invoke("desktop_move_popout", { label: "main", x: 1, y: 1 }), {
    err: "非法弹出窗 label: main",
  });
  assert.deepEqual(await invoke("desktop_move_popout", { label: "popout:nobody", x: 1, y: 1 }), { ok: null });
  assert.deepEqual(await invoke("desktop_list_popouts", {}), { ok: [] });
  assert.equal(windowsTitled(POPOUT_TITLE).length, 0);
});

test("a new pop-out opens frameless and unfocused at its place, never smaller than 480 × 360", async () => {
  const focusedBefore = activeWindow();
  const small = await invoke("desktop_popout_tab", {
    label: "popout:size",
    route: "?popout-window=popout%3Asize",
    x: 40,
    y: 50,
    width: 200,
    height: 100,
  });
  assert.deepEqual(small, { ok: null });
  const g = await eventually(() => popouts().find((w) => w.mapped));
  assert.ok(g, "the pop-out window did not appear");
  // Frameless: the page's own area starts exactly where it was asked to.
  assert.deepEqual([g.x, g.y, g.width, g.height], [40, 50, 480, 360]);
  const big = await invoke("desktop_popout_tab", {
    label: "popout:big",
    route: "?popout-window=popout%3Abig",
    x: 600,
    y: 80,
    width: 800,
    height: 600,
  });
  assert.deepEqual(big, { ok: null });
  assert.ok(await eventually(() => popoutSized(800, 600)?.mapped), JSON.stringify(popouts()));
  await settled();
  const focused = activeWindow();
  assert.ok(!popouts().some((w) => w.id === focused), "a new pop-out took the keyboard");
  if (focusedBefore) assert.equal(focused, focusedBefore);
});

test("asking for an open label only brings it back: its route, size and place stay", async () => {
  const again = await invoke("desktop_popout_tab", {
    label: "popout:size",
    route: "?popout-window=elsewhere",
    x: 700,
    y: 500,
    width: 900,
    height: 700,
  });
  assert.deepEqual(again, { ok: null });
  await settled();
  const all = popouts();
  assert.equal(all.length, 2, JSON.stringify(all));
  const g = popoutSized(480, 360);
  assert.ok(g, JSON.stringify(all));
  assert.deepEqual([g.x, g.y], [40, 50]);
});

test("the list answers every pop-out label, hidden ones included, in byte order", async () => {
  const sizes = { "popout:b": [520, 380], "popout:B": [540, 390], "popout:a": [560, 400] };
  for (const [label, [width, height]] of Object.entries(sizes)) {
    const r = await invoke("desktop_popout_tab", { label, route: "?popout-window=x", x: 100, y: 100, width, height });
    assert.deepEqual(r, { ok: null });
  }
  assert.ok(await eventually(() => popouts().length === 5));
  assert.deepEqual(await invoke("desktop_list_popouts", {}), {
    ok: ["popout:B", "popout:a", "popout:b", "popout:big", "popout:size"],
  });
});

test("moving places a pop-out, and numbers beyond any screen are clamped rather than breaking", async () => {
  assert.deepEqual(await invoke("desktop_move_popout", { label: "popout:a", x: 300, y: 200 }), { ok: null });
  assert.ok(
    await eventually(() => {
      const g = popoutSized(560, 400);
      return g && g.x === 300 && g.y === 200;
    }),
    JSON.stringify(popoutSized(560, 400)),
  );
  assert.deepEqual(await invoke("desktop_move_popout", { label: "popout:a", x: 1e300, y: -1e300 }), { ok: null });
  assert.deepEqual(await invoke("desktop_move_popout", { label: "popout:a", x: 310, y: 210 }), { ok: null });
  assert.ok(
    await eventually(() => {
      const g = popoutSized(560, 400);
      return g && g.x === 310 && g.y === 210;
    }),
  );
});

test("docking and a close from the desktop each announce the close exactly once", async () => {
  assert.deepEqual(await invoke("desktop_dock_popout", { label: "popout:b" }), { ok: null });
  assert.ok(await eventually(() => !popoutSized(520, 380)), "the docked pop-out is still open");
  closeWindow(popoutSized(560, 400).id);
  assert.ok(await eventually(() => !popoutSized(560, 400)), "the desktop's close did not close the pop-out");
  assert.ok(await eventually(async () => (await seen()).ok.closes.length >= 2));
  await roundTrip();
  assert.deepEqual((await seen()).ok.closes, [{ label: "popout:b" }, { label: "popout:a" }]);
  assert.deepEqual(await invoke("desktop_list_popouts", {}), { ok: ["popout:B", "popout:big", "popout:size"] });
});

test("closing the main window hides every window and the program keeps running", async () => {
  const main = await eventually(() => windowsTitled("Vask")[0]);
  assert.ok(main, "no main window");
  closeWindow(main);
  assert.ok(
    await eventually(() => !geometry(main).mapped && popouts().every((w) => !w.mapped)),
    JSON.stringify(popouts()),
  );
  await roundTrip();
  assert.equal(windowsTitled("Vask").length, 1, "the main window was destroyed");
  assert.deepEqual(await invoke("desktop_list_popouts", {}), { ok: ["popout:B", "popout:big", "popout:size"] });
  assert.deepEqual((await seen()).ok.closes.length, 2, "hiding announced pop-out closes");
});

test("a second start with a link brings every window back and routes the link once", async () => {
  assert.equal(await session.startAgain(["tond://invite/abc"]), 0);
  const [main] = windowsTitled("Vask");
  assert.ok(
    await eventually(() => geometry(main).mapped && popouts().every((w) => w.mapped)),
    JSON.stringify(popouts()),
  );
  assert.ok(await eventually(async () => (await seen()).ok.links.length >= 1));
  await roundTrip();
  assert.deepEqual((await seen()).ok.links, ["tond://invite/abc"]);
  assert.deepEqual(await invoke("get_pending_deep_link", {}), { ok: "tond://invite/abc" });
  assert.deepEqual(await invoke("get_pending_deep_link", {}), { ok: null });
});

test("an auth callback link reaches the page with its state, the slot already holding it", async () => {
  const link = "vask://auth/callback?code=1&state=a%2Bb+c#x";
  assert.equal(await session.startAgain([link]), 0);
  assert.ok(await eventually(async () => (await seen()).ok.slotOnAuthEvent.length > 0));
  await roundTrip();
  const s = (await seen()).ok;
  assert.deepEqual(s.auth, [{ keys: ["url", "state"], payload: { url: link, state: "a+b c" } }]);
  assert.deepEqual(s.slotOnAuthEvent, [{ url: link, state: "a+b c" }]);
  assert.deepEqual(await invoke("get_pending_auth_deep_link", {}), { ok: null });
  assert.deepEqual(s.links, ["tond://invite/abc"], "an auth callback went the generic way too");
});
