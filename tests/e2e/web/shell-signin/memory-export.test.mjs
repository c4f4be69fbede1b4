// A memory bank exported from the settings lands in the download folder of the user's home, and a
// second export on the same day lands beside the first instead of failing: the real shell with the
// TypeScript stand-ins beside it, in a private HOME.
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { standinShell } from "../../support/standin-shell.mjs";
import { eventually } from "../../support/wait.mjs";

const shell = standinShell("vask-memory-export-");
const { home } = shell;

const exports = () => readdirSync(home.env.HOME).filter((name) => /^memory-.*\.json$/.test(name));

test("two exports of a bank on one day both land in the download folder", async () => {
  await shell.start();
  await shell.signIn();

  // The cloud memory holds the banks.
  const { engineUrl, token } = await shell.services();
  const put = await fetch(`${engineUrl}/agent/memory`, {
    method: "PUT",
    headers: { "content-type": "application/json", "X-Vask-Local-Token": token },
    body: JSON.stringify({ cloud: true }),
  });
  assert.equal(put.status, 200);

  // The frame's own navigation: a page load here could unload the page under the next wait.
  await shell.page(async () =>
    window.dispatchEvent(new CustomEvent("vask:open-settings", { detail: { section: "memory" } })),
  );
  const exportButton = '[data-testid=memory-banks] [data-bank="rud"] .tond-bank-head button';
  await shell.shows(exportButton);
  const clickExport = () =>
    shell.page(async () => {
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
