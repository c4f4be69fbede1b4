// A folder button of the settings, clicked in the page of the real shell, reaches the system opener
// with its "~" expanded to the session's home: the TypeScript stand-ins beside the shell, in a
// private HOME, and a launcher on PATH that records what it is given.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { standinShell } from "../../support/standin-shell.mjs";
import { eventually } from "../../support/wait.mjs";

const shell = standinShell("vask-settings-folders-", (home) => ({ paths: [path.join(home.root, "bin")] }));
const { home } = shell;
const bin = path.join(home.root, "bin");
const record = path.join(home.root, "opened.txt");
mkdirSync(bin);
// Behind the development shim, which approves the stand-in's login page and hands on everything else.
writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\nfor a in "$@"; do printf '<%s>\\n' "$a"; done >> '${record}'\n`, {
  mode: 0o755,
});

const opened = () => (existsSync(record) ? readFileSync(record, "utf8") : "");

test("the skills folder button opens the folder under the session's home", async () => {
  const skills = path.join(home.env.HOME, ".tond", "rud-agent", "skills");
  mkdirSync(skills, { recursive: true });
  await shell.start();
  await shell.signIn();

  // The frame's own navigation: a page load here could unload the page under the next wait.
  await shell.page(async () =>
    window.dispatchEvent(new CustomEvent("vask:open-settings", { detail: { section: "skills" } })),
  );
  const button = 'button[title="~/.tond/rud-agent/skills"]';
  await shell.shows(button);
  await shell.page(async (s) => (document.querySelector(s).click(), true), button);
  const seen = await eventually(() => (opened().includes(skills) ? opened() : undefined));
  assert.equal(seen, `<${skills}>\n`);
});
