// Acting on a session in Chromium against the stand-in engine: a prompt the engine refuses while
// busy is held and survives a reload, the stop button stops a running turn, a two-round loop sends
// its prompt twice, the permission and question cards answer the waiting turn, and the export
// downloads the session under its title.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { describe, test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({ signedIn: true });

const engine = (method, route, body) => standins.control("engine", method, route, body);
const newSession = async (id) => {
  await engine("POST", "engine-sessions", { do: "create", id, title: id });
  return id;
};
const engineGet = (path) => fetch(`${standins.engineUrl}${path}`).then((r) => r.json());
const userTexts = async (id) =>
  (await engineGet(`/agent/sessions/${id}/messages?limit=30`)).messages
    .filter((m) => m.role === "user")
    .map((m) => m.parts.map((p) => p.text ?? "").join(""));

async function openSession(profile, sessionId) {
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await useStandins(page, standins);
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  await page.goto(`${standins.webUrl}/agent/session/${sessionId}`);
  await page.waitForSelector(`.vask-session-page[data-session-id="${sessionId}"]`);
  await page.waitForSelector(".vask-composer-input textarea");
  return page;
}

async function type(page, text) {
  await page.fill(".vask-composer-input textarea", text);
  await page.press(".vask-composer-input textarea", "Enter");
}

describe("session actions", () => {
  test("a prompt the engine refuses as busy is held, and still held after a reload", async () => {
    const id = await newSession("ses_held");
    const profile = await launchProfile();
    try {
      const page = await openSession(profile, id);
      await engine("PUT", "faults", [
        {
          path: `/agent/sessions/${id}/prompt`,
          status: 409,
          body: { code: "session_busy", message: "busy" },
          times: 1,
        },
      ]);
      await type(page, "wait for me");
      await page.waitForSelector(".vask-user-held >> text=wait for me");
      await page.reload();
      await page.waitForSelector(".vask-user-held >> text=wait for me");
      assert.deepEqual(await userTexts(id), []);
    } finally {
      await engine("DELETE", "faults");
      await profile.close();
    }
  });

  test("the stop button stops a turn that waits for a permission", async () => {
    const id = await newSession("ses_stop");
    const profile = await launchProfile();
    try {
      const page = await openSession(profile, id);
      await type(page, "permission please");
      await page.click(".vask-composer-stop");
      assert.ok(await eventually(async () => (await engineGet(`/agent/sessions/${id}`)).status === "idle"));
      await page.waitForSelector(".vask-composer-stop", { state: "detached" });
    } finally {
      await profile.close();
    }
  });

  test("a two-round loop sends its prompt twice and ends", async () => {
    const id = await newSession("ses_loop");
    const profile = await launchProfile();
    try {
      const page = await openSession(profile, id);
      await type(page, "/loop 2 say hello");
      await page.waitForSelector("text=循环完成，共 2 轮");
      assert.ok(await eventually(async () => (await engineGet(`/agent/sessions/${id}`)).status === "idle"));
      assert.deepEqual(await userTexts(id), ["say hello", "say hello"]);
    } finally {
      await profile.close();
    }
  });

  test("the permission card's decision and a question card's choice reach the waiting turn", async () => {
    const id = await newSession("ses_cards");
    const profile = await launchProfile();
    try {
      const page = await openSession(profile, id);
      await type(page, "permission please");
      await page.click(".vask-permission >> text=允许一次");
      await page.waitForSelector("text=测试命令的审批结果：allow。");
      // an allowed request leaves the transcript; only a denied one stays as a record
      await page.waitForSelector(".vask-permission", { state: "detached" });

      await type(page, "提问");
      await page.click(".vask-question >> button >> text=Rust");
      await page.waitForSelector("text=好的，就用");
      await page.waitForSelector(".vask-question >> text=已回答: Rust");
    } finally {
      await profile.close();
    }
  });

  test("a multi-choice card sends its changes one at a time, answering the engine's follow-ups itself", async () => {
    const id = await newSession("ses_choices");
    const profile = await launchProfile();
    try {
      const page = await openSession(profile, id);
      await type(page, "多选");
      const card = page.locator(".vask-question").first();
      await card.locator("label", { hasText: "src" }).locator("input").uncheck();
      await card.locator("label", { hasText: "docs" }).locator("input").check();
      await card.locator("button", { hasText: "确认" }).click();
      await page.waitForSelector("text=好的，检查：docs。");
      await card.locator("text=已回答: docs").waitFor();
    } finally {
      await profile.close();
    }
  });

  test("the export downloads the session's page under its title made safe", async () => {
    await engine("POST", "engine-sessions", { do: "create", id: "ses_export", title: "a/b:c" });
    const profile = await launchProfile();
    try {
      const page = await openSession(profile, "ses_export");
      await page.click(".vask-more-button");
      const [download] = await Promise.all([page.waitForEvent("download"), page.click(".vask-export")]);
      assert.equal(download.suggestedFilename(), "a_b_c.html");
      assert.match(await readFile(await download.path(), "utf8"), /<html/i);
      await page.waitForSelector("text=已导出");
    } finally {
      await profile.close();
    }
  });
});
