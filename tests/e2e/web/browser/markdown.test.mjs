// The transcript's markdown in Chromium: a path link goes through the link chain to the stand-in
// daemon's system apps with its line, and falls back to the desktop opener (answered by a script API
// injected into the page, as the shell's would be) when the daemon fails; math arrives typeset with
// its own style sheet. The view is mounted on a test-only page (see ../markdown-harness) until the
// session page uses it; the same build shows what the page's entry loads before anything is drawn.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { harnessWithStandins, launchProfile, useStandins } from "./support.mjs";

const { harness, standins } = harnessWithStandins("markdown-harness", {
  env: (h) => ({ VASK_DAEMON_ALLOWED_ORIGINS: h.url }),
});

const HEAVY = /node_modules\/(katex|shiki|@shikijs|mermaid)\//;

function modulesFrom(chunks, start, follow) {
  const byName = new Map(chunks.map((chunk) => [chunk.fileName, chunk]));
  const seen = new Set();
  const queue = [start];
  while (queue.length) {
    const chunk = queue.shift();
    if (seen.has(chunk.fileName)) continue;
    seen.add(chunk.fileName);
    for (const name of follow(chunk)) if (byName.has(name)) queue.push(byName.get(name));
  }
  return [...seen].flatMap((name) => byName.get(name).moduleIds);
}

test("the entry and its static imports hold none of the highlighter, the diagram renderer and the math typesetter", () => {
  const entry = harness.chunks.find((chunk) => chunk.isEntry);
  const heavy = (ids) => [...new Set(ids.filter((id) => HEAVY.test(id)).map((id) => HEAVY.exec(id)[1]))].sort();
  assert.deepEqual(heavy(modulesFrom(harness.chunks, entry, (chunk) => chunk.imports)), []);
  // ...while the page can still reach all three, on demand
  const reachable = modulesFrom(harness.chunks, entry, (chunk) => [...chunk.imports, ...chunk.dynamicImports]);
  assert.deepEqual(heavy(reachable), ["@shikijs", "katex", "mermaid", "shiki"]);
});

describe("links in rendered markdown", () => {
  async function harnessPage(source) {
    const profile = await launchProfile();
    const page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await useStandins(page, standins);
    await page.addInitScript(() => {
      window.__opened = [];
      const refuse = async () => {};
      window.__VASK_SHELL__ = {
        async invoke(command, args) {
          if (command === "desktop_open_url") return void window.__opened.push(args.url);
          if (command === "desktop_daemon_local_token") return "";
          throw `command ${command} not found`;
        },
        listen: async () => refuse,
        emit: refuse,
        emitTo: refuse,
        window: { label: "main" },
      };
    });
    const query = new URLSearchParams({ source, workspace: "/w/proj" });
    await page.goto(`${harness.url}/index.html?${query}`);
    await page.waitForFunction(() => !!window.__markdownHarness);
    return { profile, page };
  }

  const sysappCalls = () => standins.control("daemon", "GET", "sysapp");
  const toastTexts = (page) => page.evaluate(() => window.__markdownHarness.toasts().map((t) => t.text));

  test("a path link reaches the daemon's open route with its line, and the page stays put", async () => {
    await standins.control("daemon", "DELETE", "sysapp");
    const { profile, page } = await harnessPage("Edit src/main.go:12 and /usr/local/bin/tool.sh:42.");
    try {
      const before = page.url();
      await page.click("a.tond-path >> nth=0");
      await page.click("a.tond-path >> nth=1");
      await page.waitForFunction(() => window.__markdownHarness.toasts().length === 2);
      const calls = async () => (await sysappCalls()).map(({ path, body }) => ({ path, body }));
      await eventually(async () => (await calls()).length === 2);
      assert.deepEqual(await calls(), [
        { path: "/sysapp/open", body: { path: "/w/proj/src/main.go", line: 12 } },
        { path: "/sysapp/open", body: { path: "/usr/local/bin/tool.sh", line: 42 } },
      ]);
      assert.deepEqual(await toastTexts(page), ["正在打开文件（第 12 行）…", "正在打开文件（第 42 行）…"]);
      assert.deepEqual(await page.evaluate(() => window.__opened), []);
      assert.equal(page.url(), before);
    } finally {
      await profile.close();
    }
  });

  test("with the daemon failing, the desktop opener opens the file and the user is told", async () => {
    await standins.control("daemon", "PUT", "faults", [
      { path: "/sysapp/open", status: 500, body: { ok: false, error: "no editor" } },
    ]);
    const { profile, page } = await harnessPage("see `/srv/app/main.go:7`");
    try {
      await page.click("a.tond-path");
      await page.waitForFunction(() => window.__opened.length === 1);
      assert.deepEqual(await page.evaluate(() => window.__opened), ["/srv/app/main.go"]);
      await page.getByText("应用打开失败，已改用系统默认方式打开").waitFor();
    } finally {
      await standins.control("daemon", "DELETE", "faults");
      await profile.close();
    }
  });

  test("math arrives typeset, with the typesetter's own fonts", async () => {
    const { profile, page } = await harnessPage("Area $\\pi r^2$ here.");
    try {
      await page.locator(".tond-math .katex").waitFor();
      const font = await page.evaluate(() => getComputedStyle(document.querySelector(".tond-math .katex")).fontFamily);
      assert.match(font, /KaTeX_Main/);
    } finally {
      await profile.close();
    }
  });
});
