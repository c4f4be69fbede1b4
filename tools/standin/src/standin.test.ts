import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { after, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { createDaemon } from "./roles/daemon.js";
import { createEngine } from "./roles/engine.js";
import { serveStatic } from "./static.js";

const main = path.join(path.dirname(fileURLToPath(import.meta.url)), "main.js");
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "standin-test-"));
after(() => fs.rmSync(tmp, { recursive: true, force: true }));

async function started<T extends { service: { listen(p: number): Promise<number>; close(): Promise<void> } }>(made: T) {
  const port = await made.service.listen(0);
  after(() => made.service.close());
  return { ...made, base: `http://127.0.0.1:${port}` };
}

describe("daemon", () => {
  test("as a process it prints the ready line the shell waits for and answers /health", async () => {
    const child = spawn(process.execPath, [main, "daemon"], {
      env: { ...process.env, VASK_DAEMON_PORT: "0", VASK_DAEMON_LOCAL_TOKEN_PATH: path.join(tmp, "token") },
      stdio: ["ignore", "pipe", "inherit"],
    });
    after(() => child.kill("SIGKILL"));
    const line = await new Promise<string>((resolve) => child.stdout.once("data", (d) => resolve(String(d))));
    const ready = JSON.parse(line);
    assert.equal(ready.type, "vask-daemon-ready");
    assert.match(ready.url, /^http:\/\/127\.0\.0\.1:\d+$/);
    const health = await fetch(`${ready.url}/health`);
    assert.equal(health.status, 200);
    assert.ok((await health.text()).includes('"ok":true'));
    assert.match(fs.readFileSync(path.join(tmp, "token"), "utf8"), /^[0-9a-f]{64}$/);
    assert.equal(fs.statSync(path.join(tmp, "token")).mode & 0o777, 0o600);
  });

  test("CORS admits the app origin and the shell's list, and nothing else", async () => {
    const { base } = await started(
      createDaemon({ VASK_DAEMON_ALLOWED_ORIGINS: "http://localhost:7157, https://vask-ui.localhost" }),
    );
    const preflight = (origin: string) =>
      fetch(`${base}/theme`, {
        method: "OPTIONS",
        headers: { origin, "access-control-request-method": "POST", "access-control-request-headers": "content-type" },
      });
    for (const origin of ["vask-ui://localhost", "http://localhost:7157", "https://vask-ui.localhost"]) {
      const r = await preflight(origin);
      assert.equal(r.status, 204, origin);
      assert.equal(r.headers.get("access-control-allow-origin"), origin);
    }
    assert.equal((await preflight("http://evil.example")).status, 403);
    const plain = await fetch(`${base}/health`, { headers: { origin: "http://evil.example" } });
    assert.equal(plain.headers.get("access-control-allow-origin"), null);
  });

  test("POST /theme reaches every /ext/events listener as theme.changed; bad themes are refused", async () => {
    const { base } = await started(createDaemon({}));
    const frames: unknown[] = [];
    let connected: () => void = () => {};
    const listening = new Promise<void>((resolve) => (connected = resolve));
    const got = new Promise<void>((resolve) => {
      http.get(`${base}/ext/events`, (res) => {
        // The stand-in counts a listener before it answers one.
        connected();
        assert.equal(res.headers["content-type"], "text/event-stream; charset=utf-8");
        res.setEncoding("utf8");
        res.on("data", (chunk: string) => {
          for (const m of chunk.matchAll(/^data: (.*)$/gm)) frames.push(JSON.parse(m[1]));
          if (frames.length) {
            res.destroy();
            resolve();
          }
        });
      });
    });
    await listening;
    const post = (body: unknown) =>
      fetch(`${base}/theme`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(body),
      });
    assert.equal((await post({ theme: "sepia", source: "shell" })).status, 400);
    assert.equal((await post({ theme: "light", source: "shell" })).status, 200);
    await got;
    assert.deepEqual(frames, [{ type: "theme.changed", theme: "light", source: "shell" }]);
    assert.deepEqual(await (await fetch(`${base}/theme`)).json(), { ok: true, theme: "light" });
  });
});

