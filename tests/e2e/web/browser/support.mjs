// The built interface in Debian's Chromium, served with the TypeScript stand-ins as the shell would
// serve it: tools/standin in "all" mode serves web/dist and plays the daemon and the engine.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serveStatic } from "../../../../tools/standin/dist/static.js";
import { buildPage } from "../../support/build-page.mjs";
import { PATIENCE_MS } from "../../support/wait.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../..");

export const CHROMIUM_ARGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--disable-sync",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
];

/**
 * Starts the stand-ins with the built interface; resolves with their URLs and a stop function.
 * `args` are more options of the "all" mode, such as a second desktop's "--peer-daemon-port".
 */
export async function startStandins(env = {}, args = []) {
  const dataDir = mkdtempSync(path.join(tmpdir(), "vask-web-e2e-"));
  const child = spawn(
    process.execPath,
    [path.join(repo, "tools/standin/dist/main.js"), "all", "--static", path.join(repo, "web/dist"), ...args],
    { env: { ...process.env, VASK_STANDIN_DATA_DIR: dataDir, ...env }, stdio: ["ignore", "pipe", "inherit"] },
  );
  const urls = await new Promise((resolve, reject) => {
    let buffered = "";
    child.stdout.on("data", (chunk) => {
      buffered += chunk;
      const line = buffered.split("\n").find((l) => l.includes('"vask-standin-ready"'));
      if (line) resolve(JSON.parse(line));
    });
    child.once("exit", (code) => reject(new Error(`stand-ins exited with ${code}`)));
  });
  const control = async (service, method, route, body) => {
    const base = service === "daemon" ? urls.daemonUrl : urls.engineUrl;
    const res = await fetch(`${base}/__standin/${route}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return res.json();
  };
  return {
    ...urls,
    control,
    async stop() {
      child.kill("SIGTERM");
      await new Promise((r) => child.once("exit", r));
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/**
 * The stand-ins for the tests around the call (a file's, or a suite's when called in one): started
 * before the first test and stopped after the last. They start with `env`, or by `start` when
 * given, are signed in at the daemon when `signedIn`, and `setUp` (given them) runs next in the
 * same hook. (Hooks at a file's top level start as they are registered, so whatever needs the
 * stand-ins goes in `setUp` rather than a hook of its own.) The object given here is filled with
 * what the started stand-ins give: URLs, control, stop.
 */
export function standinsForTests({ env = {}, signedIn = false, start = () => startStandins(env), setUp } = {}) {
  const standins = {};
  before(async () => {
    Object.assign(standins, await start());
    if (signedIn) await signInAtDaemon(standins);
    await setUp?.(standins);
  });
  after(async () => {
    await standins.stop?.();
  });
  return standins;
}

/**
 * A fresh browser profile (one "install"): pages of it share web storage, as the windows of one
 * installation do. `extraArgs` may allow autoplay with sound, as the shell's web views do.
 */
export async function launchProfile({ extraArgs = [] } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), "vask-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
    viewport: { width: 1280, height: 800 },
  });
  // Waits end when what they wait for happens; the limit only stops a test that would hang.
  context.setDefaultTimeout(PATIENCE_MS);
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** A list for the browser profiles the tests around the call launch; they are all closed after the last. */
export function profilesForTests() {
  const profiles = [];
  after(async () => {
    for (const profile of profiles) await profile.close();
  });
  return profiles;
}

/**
 * Fakes the page's clock and stops it from its first moment: only the test moves it. (It stops at a
 * moment later than the blank page's clock can have reached, so that page takes it too; the next
 * document starts there, stopped.)
 */
export async function pauseClock(page) {
  const installedAt = Date.now();
  await page.clock.install({ time: installedAt });
  await page.clock.pauseAt(installedAt + 3_600_000);
}

/** Points the page at the stand-ins, as the shell's runtime information would. */
export async function useStandins(page, standins) {
  await page.addInitScript(
    ({ daemonUrl, engineUrl }) => {
      window.__VASK_DESKTOP__ = { daemonUrl, engineUrl, environment: "dev" };
    },
    { daemonUrl: standins.daemonUrl, engineUrl: standins.engineUrl },
  );
}

/** Ends the daemon's sign-in, so a test starts signed out whatever ran before it. */
export async function signOutAtDaemon(standins) {
  await fetch(`${standins.daemonUrl}/auth/logout`, { method: "POST" });
  await fetch(`${standins.daemonUrl}/auth/desktop-session`, { method: "DELETE" });
}

/** Signs the daemon in as a browser approving a login would, so pages of any profile start signed in. */
export async function signInAtDaemon(standins) {
  const { url } = await fetch(`${standins.daemonUrl}/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ login_hint: "", source: "web" }),
  }).then((r) => r.json());
  const page = await fetch(url);
  if (!page.ok) throw new Error(`login page answered ${page.status}`);
}

/**
 * Builds the test-only page in ../<name>/ (more HTML entries by name in `pages`) and serves it from
 * its own loopback server, whose origin the stand-ins must be told to allow. (A page answered by
 * request interception would count as public to Chromium and be refused the loopback services.)
 * Resolves with its URL, the build's chunks and a close that stops the server and removes the build.
 */
export async function serveHarness(name, { pages = [] } = {}) {
  const built = await buildPage(
    fileURLToPath(new URL(`../${name}/`, import.meta.url)),
    mkdtempSync(path.join(tmpdir(), `vask-${name}-`)),
    { pages },
  );
  const server = await serveStatic(built.dir);
  return {
    url: server.url,
    chunks: built.chunks,
    async close() {
      await server.close();
      rmSync(built.dir, { recursive: true, force: true });
    },
  };
}

/**
 * A test-only page (serveHarness, with its `pages`) and stand-ins told to allow it, for the tests
 * around the call: the page is served first, then the stand-ins start with what `env` gives for
 * the served page (or by `start`, given it); `signedIn` and `setUp` as for standinsForTests. After
 * the last test the stand-ins stop and the page's server closes. Both objects are filled once served.
 */
export function harnessWithStandins(name, { pages, env = () => ({}), start, signedIn, setUp } = {}) {
  const harness = {};
  const standins = standinsForTests({
    start: async () => {
      Object.assign(harness, await serveHarness(name, { pages }));
      return start ? start(harness) : startStandins(env(harness));
    },
    signedIn,
    setUp,
  });
  after(async () => {
    await harness.close?.();
  });
  return { harness, standins };
}

/** Signs a desktop's daemon in as `user`, as its login page approved in a browser would. */
export async function signInAs(daemonUrl, user) {
  const { url } = await fetch(`${daemonUrl}/auth/login`, { method: "POST", body: "{}" }).then((r) => r.json());
  const page = await fetch(`${url}&user=${user}`);
  if (page.status !== 200) throw new Error(`login page answered ${page.status}`);
}

/** Two desktops of one friend world (the stand-ins' daemon and a peer daemon), signed in as `a` and `b`. */
export async function startTwoDesktops(a, b, env = {}) {
  const standins = await startStandins(env, ["--peer-daemon-port", "0"]);
  await signInAs(standins.daemonUrl, a);
  await signInAs(standins.peerDaemonUrl, b);
  return standins;
}
