// The real shell with the TypeScript stand-ins installed beside it (VASK_DESKTOP_BINARY) for the
// tests of one file: a private home, the development xdg-open first on PATH (it approves the
// stand-in daemon's login page instead of showing it, and records what it opened), and the page
// driven through WebDriver. The shell may be started, closed and started again on the same home.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { freshHome } from "./fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "./shell-session.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

/**
 * `options` (or a function of the home that gives them): `env` adds to the shell's environment; the
 * folders of `paths` come on PATH right after the development xdg-open. Checks that the executable
 * is named before the file's tests, and closes the shell and removes the home after them.
 */
export function standinShell(prefix, options = {}) {
  const binary = process.env.VASK_DESKTOP_BINARY;
  const home = freshHome(prefix);
  const { env = {}, paths = [] } = typeof options === "function" ? options(home) : options;
  const openedUrls = path.join(home.root, "opened-urls.txt");
  const shellEnv = {
    VASK_DESKTOP_ENV: "dev",
    PATH: [path.join(repo, "scripts/dev-bin"), ...paths, process.env.PATH].join(":"),
    VASK_OPENED_URLS: openedUrls,
    ...env,
  };

  const shell = {
    home,
    /** The file the development xdg-open lists the URLs it opened in. */
    openedUrls,
    /** The running session (startShellSession's), while the shell runs. */
    session: undefined,

    async start() {
      shell.session = await startShellSession({ binary, env: shellEnv, home });
      return shell.session;
    },

    /** Ends the running shell (failing when any of its processes outlives it); the home stays. */
    async close() {
      const running = shell.session;
      shell.session = undefined;
      await running?.close();
    },

    /** Runs `body` in the browsing context WebDriver is in (the page or a frame) and gives its value. */
    async page(body, ...args) {
      const r = await inPage(shell.session.client, body, ...args);
      assert.equal(r.err, undefined, r.err);
      return r.ok;
    },

    /** Waits in the current browsing context until `condition` gives a truthy value, and gives it. */
    async until(condition, ...args) {
      const r = await inPageUntil(shell.session.client, condition, ...args);
      assert.equal(r.err, undefined, r.err);
      if (!r.ok) {
        const text = await shell.page(async () => document.body?.innerText.slice(0, 400));
        assert.fail(`never held: ${condition}\nthe page shows: ${text}`);
      }
      return r.ok;
    },

    /** Waits until the current browsing context has an element matching `selector`. */
    shows: (selector) => shell.until((s) => !!document.querySelector(s), selector),

    /** Signs in with the login screen's button and waits for `past`, which only shows once signed in. */
    async signIn(past = "#vask-agent-sidebar") {
      await shell.shows(".vask-auth-guard.vask-auth-login .vask-login-btn:not([disabled])");
      await shell.page(async () => document.querySelector(".vask-login-btn").click());
      await shell.shows(past);
    },

    /** The stand-ins' URLs as the page has them, and the shell's local token for the daemon and engine. */
    services: () =>
      shell.page(async () => ({
        daemonUrl: window.__VASK_DESKTOP__.daemonUrl,
        engineUrl: window.__VASK_DESKTOP__.engineUrl,
        token: await window.__VASK_SHELL__.invoke("desktop_daemon_local_token"),
      })),
  };

  before(() =>
    assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable (with the TypeScript stand-ins beside it)"),
  );
  after(async () => {
    await shell.close();
    home.remove();
  });
  return shell;
}