describe("faults and control routes", () => {
  test("a counted fault answers its status, then lifts; delays, resets and the request log work", async () => {
    const { base } = await started(createDaemon({}));
    const control = (method: string, route: string, body?: unknown) =>
      fetch(`${base}/__standin/${route}`, { method, body: body === undefined ? undefined : JSON.stringify(body) });
    assert.equal((await control("POST", "faults", { path: "/heal*", status: 503, times: 1 })).status, 200);
    assert.equal((await fetch(`${base}/health`)).status, 503);
    assert.equal((await fetch(`${base}/health`)).status, 200);

    await control("PUT", "faults", [{ method: "GET", path: "/health", delayMs: 150 }]);
    const t0 = Date.now();
    assert.equal((await fetch(`${base}/health`)).status, 200);
    assert.ok(Date.now() - t0 >= 140);

    await control("PUT", "faults", { path: "/health", reset: true });
    await assert.rejects(fetch(`${base}/health`));
    await control("DELETE", "faults");
    assert.equal((await fetch(`${base}/health`)).status, 200);

    assert.equal((await control("POST", "faults", { status: 500 })).status, 400);
    const log = (await (await control("GET", "requests")).json()) as Array<{ path: string }>;
    assert.ok(log.length >= 5 && log.every((r) => r.path === "/health"));
  });

  test("a fault naming body fields takes only the requests whose body holds them", async () => {
    const { base } = await started(createDaemon({}));
    const post = (body: string) => fetch(`${base}/nowhere`, { method: "POST", body }).then((r) => r.status);
    await fetch(`${base}/__standin/faults`, {
      method: "POST",
      body: JSON.stringify({ path: "/nowhere", when: { operation: "send" }, status: 503, times: 1 }),
    });
    assert.deepEqual(
      [
        await post(JSON.stringify({ operation: "list" })),
        await post("not json"),
        await post(JSON.stringify({ operation: "send" })),
        await post(JSON.stringify({ operation: "send" })),
      ],
      [404, 404, 503, 404],
    );
    const refused = await fetch(`${base}/__standin/faults`, { method: "POST", body: '{"path": "/x", "when": [1]}' });
    assert.equal(refused.status, 400);
  });
});

describe("engine", () => {
  test("settings: read, replace whole, display style; refuses non-objects", async () => {
    const { base } = await started(createEngine({}));
    const settings = (await (await fetch(`${base}/agent/settings`)).json()) as { display: { language: string } };
    assert.equal(settings.display.language, "zh");
    const put = (route: string, body: unknown) =>
      fetch(`${base}${route}`, {
        method: "PUT",
        headers: { "content-type": "application/json" },
        body: JSON.stringify(body),
      });
    assert.equal((await put("/agent/settings", [1, 2])).status, 400);
    assert.deepEqual(await (await put("/agent/settings", { display: { language: "en" } })).json(), {
      display: { language: "en" },
    });
    assert.deepEqual(await (await put("/agent/settings/display-style", { style: "cards" })).json(), {
      display: { language: "en", toolGroupStyle: "cards" },
    });
    assert.equal((await put("/agent/settings/display-style", {})).status, 400);
  });

  test("settings survive a restart under the data folder; the local token is enforced when asked", async () => {
    const tokenFile = path.join(tmp, "engine-token");
    fs.writeFileSync(tokenFile, "secret-token");
    const env = {
      VASK_STANDIN_DATA_DIR: path.join(tmp, "data"),
      VASK_DAEMON_LOCAL_AUTH: "enforce",
      VASK_DAEMON_LOCAL_TOKEN_PATH: tokenFile,
    };
    const first = await started(createEngine(env));
    assert.equal((await fetch(`${first.base}/agent/settings`)).status, 401);
    const headers = { "content-type": "application/json", "x-vask-local-token": "secret-token" };
    const put = await fetch(`${first.base}/agent/settings`, {
      method: "PUT",
      headers,
      body: JSON.stringify({ a: { b: 1 } }),
    });
    assert.equal(put.status, 200);
    await first.service.close();
    const second = await started(createEngine(env));
    assert.deepEqual(await (await fetch(`${second.base}/agent/settings`, { headers })).json(), { a: { b: 1 } });
    assert.equal((await fetch(`${second.base}/health`)).status, 200);
  });
});

describe("static interface", () => {
  test("follows the shell's fallback chain, stays inside its folder and answers byte ranges", async () => {
    const root = path.join(tmp, "dist");
    fs.mkdirSync(path.join(root, "startup"), { recursive: true });
    fs.writeFileSync(path.join(root, "index.html"), "<main>");
    fs.writeFileSync(path.join(root, "theme-inspector.html"), "<inspect>");
    fs.writeFileSync(path.join(root, "startup", "clip.mp4"), Buffer.from("0123456789"));
    fs.writeFileSync(path.join(tmp, "secret.txt"), "no");
    const web = await serveStatic(root);
    after(() => web.close());
    assert.equal(await (await fetch(`${web.url}/agent/s/123`)).text(), "<main>");
    assert.equal(await (await fetch(`${web.url}/theme-inspector`)).text(), "<inspect>");
    assert.equal(await (await fetch(`${web.url}/..%2fsecret.txt`)).text(), "<main>");
    const part = await fetch(`${web.url}/startup/clip.mp4`, { headers: { range: "bytes=2-5" } });
    assert.equal(part.status, 206);
    assert.equal(part.headers.get("content-type"), "video/mp4");
    assert.equal(part.headers.get("content-range"), "bytes 2-5/10");
    assert.equal(await part.text(), "2345");
  });
});
