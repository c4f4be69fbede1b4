// The sessions sidebar in Chromium with the page's real stores against the stand-in engine: its
// fresh sessions grouped by workspace, search, and the row menu's pin, rename and delete, each
// checked against what the engine then holds.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { harnessWithStandins, launchProfile, useStandins } from "./support.mjs";

let profile;
let page;
after(async () => {
  await profile?.close();
});
const { harness, standins } = harnessWithStandins("sidebar-harness", {
  env: (h) => ({ VASK_DAEMON_ALLOWED_ORIGINS: h.url, VASK_ENGINE_CORS_ORIGINS: h.url }),
  setUp: async (standins) => {
    profile = await launchProfile();
    page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await useStandins(page, standins);
    await page.goto(`${harness.url}/index.html`);
    await page.waitForFunction(() => !!window.__sidebarHarness);
  },
});

const engine = (route, init) => fetch(`${standins.engineUrl}${route}`, init);

/** The list as drawn: "[name]" (with " folded"), a session's title, or the more-row's text. */
function drawnRows() {
  return page.$$eval(".vask-session-list > *", (rows) =>
    rows.flatMap((row) => {
      if (row.matches(".vask-workspace-row"))
        return [
          `[${row.querySelector(".vask-workspace-name").textContent}${row.dataset.folded === "true" ? " folded" : ""}]`,
        ];
      if (row.matches(".vask-session-row")) return [row.querySelector(".vask-session-title").textContent];
      if (row.matches(".vask-group-more, .vask-session-empty")) return [row.textContent];
      return [];
    }),
  );
}

const rowOf = (title) => page.locator(".vask-session-row", { hasText: title });

async function menuOf(title, item) {
  await rowOf(title).click({ button: "right" });
  await page.locator(".vask-sidebar-menu").getByRole("menuitem", { name: item }).click();
}

test("lists every workspace's sessions grouped, folds the idle one and hides the long-idle one", async () => {
  await page.locator(".vask-workspace-row").first().waitFor();
  const rows = await drawnRows();
  assert.ok(rows.includes("[demo]") && rows.includes("[notes]"), rows.join(" | "));
  assert.ok(rows.includes("[prototype folded]"), rows.join(" | "));
  assert.ok(!rows.includes("原型演示脚本"), "a folded group shows no sessions");
  assert.ok(!rows.some((r) => r.startsWith("[archive")) && !rows.includes("Archive cleanup"), rows.join(" | "));
  const notes = rows.indexOf("[notes]");
  assert.deepEqual(rows.slice(notes, notes + 3), ["[notes]", "整理周会纪要", "Collect reading links"]);

  // A session made now lands in its group without moving the groups.
  const before = rows.filter((r) => r.startsWith("["));
  const made = await engine("/agent/sessions", {
    method: "POST",
    headers: {
      "content-type": "application/json",
      "x-tond-workspace": encodeURIComponent("/home/user/projects/notes"),
    },
    body: JSON.stringify({ title: "刚建的会话" }),
  }).then((r) => r.json());
  await rowOf("刚建的会话").waitFor();
  const after = await drawnRows();
  assert.deepEqual(
    after.filter((r) => r.startsWith("[")),
    before,
  );
  assert.equal(after[after.indexOf("[notes]") + 1], "刚建的会话");

  // Clicking opens it and marks it read.
  await rowOf("刚建的会话").click();
  assert.deepEqual(await page.evaluate(() => window.__sidebarHarness.opened), [made.id]);
  const read = await page.evaluate(() => JSON.parse(localStorage.getItem("vask_session_read") ?? "{}"));
  assert.ok(Number.isFinite(read[made.id]));
});

test("searching lists matching sessions flat; clearing brings the groups back", async () => {
  const search = page.getByRole("searchbox");
  await search.fill("纪要");
  // The engine's answer replaces the list (until it comes, the rows already known stay, flat).
  const asked = page.waitForResponse((r) => new URL(r.url()).searchParams.get("query") === "纪要");
  await (await asked).finished();
  await page.waitForFunction(() => document.querySelectorAll(".vask-session-list > *").length === 1);
  assert.deepEqual(await drawnRows(), ["整理周会纪要"]);
  await search.fill("");
  await page.locator(".vask-workspace-row").first().waitFor();
  assert.ok((await drawnRows()).includes("[notes]"));
});

test("pin, rename and delete from the row menu reach the list and the engine", async () => {
  await menuOf("Collect reading links", "置顶会话");
  await page.waitForFunction(() => {
    const rows = [...document.querySelectorAll(".vask-session-list > *")];
    const at = rows.findIndex((r) => r.textContent.startsWith("notes"));
    return rows[at + 1]?.textContent.includes("Collect reading links");
  });
  assert.equal(await rowOf("Collect reading links").getAttribute("data-pinned"), "true");
  const pins = await page.evaluate(() => JSON.parse(localStorage.getItem("vask_session_pins")));
  assert.deepEqual(pins, ["ses_notes_links"]);

  await menuOf("Collect reading links", "重命名");
  const input = page.locator(".vask-dialog-input");
  await input.fill("Reading list");
  await page.getByRole("button", { name: "保存" }).click();
  await rowOf("Reading list").waitFor();
  const renamed = await engine("/agent/sessions/ses_notes_links").then((r) => r.json());
  assert.equal(renamed.title, "Reading list");

  await menuOf("Reading list", "删除会话");
  const dialog = page.getByRole("dialog");
  assert.match(await dialog.innerText(), /确定删除「Reading list」吗/);
  await dialog.getByRole("button", { name: "删除" }).click();
  await rowOf("Reading list").waitFor({ state: "detached" });
  assert.equal((await engine("/agent/sessions/ses_notes_links")).status, 404);
  // A reload of the list does not bring it back.
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("vask:focus-session-search")));
  await page.waitForFunction(() => document.activeElement?.matches(".vask-sidebar-search"));
  assert.ok(!(await drawnRows()).includes("Reading list"));
});

test("the invitations bell answers an invitation; the account popover opens an assistant app", async () => {
  const bell = page.locator(".vask-memory-bell-button");
  await bell.waitFor();
  assert.equal(await bell.locator(".vask-badge").innerText(), "1");
  await bell.click();
  const invite = page.locator(".vask-memory-invite");
  assert.match(await invite.innerText(), /林夏\s*邀请你以「读写」权限加入记忆库「团队周会笔记」/);
  await invite.getByRole("button", { name: "接受" }).click();
  await bell.waitFor({ state: "detached" });
  const pending = await engine("/agent/memory/grants/pending").then((r) => r.json());
  assert.deepEqual(pending.pending, []);

  await page.locator(".vask-account-row").click();
  await page.getByRole("menuitem", { name: "助手" }).click();
  const apps = page.locator(".vask-assistant-app");
  await apps.first().waitFor();
  assert.deepEqual(await apps.evaluateAll((rows) => rows.map((row) => row.dataset.appId)), [
    "weather-glance",
    "pomodoro-clock",
  ]);
  // Installed: it is brought to the front.
  await apps.filter({ hasText: "天气速览" }).click();
  const foreground = await eventually(async () =>
    (await standins.control("daemon", "GET", "requests")).some(
      (r) => r.method === "POST" && r.path === "/ext/weather-glance/foreground",
    ),
  );
  assert.ok(foreground, "the daemon was not asked to bring the app to the front");
});
