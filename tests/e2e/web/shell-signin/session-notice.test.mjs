// A turn that ends while the window is in the background is announced on the desktop: the real
// shell with the TypeScript stand-ins beside it, a mock notification service on the session bus,
// and another X window holding the focus.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { standinShell } from "../../support/standin-shell.mjs";
import { PATIENCE_MS, eventually } from "../../support/wait.mjs";

const run = promisify(execFile);
const shell = standinShell("vask-notice-");
const log = path.join(shell.home.root, "notifications.log");
let mock;
let thief;

before(async () => {
  mock = spawn("/usr/bin/python3", ["-m", "dbusmock", "--template", "notification_daemon", "-l", log], {
    stdio: "ignore",
  });
  await run("gdbus", ["wait", "--session", "--timeout", String(PATIENCE_MS / 1000), "org.freedesktop.Notifications"]);
});
after(() => {
  thief?.kill();
  mock?.kill();
});

const notices = () =>
  (existsSync(log) ? readFileSync(log, "utf8") : "")
    .split("\n")
    .map((line) => line.replace(/^\S+ /, ""))
    .filter((line) => line.startsWith("Notify "));

test("a turn that ends while another window has the focus reaches the notification service", async () => {
  await shell.start();
  // Past the sign-in and the kernel gate: the frame runs the window's notifiers.
  await shell.signIn();

  const { engineUrl, token } = await shell.services();
  const engine = (route, body) =>
    fetch(`${engineUrl}${route}`, {
      method: "POST",
      headers: { "content-type": "application/json", "X-Vask-Local-Token": token },
      body: JSON.stringify(body),
    }).then((r) => r.json());
  const created = await engine("/agent/sessions", { title: "后台跑完的会话" });

  // Another window takes the focus; the page sees itself in the background.
  thief = spawn("xev", ["-name", "vask-focus-thief"], { stdio: "ignore" });
  const { stdout } = await run("xdotool", ["search", "--sync", "--name", "^vask-focus-thief$"], {
    timeout: PATIENCE_MS,
  });
  await run("xdotool", ["windowactivate", "--sync", stdout.trim().split("\n")[0]]);
  await shell.until(() => !document.hasFocus());

  await engine(`/agent/sessions/${created.id}/prompt`, { text: "跑一轮" });
  const shown = await eventually(() => notices().find((line) => line.includes("会话完成")));
  assert.ok(shown, `no notice; seen: ${JSON.stringify(notices())}`);
  assert.match(shown, /后台跑完的会话/);
});
