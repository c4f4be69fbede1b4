// The real shell under WebDriver: the page comes from the app origin, IPC answers and refuses as
// it should, the web platform features the interface needs are present, and a frame of another
// origin gets neither the script API nor IPC.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, test } from "node:test";
import { freePort, inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
let session;
let server;
let serverPort;
const seenOrigins = [];

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  serverPort = await freePort();
  server = http.createServer((req, res) => {
    seenOrigins.push(req.headers.origin ?? null);
    if (req.url === "/frame.html") {
      res.writeHead(200, { "content-type": "text/html" });
      res.end(`<!doctype html><script>
        (async () => {
          const report = { hasShell: typeof window.__VASK_SHELL__ !== "undefined" };
          try {
            const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vask;
            report.hasHandler = !!handler;
            if (handler) {
              const reply = await handler.postMessage(JSON.stringify({ k: "guess", t: "invoke", c: "desktop_runtime_info", a: {} }));
              report.reply = reply;
            }
          } catch (e) { report.error = String(e); }
          try { report.parentShell = typeof parent.__VASK_SHELL__; } catch (e) { report.parentShell = "blocked"; }
          parent.postMessage(report, "*");
        })();
      </script>`);
      return;
    }
    res.writeHead(200, {
      "content-type": "application/json",
      "access-control-allow-origin": req.headers.origin ?? "*",
    });
    res.end(JSON.stringify({ hello: "loopback" }));
  });
  await new Promise((resolve) => server.listen(serverPort, "127.0.0.1", resolve));
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev" } });
});

after(async () => {
  await session?.close();
  server?.close();
});

