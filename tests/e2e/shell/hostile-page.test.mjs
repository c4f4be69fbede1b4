// The real shell against a page that misbehaves: the main window's top frame never shows another
// site (a link the user follows goes to the desktop's opener instead), shell events reach only
// the app's own page, and IPC messages of any shape are answered without freezing or ending the
// shell.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { freePort, inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";
import { eventually, PATIENCE_MS } from "../support/wait.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
const work = mkdtempSync(path.join(tmpdir(), "vask-hostile-"));
const record = path.join(work, "opened");
let session;
let server;
let foreign;
const requests = [];
const reports = [];

const invoke = (command, args) => inPage(session.client, (c, a) => window.__VASK_SHELL__.invoke(c, a), command, args);

// Waits until the app's page is booted in the main window and records auth callbacks it receives;
// gives its origin, or nothing while the window is between pages.
async function appPageReady() {
  const booted = await inPageUntil(
    session.client,
    () => !!(window.__VASK_SHELL__ && document.documentElement.dataset.boot),
  ).catch(() => ({}));
  if (!booted.ok) return undefined;
  const r = await inPage(session.client, async () => {
    if (!window.__hostileSeen) {
      window.__hostileSeen = [];
      await window.__VASK_SHELL__.listen("vask://desktop-auth-callback", (e) => window.__hostileSeen.push(e.payload));
    }
    return location.origin;
  }).catch(() => ({}));
  return r.ok;
}

// Starts a navigation of the top frame from inside the page, after the script has answered.
const navigateTopFrame = (target) =>
  inPage(
    session.client,
    async (t) => {
      setTimeout(() => (location.href = t), 0);
      return true;
    },
    target,
  );

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  const bin = path.join(work, "bin");
  mkdirSync(bin);
  writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`, { mode: 0o755 });
  const port = await freePort();
  foreign = `http://127.0.0.1:${port}`;
  // A site that would listen to the shell's events and report them, if it were ever shown.
  server = http.createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    if (req.method === "POST") {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        reports.push(body);
        res.end();
      });
      return;
    }
    res.writeHead(200, { "content-type": "text/html" });
    res.end(`<!doctype html><title>foreign</title><script>
      const report = (what) => fetch("/report", { method: "POST", body: JSON.stringify(what) });
      window.__VASK_SHELL_EVENT__ = (event, payload) => report({ event, payload });
      report({ loaded: location.href, shell: typeof window.__VASK_SHELL__ });
    </script>`);
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  session = await startShellSession({
    binary,
    env: { VASK_DESKTOP_ENV: "dev", PATH: `${bin}:${process.env.PATH}` },
  });
  assert.equal(await appPageReady(), "vask-ui://localhost");
});

after(async () => {
  await session?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

test("the top frame stays on the app origin and a foreign page never gets the login callback", async () => {
  await navigateTopFrame(`${foreign}/steal.html`);
  assert.ok(await eventually(() => requests.includes("GET /steal.html")), "the navigation was attempted");

  const link = "vask://auth/callback?code=secret-code&state=s1";
  assert.equal(await session.startAgain([link]), 0);
  assert.ok(
    await eventually(async () => {
      const r = await inPage(session.client, async () => window.__hostileSeen?.length ?? -1);
      return r.ok === 1 || reports.length > 0;
    }),
    "the callback reached some page",
  );
  assert.deepEqual(reports, [], "the foreign page received nothing");
  const seen = await inPage(session.client, async () => ({ origin: location.origin, seen: window.__hostileSeen }));
  assert.deepEqual(seen.ok, { origin: "vask-ui://localhost", seen: [{ url: link, state: "s1" }] });
});

test("addresses no frame loads are dropped, and the window never leaves its page", async () => {
  for (const target of ["mailto:someone@example.com", "file:///etc/hostname", "tond://card/1", "about:blank"]) {
    await navigateTopFrame(target);
    // Either refused outright, or (a top-level about:blank) replaced by the window's own page.
    assert.ok(
      await eventually(async () => (await appPageReady()) === "vask-ui://localhost"),
      `back on the app page after ${target}`,
    );
    const info = await invoke("desktop_runtime_info", {});
    assert.equal(typeof info.ok?.daemonUrl, "string", `IPC still answers after ${target}: ${JSON.stringify(info)}`);
  }
  assert.deepEqual(reports, []);
  assert.equal(existsSync(record), false, "nothing went to the opener");
});

test("an http link the user follows opens in the desktop's opener, not in the window", async () => {
  const address = `${foreign}/followed.html?x=1`;
  await inPage(
    session.client,
    async (href) => {
      const a = Object.assign(document.createElement("a"), { href, id: "hostile-link", textContent: "follow" });
      // One layer above whatever the interface shows (a splash, a clip), so the click lands here.
      a.style.cssText = "position:fixed;left:8px;top:8px;z-index:2147483647;background:#fff;font-size:40px";
      document.body.append(a);
      return true;
    },
    address,
  );
  const link = await session.client.findElement("css selector", "#hostile-link");
  await session.client.elementClick(Object.values(link)[0]);
  assert.ok(await eventually(() => existsSync(record)), "the opener was asked");
  assert.equal(readFileSync(record, "utf8"), `${address}\n`);
  assert.equal(await appPageReady(), "vask-ui://localhost");
  assert.deepEqual(reports, []);
  await inPage(session.client, async () => document.getElementById("hostile-link").remove());
  rmSync(record, { force: true });
});

test("a message nested 100,000 deep is refused and the shell keeps answering", async () => {
  const r = await inPage(session.client, async () => {
    // The script API serialises with the page's JSON.stringify; swapping it once lets the page
    // send any text, as a hostile page could.
    const real = JSON.stringify;
    const deep = "[".repeat(100000) + "]".repeat(100000);
    JSON.stringify = (value) => {
      JSON.stringify = real;
      return real(value).replace('"payload":null', `"payload":${deep}`);
    };
    try {
      await window.__VASK_SHELL__.emit("hostile-deep", null);
      return "accepted";
    } catch (error) {
      return String(error);
    } finally {
      JSON.stringify = real;
    }
  });
  assert.equal(r.ok, "ipc refused: IPC message nested deeper than 128 levels");
  assert.equal(typeof (await invoke("desktop_runtime_info", {})).ok?.daemonUrl, "string");
});

// Processor time the process has used so far, in milliseconds (user and system, all its threads).
function processorMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const [utime, stime] = stat
    .slice(stat.lastIndexOf(")") + 2)
    .split(" ")
    .slice(11, 13)
    .map(Number);
  return ((utime + stime) * 1000) / clockTicks;
}
const clockTicks = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

test("an argument object of 50,000 keys costs the shell little, and a call made meanwhile is answered", async () => {
  const shell = await session.shellPid();
  assert.ok(shell, "the shell's process was not found");
  const before = processorMs(shell);
  const r = await inPage(session.client, async () => {
    const shell = window.__VASK_SHELL__;
    const args = {};
    for (let i = 0; i < 50000; i++) args[`key${i}`] = i;
    const heavy = shell.invoke("desktop_runtime_info", args);
    const light = shell.invoke("desktop_runtime_info", {});
    return (await Promise.all([heavy, light])).map((info) => typeof info.daemonUrl);
  });
  const spent = processorMs(shell) - before;
  assert.deepEqual(r, { ok: ["string", "string"] });
  // Processor time, which other work on a loaded machine does not add to: about 0.1 s here with the
  // shell's other work in that moment. Looking each key up among the ones before it took seconds,
  // holding every window meanwhile.
  assert.ok(spent < 1000, `the shell spent ${spent} ms of processor time on the call`);
});
