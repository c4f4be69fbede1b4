// A file chosen in the shell's own dialog for a friend message: the composer hands its path to the
// daemon, which inspects the file there. The daemon is the TypeScript stand-in with the friend
// service (the staged one beside the shell has none); the page reaches it as its daemon.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { createDaemon } from "../../../tools/standin/dist/roles/daemon.js";
import { FriendWorld } from "../../../tools/standin/dist/roles/friendWorld.js";
import { chooseInFileDialog } from "../support/file-dialog.mjs";
import { freshHome } from "../support/fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";
import { serveHarnessModules } from "../support/harness-modules.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
const home = freshHome("vask-friend-pick-");
const daemon = createDaemon({}, { friendWorld: new FriendWorld() });
let session;
let harness;
let daemonUrl;

before(async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  harness = await serveHarnessModules("friend-sends-harness");
  daemonUrl = `http://127.0.0.1:${await daemon.service.listen(0)}`;
  const { url: loginPage } = await fetch(`${daemonUrl}/auth/login`, { method: "POST", body: "{}" }).then((r) =>
    r.json(),
  );
  assert.equal((await fetch(`${loginPage}&user=1000321`)).status, 200);
  // Without a folder to start in, GTK's file dialog opens on recent files, where a typed path only
  // selects; starting in the working folder makes Return choose the typed file, as a user sees it.
  const settings = path.join(home.root, "config", "glib-2.0", "settings");
  mkdirSync(settings, { recursive: true });
  writeFileSync(path.join(settings, "keyfile"), "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
  session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev", GSETTINGS_BACKEND: "keyfile" }, home });
});

after(async () => {
  await session?.close();
  await daemon.service.close();
  daemon.friends.world.close();
  harness?.close();
  home.remove();
});

test("a file picked in the shell's dialog goes to the daemon by path and is inspected there", async () => {
  assert.deepEqual(await inPageUntil(session.client, () => document.documentElement.dataset.boot === "ready"), {
    ok: true,
  });
  const folder = mkdtempSync(path.join(tmpdir(), "vask-friend-pick-file-"));
  try {
    const file = path.join(folder, "clip.mp4");
    writeFileSync(file, randomBytes(12_345));
    const started = await inPage(
      session.client,
      async (url, daemonUrl) => {
        window.__VASK_DESKTOP__ = { ...window.__VASK_DESKTOP__, daemonUrl };
        await import(url);
        const f = window.__friendSends;
        await f.signIn();
        const composer = f.createPageFileComposer({
          conversation: () => "person:20001",
          allowed: () => true,
          reason: () => "",
          maxBytes: () => 10 * 1024 ** 3,
          openBrowserPicker: () => undefined,
        });
        window.__picked = composer.pick(true).then(() => ({ chosen: composer.chosen(), error: composer.error() }));
        return true;
      },
      harness.entry,
      daemonUrl,
    );
    assert.deepEqual(started, { ok: true });
    await chooseInFileDialog("选择文件", file);
    const picked = await inPage(session.client, () => window.__picked);
    assert.equal(picked.err, undefined, picked.err);
    assert.deepEqual(
      picked.ok.chosen.map(({ key: _key, ...chosen }) => chosen),
      [{ name: "clip.mp4", kind: "video", mime: "video/mp4", size: 12_345, path: file, state: "ready", progress: 1 }],
    );
    assert.equal(picked.ok.error, "");
    const seen = await fetch(`${daemonUrl}/__standin/friends/reception`).then((r) => r.json());
    assert.deepEqual(seen.inspected, [file]);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
