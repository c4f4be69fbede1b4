// Signing in inside the real shell, with the TypeScript stand-ins installed beside it and an
// xdg-open on PATH that fetches the daemon's login page (which approves the login) instead of
// showing it: the login button, staying signed in across a restart, signing out, and the login
// screen recovering when the shell announces a respawned daemon.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { freshHome } from "../../support/fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "../../support/shell-session.mjs";
import { eventually } from "../../support/wait.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../..");
const binary = process.env.VASK_DESKTOP_BINARY;
const home = freshHome("vask-signin-");
const openedLog = path.join(home.root, "opened-urls.txt");
const env = {
  VASK_DESKTOP_ENV: "dev",
  PATH: `${path.join(repo, "scripts/dev-bin")}:${process.env.PATH}`,
  VASK_OPENED_URLS: openedLog,
};
let session;

before(() =>
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable (with the TypeScript stand-ins beside it)"),
);
after(async () => {
  await session?.close();
  home.remove();
});

const page = async (body, ...args) => {
  const r = await inPage(session.client, body, ...args);
  assert.equal(r.err, undefined, r.err);
  return r.ok;
};

/** Waits in the page for a selector; resolves with the element's text. */
async function waitFor(selector) {
  const r = await inPageUntil(
    session.client,
    (selector) => {
      const el = document.querySelector(selector);
      return el && { text: el.textContent };
    },
    selector,
  );
  assert.equal(r.err, undefined, r.err);
  if (!r.ok) {
    const body = await page(async () => document.body.innerText.slice(0, 400));
    assert.fail(`no ${selector}; body: ${body}`);
  }
  return r.ok.text;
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
  session = await startShellSession({ binary, env, home });
  // The first start plays the startup clip over the login screen.
  await waitFor(".vask-auth-guard.vask-auth-login .vask-login-btn:not([disabled])");
  assert.equal(await waitFor(".vask-login-title"), "Vask");
  await page(async () => document.querySelector(".vask-login-btn").click());
  await waitFor(".vask-signed-in[data-user-id='1000042']");
  const opened = readFileSync(openedLog, "utf8").trim().split("\n");
  assert.equal(opened.length, 1);
  assert.match(opened[0], /^http:\/\/127\.0\.0\.1:\d+\/auth\/login-page\?state=[0-9a-f]+$/);

  const { pid } = await daemonHealth();
  await session.close();
  session = undefined;
  await gone(pid);

  session = await startShellSession({ binary, env, home });
  await waitFor(".vask-signed-in[data-user-id='1000042']");
  assert.deepEqual(await page(async () => ({ login: !!document.querySelector(".vask-auth-login") })), { login: false });

  // The account sits in the sidebar: the window's menu button shows it.
  await page(async () => document.querySelector(".vask-window-chrome-agent-toggle button").click());
  await waitFor("#vask-agent-sidebar:not([inert]) .vask-sign-out");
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
  assert.ok(session, "runs after the sign-in test, on its signed-out window");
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
  const cleared = await inPageUntil(session.client, () => !document.querySelector(".vask-login-error"));
  assert.deepEqual(cleared, { ok: true }, "the login error stayed");
  const after = await page(async () => ({ toasts: window.__toasts }));
  assert.ok(
    after.toasts.some((t) => t.includes("vask-toast--success") && t.endsWith("|本机服务已恢复")),
    JSON.stringify(after.toasts),
  );
  assert.deepEqual(await page(async () => ({ login: !!document.querySelector(".vask-auth-login") })), { login: true });
  const restarted = await daemonHealth();
  assert.notEqual(restarted.pid, pid);
});
