// A memory bank exported from the settings lands in the download folder of the user's home, and a
// second export on the same day lands beside the first instead of failing: the real shell with the
// TypeScript stand-ins beside it, in a private HOME.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";
import { freshHome } from "../../support/fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "../../support/shell-session.mjs";
import { eventually } from "../../support/wait.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../..");
const binary = process.env.VASK_DESKTOP_BINARY;
const home = freshHome("vask-memory-export-");
const env = {
  VASK_DESKTOP_ENV: "dev",
  PATH: `${path.join(repo, "scripts/dev-bin")}:${process.env.PATH}`,
  VASK_OPENED_URLS: path.join(home.root, "opened-urls.txt"),
};
let session;

after(async () => {
  await session?.close();
  home.remove();
});

const page = async (body, ...args) => {
  const r = await inPage(session.client, body, ...args);
  assert.equal(r.err, undefined, r.err);
  return r.ok;
};

async function waitFor(selector) {
  const r = await inPageUntil(session.client, (s) => !!document.querySelector(s), selector);
  assert.equal(r.err, undefined, r.err);
  assert.ok(r.ok, `no ${selector}`);
}

const exports = () => readdirSync(home.env.HOME).filter((name) => /^memory-.*\.json$/.test(name));

test("two exports of a bank on one day both land in the download folder", async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable (with the TypeScript stand-ins beside it)");
  session = await startShellSession({ binary, env, home });
  await waitFor(".vask-auth-guard.vask-auth-login .vask-login-btn:not([disabled])");
  await page(async () => document.querySelector(".vask-login-btn").click());
  await waitFor("#vask-agent-sidebar");

  // The cloud memory holds the banks.
  const { engineUrl, token } = await page(async () => ({
    engineUrl: window.__VASK_DESKTOP__.engineUrl,
    token: await window.__VASK_SHELL__.invoke("desktop_daemon_local_token"),
  }));
  const put = await fetch(`${engineUrl}/agent/memory`, {
    method: "PUT",
    headers: { "content-type": "application/json", "X-Vask-Local-Token": token },
    body: JSON.stringify({ cloud: true }),
  });
  assert.equal(put.status, 200);

  // The frame's own navigation: a page load here could unload the page under the next wait.
  await page(async () =>
    window.dispatchEvent(new CustomEvent("vask:open-settings", { detail: { section: "memory" } })),
  );
  const exportButton = '[data-testid=memory-banks] [data-bank="rud"] .tond-bank-head button';
  await waitFor(exportButton);
  const clickExport = () =>
    page(async () => {
      const row = document.querySelector('[data-testid=memory-banks] [data-bank="rud"]');
      const button = [...row.querySelectorAll("button")].find((b) => b.textContent.trim() === "导出");
      button.click();
      return true;
    });

  await clickExport();
  const first = await eventually(() => (exports().length === 1 ? exports() : undefined));
  assert.ok(first, "the first export did not land");
  await clickExport();
  const both = await eventually(() => (exports().length === 2 ? exports().sort() : undefined));
  assert.ok(both, `the second export did not land beside the first: ${JSON.stringify(exports())}`);
  assert.match(both[0], /^memory-rud-\d{8}/);
  for (const name of both) {
    const data = JSON.parse(readFileSync(path.join(home.env.HOME, name), "utf8"));
    assert.equal(data.bank, "rud");
  }
});
