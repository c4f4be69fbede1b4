// Drives the real shell through WebKitWebDriver: the driver starts the executable with
// --automation, and the shell hands it the main window's web view.
import { spawn } from "node:child_process";
import net from "node:net";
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
    async close() {
      // Quit through a second start first: the driver ends the browser by force, which would
      // leave the services it started running.
      await new Promise((resolve) => {
        const quit = spawn(binary, ["--vask-desktop-quit"], { env: driverEnv, stdio: "ignore" });
        quit.on("exit", resolve);
        quit.on("error", resolve);
      });
      await new Promise((r) => setTimeout(r, 300));
      try {
        await client.deleteSession();
      } catch {
        // the shell may already be gone
      }
      driver.kill("SIGTERM");
      if (!sharedHome) home.remove();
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
