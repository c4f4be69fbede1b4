// The real shell saving what its page downloads: into the user's download folder (the home
// folder when none is configured) under the page's file name, and a second file of that name
// beside the first under a numbered name, never over it.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterEach, test } from "node:test";
import { freshHome } from "../support/fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "../support/shell-session.mjs";
import { eventually } from "../support/wait.mjs";

const binary = process.env.VASK_DESKTOP_BINARY;
// One shell at a time: a second start in the same desktop session would hand over to the first.
let open;

afterEach(async () => {
  await open?.session.close();
  open?.home.remove();
  open = undefined;
});

async function shellWithHome(configureDownloads) {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable");
  const home = freshHome("vask-e2e-");
  const downloads = configureDownloads ? path.join(home.env.HOME, "Saved") : home.env.HOME;
  if (configureDownloads) {
    mkdirSync(downloads, { recursive: true });
    writeFileSync(path.join(home.env.XDG_CONFIG_HOME, "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Saved"\n');
  }
  const session = await startShellSession({ binary, env: { VASK_DESKTOP_ENV: "dev" }, home });
  open = { session, home };
  const boot = await inPageUntil(session.client, () => document.documentElement.dataset.boot === "ready");
  assert.deepEqual(boot, { ok: true });
  return { session, downloads };
}

// The page offers a file as the session export does: a link to a blob with a download name.
function download(session, name, text) {
  return inPage(
    session.client,
    async (fileName, content) => {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(new Blob([content], { type: "text/html" }));
      link.download = fileName;
      document.body.append(link);
      link.click();
      link.remove();
      return true;
    },
    name,
    text,
  );
}

const read = (file) => {
  try {
    return readFileSync(file, "utf8");
  } catch {
    return undefined;
  }
};

test("a second export of the same title lands under a numbered name and the first stays", async () => {
  const { session, downloads } = await shellWithHome(false);
  const first = "<p>first export</p>";
  const second = "<p>second export, longer</p>";
  assert.deepEqual(await download(session, "Weekly plan.html", first), { ok: true });
  assert.ok(await eventually(() => read(path.join(downloads, "Weekly plan.html")) === first));
  assert.deepEqual(await download(session, "Weekly plan.html", second), { ok: true });
  assert.ok(await eventually(() => read(path.join(downloads, "Weekly plan (1).html")) === second));
  assert.equal(read(path.join(downloads, "Weekly plan.html")), first);
});

test("a configured download folder is used, and a name cannot leave it", async () => {
  const { session, downloads } = await shellWithHome(true);
  assert.deepEqual(await download(session, "../../escape.html", "<p>kept inside</p>"), { ok: true });
  assert.ok(await eventually(() => read(path.join(downloads, "escape.html")) === "<p>kept inside</p>"));
  assert.deepEqual(readdirSync(downloads), ["escape.html"]);
});
