// Self-update where it must not or cannot run: the development environment, an installation that
// was not made from a package, and a public key that does not decode.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { startReleaseStandin } from "../support/release-standin.mjs";
import { inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";

const root = mkdtempSync(path.join(tmpdir(), "vask-update-setups-"));
const arch = process.arch === "arm64" ? "aarch64" : "x86_64";
let release;
let releaseUrl;

// The test shell in a folder with its stand-in services, run through a wrapper that keeps its
// standard error.
function plainInstallation() {
  const dir = path.join(root, "plain");
  mkdirSync(dir, { recursive: true });
  copyFileSync(process.env.VASK_UPDATE_TEST_SHELL, path.join(dir, "vask-desktop"));
  for (const s of ["vask-daemon", "vask-engine", "vask-account", "vask-server", "vask"])
    copyFileSync(process.env.VASK_STANDIN_SIDECAR, path.join(dir, s));
  const wrapper = path.join(root, "run-shell");
  writeFileSync(wrapper, `#!/bin/sh\nexec "${dir}/vask-desktop" "$@" 2>>"${root}/stderr.log"\n`);
  chmodSync(wrapper, 0o755);
  return wrapper;
}

async function invoke(session, command) {
  const r = await inPage(session.client, (command) => window.__VASK_SHELL__.invoke(command), command);
  return r;
}

/** Asks the shell to install the update; gives the update events the page then hears, once there are any. */
async function installAndListen(session) {
  await inPage(session.client, async () => {
    window.__updates = [];
    await window.__VASK_SHELL__.listen("vask://desktop-update", (e) => window.__updates.push(e.payload));
    return true;
  });
  assert.deepEqual(await invoke(session, "desktop_install_update"), { ok: null });
  return (await inPageUntil(session.client, () => window.__updates.length > 0 && window.__updates)).ok;
}

before(async () => {
  const dir = path.join(root, "release");
  mkdirSync(dir);
  writeFileSync(
    path.join(dir, "answer.json"),
    JSON.stringify({
      status: 200,
      body: { version: "1.0.26", targets: { [`linux-${arch}`]: { url: "http://127.0.0.1:9/p", signature: "c2ln" } } },
    }),
  );
  release = await startReleaseStandin(dir);
  releaseUrl = release.url;
});

after(() => {
  release?.stop();
  rmSync(root, { recursive: true, force: true });
});

test("development: the check answers disabled and an install is refused", async () => {
  const session = await startShellSession({
    binary: process.env.VASK_DESKTOP_BINARY,
    env: { VASK_DESKTOP_ENV: "dev", VASK_DESKTOP_APP_VERSION: "9.9.9" },
  });
  try {
    assert.deepEqual(await invoke(session, "desktop_check_update"), {
      ok: { status: "disabled", currentVersion: "9.9.9", update: null, message: "开发环境不启用桌面端更新。" },
    });
    assert.deepEqual(await invoke(session, "desktop_install_update"), { err: "开发环境不启用桌面端更新。" });
    assert.deepEqual(await invoke(session, "desktop_cancel_update"), { ok: null });
  } finally {
    await session.close();
  }
});

test("an installation not made from a package, then a key that does not decode", async () => {
  const binary = plainInstallation();
  const endpoint = `${releaseUrl}/desktop/update/vask-shell?channel=stable&version={{current_version}}&platform={{target}}&arch={{arch}}`;
  const keyPair = path.join(root, "k");
  await new Promise((resolve) =>
    spawn("minisign", ["-G", "-W", "-p", `${keyPair}.pub`, "-s", `${keyPair}.key`], { stdio: "ignore" }).on(
      "exit",
      resolve,
    ),
  );
  const key = readFileSync(`${keyPair}.pub`).toString("base64");

  let session = await startShellSession({
    binary,
    env: { VASK_DESKTOP_ENV: "stable", VASK_TEST_RELEASE_ENDPOINT: endpoint, VASK_TEST_RELEASE_PUBKEY: key },
  });
  try {
    const check = await invoke(session, "desktop_check_update");
    assert.equal(check.ok?.status, "available", JSON.stringify(check));
    const events = await installAndListen(session);
    assert.equal(events.length, 1, JSON.stringify(events));
    assert.equal(events[0].status, "error");
    assert.match(events[0].message, /^安装更新失败: .*vask-package-files/);
  } finally {
    await session.close();
  }

  session = await startShellSession({
    binary,
    env: { VASK_DESKTOP_ENV: "stable", VASK_TEST_RELEASE_ENDPOINT: endpoint, VASK_TEST_RELEASE_PUBKEY: "bm90IGEga2V5" },
  });
  try {
    const check = await invoke(session, "desktop_check_update");
    assert.match(check.err ?? "", /^初始化更新器失败: /);
    const events = await installAndListen(session);
    assert.equal(events[0].status, "error");
    assert.match(events[0].message, /^初始化更新器失败: /);
  } finally {
    await session.close();
  }
  assert.match(
    readFileSync(path.join(root, "stderr.log"), "utf8"),
    /^\[vask-desktop\] updater plugin init failed: .+$/m,
  );
});
