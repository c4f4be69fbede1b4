// A turn that ends while the window is in the background is announced on the desktop: the real
// shell with the TypeScript stand-ins beside it, a mock notification service on the session bus,
// and another X window holding the focus.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { freshHome } from "../../support/fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "../../support/shell-session.mjs";
import { PATIENCE_MS, eventually } from "../../support/wait.mjs";

const run = promisify(execFile);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../..");
const binary = process.env.VASK_DESKTOP_BINARY;
const home = freshHome("vask-notice-");
const log = path.join(home.root, "notifications.log");
const env = {
  VASK_DESKTOP_ENV: "dev",
  PATH: `${path.join(repo, "scripts/dev-bin")}:${process.env.PATH}`,
  VASK_OPENED_URLS: path.join(home.root, "opened-urls.txt"),
};
let session;
let mock;
let thief;

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable (with the TypeScript stand-ins beside it)");
  mock = spawn("/usr/bin/python3", ["-m", "dbusmock", "--template", "notification_daemon", "-l", log], {
    stdio: "ignore",
  });
  await run("gdbus", ["wait", "--session", "--timeout", String(PATIENCE_MS / 1000), "org.freedesktop.Notifications"]);
});
after(async () => {
  thief?.kill();
  await session?.close();
  mock?.kill();
  home.remove();
});

const page = async (body, ...args) => {
  const r = await inPage(session.client, body, ...args);
  assert.equal(r.err, undefined, r.err);
  return r.ok;
};

async function waitFor(selector) {
  const r = await inPageUntil(session.client, (s) => !!document.querySelector(s), selector);
  assert.equal(r.err, undefined, r.err);
  assert.ok(r.ok, `no ${selector}`);
}

const notices = () =>
  (existsSync(log) ? readFileSync(log, "utf8") : "")
    .split("\n")
    .map((line) => line.replace(/^\S+ /, ""))
    .filter((line) => line.startsWith("Notify "));

test("a turn that ends while another window has the focus reaches the notification service", async () => {
  session = await startShellSession({ binary, env, home });
  await waitFor(".vask-auth-guard.vask-auth-login .vask-login-btn:not([disabled])");
  await page(async () => document.querySelector(".vask-login-btn").click());
  // Past the sign-in and the kernel gate: the frame runs the window's notifiers.
  await waitFor("#vask-agent-sidebar");

  const { engineUrl, token } = await page(async () => ({
    engineUrl: window.__VASK_DESKTOP__.engineUrl,
    token: await window.__VASK_SHELL__.invoke("desktop_daemon_local_token"),
  }));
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
  const away = await inPageUntil(session.client, () => !document.hasFocus());
  assert.equal(away.ok, true, "the page still has the focus");

  await engine(`/agent/sessions/${created.id}/prompt`, { text: "跑一轮" });
  const shown = await eventually(() => notices().find((line) => line.includes("会话完成")));
  assert.ok(shown, `no notice; seen: ${JSON.stringify(notices())}`);
  assert.match(shown, /后台跑完的会话/);
});
