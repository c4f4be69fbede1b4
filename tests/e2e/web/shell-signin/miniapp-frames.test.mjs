// Mini-app frames in the real shell, with the TypeScript stand-ins beside it: once signed in, the
// agent screen's frame sync frames the background apps (the bridge probe among them), parked
// off-screen; the test switches into their frames. What it proves is the shell's own context:
// the "<label>.localhost" host reaching a daemon that listens on 127.0.0.1 only, an http frame
// inside the secure app page, the origins each side sees, no script API in frames, the real file
// dialog answering the probe's pick with the grant kept to the probe, the platform's native-view
// capabilities, and no microphone for frames.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { chooseInFileDialog } from "../../support/file-dialog.mjs";
import { standinShell } from "../../support/standin-shell.mjs";

const shell = standinShell("vask-miniapps-");
// Both run in whatever browsing context the session is in now (the page or a frame).
const { home, page: here, until } = shell;
const PROBE = "Bridge_Probe.1";
const OTHER = "pomodoro-clock";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

/** Runs `body` inside the frame of `key`, then returns to the page. */
async function inFrame(key, body, ...args) {
  const { client } = shell.session;
  const frame = await client.findElement("css selector", `iframe[data-plugin-id="${key}"]`);
  await client.switchToFrame({ [ELEMENT]: frame[ELEMENT] });
  try {
    return await body(...args);
  } finally {
    await client.switchToFrame(null);
  }
}

/** Clicks the probe's button and waits until the probe lists a message of `type` it did not have. */
async function probeAsks(button, type) {
  return inFrame(PROBE, async () => {
    const before = await here(async (t) => window.__probe.received.filter((m) => m.data?.type === t).length, type);
    await here(async (id) => document.getElementById(id).click(), button);
    return until(
      (t, n) => {
        const all = window.__probe.received.filter((m) => m.data?.type === t);
        return all.length > n && all[all.length - 1];
      },
      type,
      before,
    );
  });
}

async function pickInRealDialog(file) {
  await inFrame(PROBE, () => here(async () => document.getElementById("pick-file").click()));
  await chooseInFileDialog("探针选择文件", file, { returns: 2 });
}

test("the probe's frame in the shell: origins, secure context, no script API, real file grants, capabilities, no microphone", async () => {
  await shell.start();
  await shell.signIn(".vask-account-row");

  // (a) The frame sync framed the background probe, and its own host reached the daemon.
  const frame = await until((key) => {
    const el = document.querySelector(`iframe[data-plugin-id="${key}"][data-vask-loaded="true"]`);
    return el && { src: el.src, left: el.style.left, daemonUrl: window.__VASK_DESKTOP__.daemonUrl };
  }, PROBE);
  const port = new URL(frame.daemonUrl).port;
  assert.equal(new URL(frame.src).host, `bridge-probe-1.localhost:${port}`);
  assert.equal(frame.left, "-10000px");

  // (b), (d): loaded inside the secure page, a secure context itself, without the shell's API.
  const facts = await inFrame(PROBE, () =>
    here(async () => ({
      origin: location.origin,
      host: new URLSearchParams(location.search).get("__vask_host"),
      secure: window.isSecureContext,
      shellApi: typeof window.__VASK_SHELL__,
    })),
  );
  assert.deepEqual(facts, {
    origin: `http://bridge-probe-1.localhost:${port}`,
    host: "vask-ui://localhost",
    secure: true,
    shellApi: "undefined",
  });

  // (c) Each side sees the other's origin.
  await here(async () => {
    window.__seenOrigins = [];
    window.addEventListener("message", (e) => window.__seenOrigins.push(e.origin));
  });
  const theme = await probeAsks("theme", "vask.theme.changed");
  assert.equal(theme.origin, "vask-ui://localhost");
  assert.ok((await here(async () => window.__seenOrigins)).includes(`http://bridge-probe-1.localhost:${port}`));

  // (f) The platform's capabilities, with the signed-in owner's storage key.
  const capabilities = await probeAsks("capabilities", "vask:native-view:result");
  assert.equal(capabilities.data.result.cookies, false);
  assert.equal(capabilities.data.result.native, false);
  assert.equal(capabilities.data.result.persistentStorage, false);
  assert.match(capabilities.data.result.storageKey, /^[0-9a-f]{32}$/);

  // (e) The real dialog answers the probe's pick; the probe reads the file, another app may not.
  const folder = path.join(home.root, "picked");
  mkdirSync(folder, { recursive: true });
  const file = path.join(folder, "probe.txt");
  writeFileSync(file, "for the probe");
  await pickInRealDialog(file);
  const picked = await inFrame(PROBE, () =>
    until(() => window.__probe.received.find((m) => m.data?.type === "vask:fs:dialog:result")),
  );
  assert.equal(picked.data.path, file);
  const read = await probeAsks("read-picked", "vask:fs:read:result");
  assert.equal(Buffer.from(read.data.result.contentBase64, "base64").toString(), "for the probe");
  const refused = await inFrame(OTHER, () =>
    here(
      (target) =>
        new Promise((resolve) => {
          window.addEventListener("message", (e) => e.data?.requestId === "other-1" && resolve(e.data));
          parent.postMessage({ type: "vask:fs:read", requestId: "other-1", path: target }, "vask-ui://localhost");
        }),
      file,
    ),
  );
  assert.deepEqual(refused, {
    type: "vask:fs:read:result",
    requestId: "other-1",
    error: `路径未经文件对话框授权: ${file}`,
  });

  // (g) A frame never gets the microphone: WebKit refuses it before the shell is asked. The same
  // page in a frame that allows the microphone gets past that refusal (under automation WebKit's
  // mock devices may even record, or there is no device to open), so the refusal is the missing
  // "microphone", not the machine.
  const microphone = await probeAsks("microphone", "microphone");
  assert.equal(microphone.data.error, "NotAllowedError");
  await here(async (src) => {
    const control = document.createElement("iframe");
    control.src = src;
    control.setAttribute("allow", "microphone");
    control.dataset.pluginId = "allowed-control";
    const loaded = new Promise((resolve) => control.addEventListener("load", resolve, { once: true }));
    document.body.appendChild(control);
    await loaded;
  }, frame.src);
  const allowed = await inFrame("allowed-control", async () => {
    await here(async () => document.getElementById("microphone").click());
    return until(() => window.__probe.received.find((m) => m.data?.type === "microphone"));
  });
  assert.notEqual(allowed.data.error, "NotAllowedError", JSON.stringify(allowed.data));
});
