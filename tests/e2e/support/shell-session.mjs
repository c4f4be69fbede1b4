// Drives the real shell through WebKitWebDriver: the driver starts the executable with
// --automation, and the shell hands it the main window's web view.
import { spawn } from "node:child_process";
import { realpathSync } from "node:fs";
import { readdir, readFile, readlink } from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import WebDriver from "webdriver";
import { freshHome } from "./fresh-home.mjs";

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

async function waitForPort(port, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1", () => {
        socket.end();
        resolve(true);
      });
      socket.on("error", () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

// The processes running with the session's folders in their environment: the driver, the shell,
// its web processes and its services (which inherit the shell's environment). Ended processes
// waiting to be reaped do not count.
async function sessionProcesses(root) {
  const found = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue;
    try {
      const stat = await readFile(`/proc/${name}/stat`, "utf8");
      const state = stat[stat.lastIndexOf(")") + 2];
      if (state === "Z" || state === "X") continue;
      const environ = (await readFile(`/proc/${name}/environ`, "utf8")).split("\0");
      if (!environ.some((entry) => entry.slice(entry.indexOf("=") + 1).startsWith(root + path.sep))) continue;
      const exe = await readlink(`/proc/${name}/exe`).catch(() => "?");
      const cmdline = (await readFile(`/proc/${name}/cmdline`, "utf8")).replaceAll("\0", " ").trim();
      found.push({ pid: Number(name), exe, cmdline });
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

// The session's processes that `keep` selects, once none is left or the time is up.
async function whenGone(root, keep, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const left = (await sessionProcesses(root)).filter(keep);
    if (left.length === 0 || Date.now() >= deadline) return left;
    await new Promise((r) => setTimeout(r, 50));
  }
}

/**
 * `home` (from freshHome) lets a second session start the program again on the same folders; the
 * caller then removes it.
 */
export async function startShellSession({ binary, env = {}, home: sharedHome }) {
  const home = sharedHome ?? freshHome("vask-e2e-");
  const port = await freePort();
  const driverEnv = {
    ...process.env,
    ...home.env,
    VASK_DESKTOP_AUTOMATION: "1",
    MESA_SHADER_CACHE_DISABLE: "true",
    ...env,
  };
  const driver = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: driverEnv,
    stdio: ["ignore", "inherit", "inherit"],
  });
  await waitForPort(port, 15000);
  const client = await WebDriver.newSession({
    hostname: "127.0.0.1",
    port,
    logLevel: "error",
    connectionRetryCount: 0,
    capabilities: {
      "webkitgtk:browserOptions": { binary, args: ["--automation"] },
    },
  });
  // Some page scripts wait for the services' own timing (back-off, readiness), well past the default.
  await client.setTimeouts(0, 30000, 60000);
  return {
    client,
    root: home.root,
    // The environment the shell runs with, for a second start in the same session.
    env: driverEnv,
    // Ends the session and fails when any of its processes outlives it.
    async close() {
      // Quit through a second start first: the driver ends the browser by force, which would
      // leave the services it started running.
      await new Promise((resolve) => {
        const quit = spawn(binary, ["--vask-desktop-quit"], { env: driverEnv, stdio: "ignore" });
        quit.on("exit", resolve);
        quit.on("error", resolve);
      });
      const shell = realpathSync(binary);
      await whenGone(home.root, (p) => p.exe === shell, 15000);
      try {
        await client.deleteSession();
      } catch {
        // the shell may already be gone
      }
      const driverEnded = new Promise((resolve) =>
        driver.exitCode !== null || driver.signalCode !== null ? resolve() : driver.once("exit", resolve),
      );
      driver.kill("SIGTERM");
      await driverEnded;
      const left = await whenGone(home.root, () => true, 15000);
      for (const p of left) {
        try {
          process.kill(p.pid, "SIGKILL");
        } catch {
          // ended meanwhile
        }
      }
      if (!sharedHome) home.remove();
      if (left.length > 0) {
        const list = left.map((p) => `  ${p.pid} ${p.exe} [${p.cmdline}]`).join("\n");
        throw new Error(`still running after the session closed:\n${list}`);
      }
    },
  };
}

// Runs an async function in the page: the body receives `done` as its last argument.
export function inPage(client, body, ...args) {
  return client.executeAsyncScript(`const done = arguments[arguments.length - 1];
    (${body.toString()})(...Array.from(arguments).slice(0, -1)).then(
      (value) => done({ ok: value }),
      (error) => done({ err: typeof error === "string" ? error : String(error && error.message || error) }));`, args);
}
