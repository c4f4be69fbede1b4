// A folder button of the settings, clicked in the page of the real shell, reaches the system opener
// with its "~" expanded to the session's home: the TypeScript stand-ins beside the shell, in a
// private HOME, and a launcher on PATH that records what it is given.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";
import { freshHome } from "../../support/fresh-home.mjs";
import { inPage, inPageUntil, startShellSession } from "../../support/shell-session.mjs";
import { eventually } from "../../support/wait.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../..");
const binary = process.env.VASK_DESKTOP_BINARY;
const home = freshHome("vask-settings-folders-");
const bin = path.join(home.root, "bin");
const record = path.join(home.root, "opened.txt");
mkdirSync(bin);
// Behind the development shim, which approves the stand-in's login page and hands on everything else.
writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nfor a in "$@"; do printf '<%s>\\n' "$a"; done >> '${record}'\n`, {
  mode: 0o755,
});
const env = {
  VASK_DESKTOP_ENV: "dev",
  PATH: `${path.join(repo, "scripts/dev-bin")}:${bin}:${process.env.PATH}`,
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

const opened = () => (existsSync(record) ? readFileSync(record, "utf8") : "");

test("the skills folder button opens the folder under the session's home", async () => {
  assert.ok(binary, "VASK_DESKTOP_BINARY names the shell executable (with the TypeScript stand-ins beside it)");
  const skills = path.join(home.env.HOME, ".tond", "rud-agent", "skills");
  mkdirSync(skills, { recursive: true });
  session = await startShellSession({ binary, env, home });
  await waitFor(".vask-auth-guard.vask-auth-login .vask-login-btn:not([disabled])");
  await page(async () => document.querySelector(".vask-login-btn").click());
  await waitFor("#vask-agent-sidebar");

  // The frame's own navigation: a page load here could unload the page under the next wait.
  await page(async () =>
    window.dispatchEvent(new CustomEvent("vask:open-settings", { detail: { section: "skills" } })),
  );
  const button = 'button[title="~/.tond/rud-agent/skills"]';
  await waitFor(button);
  await page(async (s) => (document.querySelector(s).click(), true), button);
  const seen = await eventually(() => (opened().includes(skills) ? opened() : undefined));
  assert.equal(seen, `<${skills}>\n`);
});
