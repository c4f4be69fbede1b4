// Self-update end to end: the shell runs from an installation made from a first package, a
// release stand-in on loopback offers a second package signed with this test's key, and the page
// drives check, download, verification, swap and restart. Refused packages must leave the
// installation byte-identical and the services running.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  statSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";
import { startReleaseStandin } from "../support/release-standin.mjs";
import { inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";
import { eventually } from "../support/wait.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");
const testShell = process.env.VASK_UPDATE_TEST_SHELL;
const sidecar = process.env.VASK_STANDIN_SIDECAR;
const root = mkdtempSync(path.join(tmpdir(), "vask-update-"));
const install = path.join(root, "install");
const releaseDir = path.join(root, "release");
const arch = execFileSync("uname", ["-m"], { encoding: "utf8" }).trim();
const target = `linux-${arch}`;
let release;
let releaseUrl;
let session;
const packages = {};

function sh(cmd, args) {
  return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// A built installation folder: the test shell as vask-desktop, the stand-in services beside it.
function builtFolder(name, marker, extra = () => {}) {
  const dir = path.join(root, "built", name);
  mkdirSync(dir, { recursive: true });
  copyFileSync(testShell, path.join(dir, "vask-desktop"));
  for (const s of ["vask-daemon", "vask-engine", "vask-account", "vask-server", "vask"])
    copyFileSync(sidecar, path.join(dir, s));
  for (const f of readdirSync(dir)) sh("chmod", ["755", path.join(dir, f)]);
  writeFileSync(path.join(dir, "marker.txt"), marker);
  extra(dir);
  return dir;
}

// Packs and signs a folder; gives the package's file name and the release document for it.
function makeRelease(dir, version, key = "a") {
  const out = path.join(root, "out", `${path.basename(dir)}-${version}-${key}`);
  const file = sh(path.join(repo, "tools/make-release.sh"), [
    dir,
    version,
    path.join(root, `${key}.key`),
    out,
    "placeholder",
    arch,
  ]).trim();
  const name = `${path.basename(out)}.tar.gz`;
  mkdirSync(path.join(releaseDir, "packages"), { recursive: true });
  copyFileSync(file, path.join(releaseDir, "packages", name));
  const doc = JSON.parse(readFileSync(path.join(out, "release.json"), "utf8"));
  doc.targets[target].url = `${releaseUrl}/packages/${name}`;
  doc.body = "## 更新内容\n- faster";
  return { name, doc };
}

function offer(doc, faults = {}) {
  writeFileSync(path.join(releaseDir, "answer.json"), JSON.stringify({ status: 200, body: doc }));
  writeFileSync(path.join(releaseDir, "faults.json"), JSON.stringify(faults));
}

// Every file's content, link target and mode under a folder.
function fingerprint(dir) {
  const hash = createHash("sha256");
  const walk = (d) => {
    for (const name of readdirSync(d).sort()) {
      const p = path.join(d, name);
      const st = statSync(p, { throwIfNoEntry: false }) ?? { mode: 0 };
      const link = (() => {
        try {
          return readlinkSync(p);
        } catch {
          return null;
        }
      })();
      hash.update(`${path.relative(dir, p)}\0${st.mode}\0${link}\0`);
      if (link === null && st.isDirectory?.()) walk(p);
      else if (link === null) hash.update(readFileSync(p));
    }
  };
  walk(dir);
  return hash.digest("hex");
}

const siblings = () => readdirSync(root).filter((n) => n.startsWith(".install.update-"));

async function servicePids() {
  const r = await inPage(session.client, async () => {
    const d = await window.__VASK_SHELL__.invoke("desktop_diagnostics");
    return Object.fromEntries(d.services.map((s) => [s.name, { pid: s.pid, status: s.status }]));
  });
  assert.equal(r.err, undefined, r.err);
  return { daemon: r.ok["vask-daemon"], engine: r.ok["vask-engine"] };
}

async function healthy() {
  for (const port of [23478, 5231]) {
    const res = await fetch(`http://127.0.0.1:${port}/health`);
    assert.equal(res.status, 200, `port ${port}`);
  }
}

// Starts an install from the page and collects update events until one of `until` arrives.
async function installUntil(until) {
  await inPage(session.client, async () => {
    window.__updates = [];
    return true;
  });
  const started = await inPage(session.client, () => window.__VASK_SHELL__.invoke("desktop_install_update"));
  assert.equal(started.err, undefined, started.err);
  const r = await inPageUntil(
    session.client,
    (until) => window.__updates.some((e) => until.includes(e.status)) && window.__updates,
    until,
  );
  assert.ok(r.ok, `no ${until} event: ${r.err}`);
  return r.ok;
}

before(async () => {
  mkdirSync(releaseDir, { recursive: true });
  for (const k of ["a", "b"])
    sh("minisign", ["-G", "-W", "-p", path.join(root, `${k}.pub`), "-s", path.join(root, `${k}.key`)]);

  release = await startReleaseStandin(releaseDir);
  releaseUrl = release.url;

  // The installation the shell runs from is unpacked from a first package, as a user's would be.
  const first = makeRelease(builtFolder("first", "first"), "1.0.25");
  mkdirSync(install);
  sh("tar", ["-xzf", path.join(releaseDir, "packages", first.name), "-C", install]);
  packages.second = makeRelease(builtFolder("second", "second"), "1.0.26");
  packages.otherKey = makeRelease(path.join(root, "built", "second"), "1.0.26", "b");
  packages.hostile = makeRelease(
    builtFolder("hostile", "hostile", (d) => symlinkSync("/etc", path.join(d, "etc"))),
    "1.0.26",
  );
  offer(packages.second.doc);

  session = await startShellSession({
    binary: path.join(install, "vask-desktop"),
    env: {
      VASK_DESKTOP_ENV: "stable",
      VASK_DESKTOP_APP_VERSION: " 1.0.25 shown ",
      VASK_TEST_RELEASE_ENDPOINT: `${releaseUrl}/desktop/update/vask-shell?channel=stable&version={{current_version}}&platform={{target}}&arch={{arch}}`,
      VASK_TEST_RELEASE_PUBKEY: Buffer.from(readFileSync(path.join(root, "a.pub"))).toString("base64"),
    },
  });
  await inPageUntil(session.client, async () => {
    const d = await window.__VASK_SHELL__.invoke("desktop_diagnostics");
    return d.services.filter((s) => s.status === "running").length >= 2;
  });
  const listening = await inPage(session.client, async () => {
    window.__updates = [];
    await window.__VASK_SHELL__.listen("vask://desktop-update", (e) => window.__updates.push(e.payload));
    return true;
  });
  assert.deepEqual(listening, { ok: true });
});

after(async () => {
  await session?.close();
  release?.stop();
  rmSync(root, { recursive: true, force: true });
});

test("the check carries the shown version outside and the package version inside", async () => {
  // Through text: the driver's own object model does not keep key order.
  const text = await inPage(session.client, async () =>
    JSON.stringify(await window.__VASK_SHELL__.invoke("desktop_check_update")),
  );
  assert.equal(text.err, undefined, text.err);
  const r = { ok: JSON.parse(text.ok) };
  assert.deepEqual(Object.keys(r.ok), ["status", "currentVersion", "update", "message"]);
  assert.equal(r.ok.status, "available");
  assert.equal(r.ok.currentVersion, " 1.0.25 shown ");
  assert.equal(r.ok.message, null);
  assert.deepEqual(Object.keys(r.ok.update), ["version", "currentVersion", "body", "date", "target", "downloadUrl"]);
  assert.equal(r.ok.update.version, "1.0.26");
  assert.equal(r.ok.update.currentVersion, "1.0.25");
  assert.equal(r.ok.update.target, target);
  assert.equal(r.ok.update.downloadUrl, packages.second.doc.targets[target].url);
  assert.match(r.ok.update.date, /^\d{4}-\d\d-\d\d \d{1,2}:\d\d:\d\d\.\d+ \+00:00:00$/);
  const requests = readFileSync(path.join(releaseDir, "requests.jsonl"), "utf8").trim().split("\n").map(JSON.parse);
  assert.deepEqual(requests.at(-1), {
    path: "/desktop/update/vask-shell",
    query: { channel: "stable", version: "1.0.25", platform: "linux", arch },
  });
});

test("refused releases leave the installation and the services as they were", async () => {
  const before = fingerprint(install);
  const pids = await servicePids();
  const tampered = `${packages.second.name}.tampered`;
  const bytes = readFileSync(path.join(releaseDir, "packages", packages.second.name));
  bytes[bytes.length >> 1] ^= 1;
  writeFileSync(path.join(releaseDir, "packages", tampered), bytes);
  const withUrl = (doc, name) => ({
    ...doc,
    targets: { [target]: { ...doc.targets[target], url: `${releaseUrl}/packages/${name}` } },
  });

  const cases = [
    ["bad signature", withUrl(packages.second.doc, tampered), {}, /^下载更新失败: .*signature/],
    ["wrong key id", packages.otherKey.doc, {}, /^下载更新失败: .*key id/],
    ["truncated download", packages.second.doc, { truncateAt: 100_000 }, /^下载更新失败: /],
    ["redirect to plain http", packages.second.doc, { redirect: "http://release.invalid/p" }, /^下载更新失败: refused/],
    ["lower version", { ...packages.second.doc, version: "1.0.24" }, {}, /^当前已是最新版本。$/],
    [
      "document above its signed version",
      { ...packages.second.doc, version: "1.0.27" },
      {},
      /^下载更新失败: .*signature/,
    ],
    ["hostile archive, signed", packages.hostile.doc, { noContentLength: true }, /^安装更新失败: .*links outside/],
  ];
  for (const [what, doc, faults, message] of cases) {
    offer(doc, faults);
    const events = await installUntil(["error"]);
    assert.match(events.at(-1).message, message, what);
    if (what === "hostile archive, signed") {
      const downloading = events.filter((e) => e.status === "downloading");
      assert.ok(downloading.length > 1 && downloading.every((e) => e.total === null), what);
    }
    if (message.source.startsWith("^下载") || message.source.startsWith("^安装"))
      assert.ok(events.some((e) => e.status === "installing") || /truncated|redirect/.test(what), what);
    assert.equal(fingerprint(install), before, what);
    assert.deepEqual(siblings(), [], what);
    assert.deepEqual(await servicePids(), pids, what);
  }

  // A cancel mid-download is the task's last word, and a new install starts at once.
  offer(packages.second.doc, { chunkBytes: 16 * 1024, pauseMs: 100 });
  await inPage(session.client, async () => {
    window.__updates = [];
    return true;
  });
  const both = await inPage(session.client, async () => {
    const shell = window.__VASK_SHELL__;
    const first = await shell.invoke("desktop_install_update");
    const second = await shell.invoke("desktop_install_update").then(
      () => "accepted",
      (e) => String(e),
    );
    return { first, second };
  });
  assert.deepEqual(both.ok, { first: null, second: "更新下载正在进行中。" });
  const moving = await inPageUntil(session.client, () => window.__updates.some((e) => e.downloaded > 0));
  assert.ok(moving.ok);
  const cancelled = await inPage(session.client, () => window.__VASK_SHELL__.invoke("desktop_cancel_update"));
  assert.deepEqual(cancelled, { ok: null });
  offer({ ...packages.second.doc, version: "1.0.24" });
  const again = await inPage(session.client, async () => {
    const mark = window.__updates.length;
    await window.__VASK_SHELL__.invoke("desktop_install_update");
    return mark;
  });
  assert.equal(again.err, undefined, again.err);
  const events = (
    await inPageUntil(session.client, () => window.__updates.some((e) => e.status === "error") && window.__updates)
  ).ok;
  const at = events.findIndex((e) => e.status === "cancelled");
  assert.deepEqual(
    events.slice(at).map((e) => [e.status, e.message]),
    [
      ["cancelled", "已取消更新下载。"],
      ["error", "当前已是最新版本。"],
    ],
  );
  assert.equal(fingerprint(install), before);
  assert.deepEqual(await servicePids(), pids);
  await healthy();
});

// The events and notice texts the page has seen once the task's last word is on screen. The page
// answers itself the moment it is: the program restarts soon after "installed", sooner than a
// fresh round trip through the driver may take on a busy machine.
async function seenAtTheEnd() {
  const r = await inPageUntil(session.client, () => {
    const last = window.__updates.at(-1)?.status;
    const shown = window.__noticeTexts.at(-1) ?? "";
    return (
      (last === "error" || (last === "installed" && shown.startsWith("更新已安装"))) &&
      JSON.stringify({ events: window.__updates, texts: window.__noticeTexts })
    );
  });
  assert.ok(r.ok, `the install did not finish in the page: ${r.err}`);
  return JSON.parse(r.ok);
}

test("through the notice: a verified package is swapped in and the program restarts from it", async () => {
  const oldPid = await session.shellPid();
  offer(packages.second.doc, { chunkBytes: 256 * 1024 });
  // The page asks for a check as the about section's button does, then the user takes the offer.
  const offered = await inPage(session.client, async () => {
    window.__updates = [];
    window.__noticeTexts = [];
    const note = () => {
      const n = document.querySelector(".vask-update-notice");
      if (!n) return;
      const text = `${n.querySelector(".vask-update-notice__title")?.textContent} | ${n.querySelector(".vask-update-notice__message")?.textContent}`;
      if (window.__noticeTexts.at(-1) !== text) window.__noticeTexts.push(text);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    window.dispatchEvent(new CustomEvent("vask:desktop-update-check-requested", { detail: { manual: true } }));
    return true;
  });
  assert.deepEqual(offered, { ok: true });
  const title = await inPageUntil(session.client, () => {
    const t = document.querySelector(".vask-update-notice--info .vask-update-notice__title")?.textContent;
    return t?.startsWith("发现新版本") && t;
  });
  assert.equal(title.ok, "发现新版本 1.0.26");
  const clicked = await inPage(session.client, async () => {
    const button = [...document.querySelectorAll(".vask-update-notice button")].find(
      (b) => b.textContent === "立即更新",
    );
    button.click();
    return true;
  });
  assert.deepEqual(clicked, { ok: true });
  const { events, texts } = await seenAtTheEnd();
  assert.ok(
    texts.some((t) => /^正在下载 1\.0\.26 \| 已下载 \d+%$/.test(t)),
    texts.join("\n"),
  );
  assert.equal(texts.at(-1), "更新已安装 | 更新已安装，Vask 将自动重启。", texts.join("\n"));
  assert.deepEqual(events.at(-1), {
    status: "installed",
    version: null,
    downloaded: null,
    total: null,
    message: "更新已安装，Vask 将自动重启。",
  });
  const size = statSync(path.join(releaseDir, "packages", packages.second.name)).size;
  assert.deepEqual(events[0], { status: "downloading", version: "1.0.26", downloaded: 0, total: null, message: null });
  const progress = events.filter((e) => e.status === "downloading").slice(1);
  assert.ok(progress.length > 1);
  assert.ok(progress.every((e, i) => e.total === size && (i === 0 || e.downloaded > progress[i - 1].downloaded)));
  assert.equal(progress.at(-1).downloaded, size);
  assert.deepEqual(events.at(-2).status, "installing");

  // The old process goes; the new one runs from the installation, now holding the second package.
  assert.ok(await eventually(() => !readdirSync("/proc").includes(String(oldPid))), "the old shell is still running");
  assert.equal(readFileSync(path.join(install, "marker.txt"), "utf8"), "second");
  assert.deepEqual(siblings(), []);
  const exe = path.join(install, "vask-desktop");
  const newPid = await eventually(() =>
    readdirSync("/proc")
      .filter((n) => /^\d+$/.test(n))
      .find((n) => {
        try {
          return readlinkSync(`/proc/${n}/exe`) === exe && Number(n) !== oldPid;
        } catch {
          return false;
        }
      }),
  );
  assert.ok(newPid, "no new shell runs from the installation");
  assert.ok(
    await eventually(async () => {
      try {
        await healthy();
        return true;
      } catch {
        return false;
      }
    }),
    "the new shell's services do not answer",
  );
  // session.close() quits the new shell through a second start, which reaches it by its bus name.
});
