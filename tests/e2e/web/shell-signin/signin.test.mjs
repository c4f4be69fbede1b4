// Signing in inside the real shell, with the TypeScript stand-ins installed beside it and an
// xdg-open on PATH that fetches the daemon's login page (which approves the login) instead of
// showing it: the login button, staying signed in across a restart, signing out, and the login
// screen recovering when the shell announces a respawned daemon.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import { standinShell } from "../../support/standin-shell.mjs";
import { eventually } from "../../support/wait.mjs";

const shell = standinShell("vask-signin-");
const { page } = shell;

/** Waits in the page for a selector; resolves with the element's text. */
async function waitFor(selector) {
  const { text } = await shell.until((selector) => {
    const el = document.querySelector(selector);
    return el && { text: el.textContent };
  }, selector);
  return text;
}

async function daemonHealth() {
  const daemonUrl = await page(async () => window.__VASK_DESKTOP__.daemonUrl);
  const health = await fetch(`${daemonUrl}/health`).then((r) => r.json());
  return { daemonUrl, pid: health.pid };
}

async function gone(pid) {
  const ended = await eventually(() => {
    try {
      process.kill(pid, 0);
      return false;
    } catch {
      return true;
    }
  });
  assert.ok(ended, `process ${pid} still runs`);
}

test("sign in with the login button, stay signed in across a restart, sign out", async () => {
  await shell.start();
  // The first start plays the startup clip over the login screen.
  await waitFor(".vask-auth-guard.vask-auth-login .vask-login-btn:not([disabled])");
  assert.equal(await waitFor(".vask-login-title"), "Vask");
  await page(async () => document.querySelector(".vask-login-btn").click());
  await waitFor(".vask-account-row");
  const opened = readFileSync(shell.openedUrls, "utf8").trim().split("\n");
  assert.equal(opened.length, 1);
  assert.match(opened[0], /^http:\/\/127\.0\.0\.1:\d+\/auth\/login-page\?state=[0-9a-f]+$/);

  const { pid } = await daemonHealth();
  await shell.close();
  await gone(pid);

  await shell.start();
  await waitFor(".vask-account-row");
  assert.deepEqual(await page(async () => ({ login: !!document.querySelector(".vask-auth-login") })), { login: false });

  // The account sits in the sidebar: the window's menu button shows it.
  await page(async () => document.querySelector(".vask-window-chrome-agent-toggle button").click());
  await waitFor("#vask-agent-sidebar:not([inert]) .vask-account-row");
  await page(async () => document.querySelector(".vask-account-row").click());
  await waitFor(".vask-sign-out");
  await page(async () => document.querySelector(".vask-sign-out").click());
  await waitFor(".vask-auth-login .vask-login-btn");
  const { daemonUrl } = await daemonHealth();
  // The shell makes the daemon insist on its local token.
  const token = await page(async () => window.__VASK_SHELL__.invoke("desktop_daemon_local_token"));
  const status = await fetch(`${daemonUrl}/auth/status`, { headers: { "X-Vask-Local-Token": token } }).then((r) =>
    r.json(),
  );
  assert.equal(status.logged_in, false);
});

test("a login while the daemon is down fails with the classified error; the respawned daemon's ready event clears it", async () => {
  assert.ok(shell.session, "runs after the sign-in test, on its signed-out window");
  await waitFor(".vask-auth-login .vask-login-btn:not([disabled])");
  await page(async () => {
    window.__toasts = [];
    new MutationObserver(() => {
      for (const el of document.querySelectorAll(".vask-toast")) {
        const entry = `${el.className}|${el.textContent}`;
        if (!window.__toasts.includes(entry)) window.__toasts.push(entry);
      }
    }).observe(document.body, { childList: true, subtree: true });
  });
  const { daemonUrl, pid } = await daemonHealth();
  process.kill(pid, "SIGKILL");
  await gone(pid);
  await page(async () => document.querySelector(".vask-login-btn").click());
  const error = await waitFor(".vask-login-error");
  assert.equal(
    error,
    `无法连接本机守护进程（${daemonUrl}：连接被拒绝）。请确认桌面端已启动；若刚启动请稍候，守护进程正在启动中，恢复后会自动继续。`,
  );

  // The shell respawns the daemon and announces it; the guard checks again and drops the error.
  await shell.until(() => !document.querySelector(".vask-login-error"));
  const after = await page(async () => ({ toasts: window.__toasts }));
  assert.ok(
    after.toasts.some((t) => t.includes("vask-toast--success") && t.endsWith("|本机服务已恢复")),
    JSON.stringify(after.toasts),
  );
  assert.deepEqual(await page(async () => ({ login: !!document.querySelector(".vask-auth-login") })), { login: true });
  const restarted = await daemonHealth();
  assert.notEqual(restarted.pid, pid);
});
