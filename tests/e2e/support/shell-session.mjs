// Drives the real shell through WebKitWebDriver: the driver starts the executable with
// --automation, and the shell hands it the main window's web view.
import { spawn } from "node:child_process";
import { realpathSync } from "node:fs";
import { readdir, readFile, readlink } from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import WebDriver from "webdriver";
import { freshHome } from "./fresh-home.mjs";
import { eventually, PATIENCE_MS } from "./wait.mjs";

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

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, "127.0.0.1", () => {
      socket.end();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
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
async function whenGone(root, keep) {
  let left = [];
  await eventually(async () => (left = (await sessionProcesses(root)).filter(keep)).length === 0);
  return left;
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
  if (!(await eventually(() => accepts(port)))) throw new Error(`WebKitWebDriver did not listen on ${port}`);
  const client = await WebDriver.newSession({
    hostname: "127.0.0.1",
    port,
    logLevel: "error",
    connectionRetryCount: 0,
    capabilities: {
      "webkitgtk:browserOptions": { binary, args: ["--automation"] },
    },
  });
  // Page scripts wait in the page for what they look for (inPageUntil), within their own patience.
  await client.setTimeouts(0, PATIENCE_MS, 2 * PATIENCE_MS);
  return {
    client,
    root: home.root,
    // The environment the shell runs with, for a second start in the same session.
    env: driverEnv,
    // A second start of the program as the desktop would make it, in the same session: it hands
    // its arguments to the running shell and ends; gives its exit code or signal.
    startAgain(args) {
      return new Promise((resolve) => {
        const child = spawn(binary, args, { env: driverEnv, stdio: "ignore" });
        const timer = setTimeout(() => child.kill("SIGKILL"), PATIENCE_MS);
        child.on("exit", (code, signal) => {
          clearTimeout(timer);
          resolve(signal ?? code);
        });
      });
    },
    // The shell's own process (the one WebDriver started).
    async shellPid() {
      const shell = realpathSync(binary);
      const [found] = (await sessionProcesses(home.root)).filter((p) => p.exe === shell);
      return found?.pid;
    },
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
      await whenGone(home.root, (p) => p.exe === shell);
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
      const left = await whenGone(home.root, () => true);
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
  return client.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
    (${body.toString()})(...Array.from(arguments).slice(0, -1)).then(
      (value) => done({ ok: value }),
      (error) => done({ err: typeof error === "string" ? error : String(error && error.message || error) }));`,
    args,
  );
}

// Polls a condition in the page (sync or async, given `args`) until it gives a truthy value or the
// time is up; answers like inPage with its last value.
export function inPageUntil(client, condition, ...args) {
  return client.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
    const condition = (${condition.toString()});
    const args = Array.from(arguments).slice(0, -1);
    (async () => {
      const deadline = Date.now() + ${PATIENCE_MS};
      for (;;) {
        const value = await condition(...args);
        if (value || Date.now() > deadline) return value;
        await new Promise((r) => setTimeout(r, 50));
      }
    })().then(
      (value) => done({ ok: value }),
      (error) => done({ err: typeof error === "string" ? error : String(error && error.message || error) }));`,
    args,
  );
}