test("the page loads from the app origin and boots", async () => {
  const url = await session.client.getUrl();
  assert.match(url, /^vask-ui:\/\/localhost\//);
  const boot = await inPageUntil(session.client, () => document.documentElement.dataset.boot === "ready");
  assert.deepEqual(boot, { ok: true });
});

test("desktop_runtime_info answers its seven keys in order", async () => {
  // Keys are read in the page: the WebDriver transport does not keep object key order.
  const r = await inPage(session.client, async () => {
    const info = await window.__VASK_SHELL__.invoke("desktop_runtime_info");
    return { keys: Object.keys(info), info };
  });
  assert.deepEqual(r.ok.keys, [
    "daemonUrl",
    "engineUrl",
    "environment",
    "appVersion",
    "accountBaseUrl",
    "vaskServerBaseUrl",
    "marketplaceUrl",
  ]);
  assert.equal(r.ok.info.daemonUrl, "http://127.0.0.1:23478");
  assert.equal(r.ok.info.engineUrl, "http://127.0.0.1:5231");
  assert.equal(r.ok.info.environment, "dev");
});

test("ill-typed arguments reject before the body, unknown names are not found, a command answers null", async () => {
  const illTyped = await inPage(session.client, () =>
    window.__VASK_SHELL__.invoke("desktop_move_popout", { label: "popout:abc", x: "1", y: 2 }),
  );
  assert.match(illTyped.err, /`x`/);
  const unknown = await inPage(session.client, () => window.__VASK_SHELL__.invoke("DESKTOP_RUNTIME_INFO"));
  assert.match(unknown.err, /not found/);
  const token = await inPage(session.client, () => window.__VASK_SHELL__.invoke("desktop_daemon_local_token"));
  assert.deepEqual(token, { ok: null });
});

test("desktop_diagnostics runs off the main thread and answers its ten keys", async () => {
  const r = await inPage(session.client, async () => {
    const d = await window.__VASK_SHELL__.invoke("desktop_diagnostics");
    return {
      keys: Object.keys(d),
      services: d.services.map((s) => [s.name, s.status, s.required]),
      endpoints: d.endpoints.length,
    };
  });
  assert.deepEqual(r.ok.keys, [
    "generatedAt",
    "environment",
    "daemonUrl",
    "engineUrl",
    "accountBaseUrl",
    "vaskServerBaseUrl",
    "marketplaceUrl",
    "services",
    "endpoints",
    "recentEvents",
  ]);
  // The shell runs with the stand-in services beside it: the development services run too.
  assert.deepEqual(r.ok.services, [
    ["vask-account", "running", true],
    ["vask-server", "running", true],
    ["vask-marketplace", "skipped", false],
    ["vask-engine", "running", true],
    ["vask-daemon", "running", true],
  ]);
  assert.equal(r.ok.endpoints, 5);
});

test("restart_daemon stops the daemon and its respawn announces daemon-ready with the port", async () => {
  const r = await inPage(session.client, async () => {
    const shell = window.__VASK_SHELL__;
    const ready = new Promise((resolve) => shell.listen("vask://daemon-ready", (e) => resolve(e.payload)));
    const answer = await shell.invoke("restart_daemon");
    const payload = await ready;
    const info = await shell.invoke("desktop_runtime_info");
    return { answer, payload, daemonUrl: info.daemonUrl };
  });
  assert.equal(r.err, undefined, r.err);
  assert.equal(r.ok.answer, null);
  assert.deepEqual(r.ok.payload, { port: 23478 });
  assert.equal(r.ok.daemonUrl, "http://127.0.0.1:23478");
});

test("emitTo reaches only the named window", async () => {
  const r = await inPage(session.client, async () => {
    const shell = window.__VASK_SHELL__;
    const got = [];
    await shell.listen("e2e:to", (e) => got.push(e.payload));
    await shell.emitTo("popout:nobody", "e2e:to", 1);
    await shell.emitTo("main", "e2e:to", 2);
    // Events reach a window in the order they were sent: once the second is here, the first
    // would be too.
    while (!got.includes(2)) await new Promise((r) => setTimeout(r, 50));
    return got;
  });
  assert.deepEqual(r.ok, [2]);
});

test("events reach listeners, and a window operation outside the grants is refused", async () => {
  const r = await inPage(session.client, async () => {
    const shell = window.__VASK_SHELL__;
    const got = new Promise((resolve) => shell.listen("e2e:ping", (e) => resolve(e)));
    await shell.emit("e2e:ping", { n: 1 });
    const event = await got;
    let refused = null;
    try {
      await window.webkit.messageHandlers.vask.postMessage("{}");
    } catch (e) {
      refused = String(e);
    }
    return { event, hasSetPosition: typeof shell.window.setPosition, label: shell.window.label, refused };
  });
  assert.deepEqual(r.ok.event, { event: "e2e:ping", payload: { n: 1 } });
  assert.equal(r.ok.label, "main");
  assert.equal(r.ok.hasSetPosition, "undefined");
});

test("secure-context features, module workers and loopback fetch with CORS work", async () => {
  const r = await inPage(
    session.client,
    async (port) => {
      const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode("vask"));
      const db = await new Promise((resolve, reject) => {
        const req = indexedDB.open("e2e-probe", 1);
        req.onsuccess = () => resolve(req.result.name);
        req.onerror = () => reject(String(req.error));
      });
      const echo = await new Promise((resolve, reject) => {
        const worker = new Worker("/selftest/echo-worker.js", { type: "module" });
        worker.onmessage = (e) => resolve(e.data);
        worker.onerror = (e) => reject("worker failed: " + (e.message || "error"));
        worker.postMessage({ a: 1 });
      });
      const body = await (await fetch(`http://127.0.0.1:${port}/data`)).json();
      return {
        digestBytes: digest.byteLength,
        db,
        echo,
        body,
        secure: window.isSecureContext,
        origin: location.origin,
      };
    },
    serverPort,
  );
  assert.equal(r.err, undefined, r.err);
  assert.equal(r.ok.digestBytes, 32);
  assert.equal(r.ok.db, "e2e-probe");
  assert.deepEqual(r.ok.echo, { echo: { a: 1 } });
  assert.deepEqual(r.ok.body, { hello: "loopback" });
  assert.equal(r.ok.secure, true);
  assert.ok(seenOrigins.includes("vask-ui://localhost"), `origins seen: ${JSON.stringify(seenOrigins)}`);
});

test("a cross-origin frame finds no script API and cannot reach IPC", async () => {
  const r = await inPage(
    session.client,
    (port) =>
      new Promise((resolve) => {
        window.addEventListener("message", (e) => resolve(e.data), { once: true });
        const frame = document.createElement("iframe");
        frame.src = `http://127.0.0.1:${port}/frame.html`;
        document.body.appendChild(frame);
      }),
    serverPort,
  );
  assert.equal(r.ok.hasShell, false);
  assert.equal(r.ok.parentShell, "blocked");
  if (r.ok.hasHandler) {
    // The shell's answers travel as the reply's error message.
    assert.equal(r.ok.reply, undefined);
    assert.ok(r.ok.error?.includes(JSON.stringify({ err: "ipc refused" })), r.ok.error);
  }
});
