// Acting on a session in Chromium against the stand-in engine: a prompt the engine refuses while
// busy is held and survives a reload, the stop button stops a running turn, and a two-round loop
// sends its prompt twice.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, signInAtDaemon, startStandins, useStandins } from "./support.mjs";

let standins;
before(async () => {
  standins = await startStandins();
  await signInAtDaemon(standins);
});
after(async () => {
  await standins?.stop();
});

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
});
