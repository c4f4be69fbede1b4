// The real shell's answer to a page that asks for the microphone: with WebKit's mock devices
// (automation only), the app's page is granted it and records through the interface's own capture
// module, and a frame of another origin is refused unless the page delegates the microphone to it.
// (Which requests the shell itself refuses is not visible here: for a view under automation,
// WebKit's automation session answers user-media requests without asking the shell.)
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import http from "node:http";
import { freePort, inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
const assets = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../web/dist/assets");
let session;
let server;
let serverPort;

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  serverPort = await freePort();
  server = http.createServer((_req, res) => {
    res.writeHead(200, { "content-type": "text/html" });
    res.end(`<!doctype html><script>
      navigator.mediaDevices.getUserMedia({ audio: true }).then(
        (stream) => { stream.getTracks().forEach((t) => t.stop()); parent.postMessage("granted", "*"); },
        (error) => parent.postMessage(error.name, "*"));
    </script>`);
  });
  await new Promise((resolve) => server.listen(serverPort, "127.0.0.1", resolve));
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev" } });
  const boot = await inPageUntil(session.client, () => document.documentElement.dataset.boot === "ready");
  assert.deepEqual(boot, { ok: true });
});

after(async () => {
  await session?.close();
  server?.close();
});

test("the app's page is granted the microphone and records through the interface's capture", async () => {
  // The capture module is a chunk of its own, loaded when a microphone button is first pressed.
  const chunk = readdirSync(assets).find((name) => /^capture-[\w-]{8}\.js$/.test(name));
  assert.ok(chunk, "the built interface holds the capture chunk");
  const r = await inPage(
    session.client,
    async (url) => {
      const { openMicrophone } = await import(url);
      const blocks = [];
      let rate = 0;
      const capture = await openMicrophone((samples, sampleRate) => {
        blocks.push(samples);
        rate = sampleRate;
      });
      while (blocks.length < 4) await new Promise((resolve) => setTimeout(resolve, 50));
      await capture.stop();
      const rms = (b) => Math.sqrt(b.reduce((sum, s) => sum + s * s, 0) / b.length);
      return { rate, lengths: blocks.slice(0, 3).map((b) => b.length), loudest: Math.max(...blocks.map(rms)) };
    },
    `/assets/${chunk}`,
  );
  assert.equal(r.err, undefined, r.err);
  // Quarter-second blocks at the device's rate, carrying the mock microphone's sound.
  assert.ok(r.ok.rate >= 8_000, JSON.stringify(r.ok));
  assert.deepEqual(r.ok.lengths, Array(3).fill(Math.round(r.ok.rate / 4)));
  assert.ok(r.ok.loudest > 0, JSON.stringify(r.ok));
});

test("a frame of another origin may not use the microphone unless the page delegates it", async () => {
  const r = await inPage(
    session.client,
    async (origin) => {
      const results = {};
      for (const allow of ["", "microphone"]) {
        const frame = document.createElement("iframe");
        if (allow) frame.allow = allow;
        frame.src = `${origin}/frame.html`;
        const answer = new Promise((resolve) => {
          const onMessage = (event) => {
            if (event.source !== frame.contentWindow) return;
            window.removeEventListener("message", onMessage);
            resolve(event.data);
          };
          window.addEventListener("message", onMessage);
        });
        document.body.append(frame);
        results[allow || "none"] = await answer;
        frame.remove();
      }
      return results;
    },
    `http://127.0.0.1:${serverPort}`,
  );
  assert.equal(r.err, undefined, r.err);
  // A grant is for the whole view, which is why mini-app frames are never given "microphone".
  assert.deepEqual(r.ok, { none: "NotAllowedError", microphone: "granted" });
});
