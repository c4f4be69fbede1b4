// The home in Chromium against the stand-ins: a model picked there becomes the workspace's default
// at the daemon, and a goal typed there goes through the pending page into a session that streams.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { isDeepStrictEqual } from "node:util";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({ signedIn: true });

async function openHome() {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await page.setViewportSize({ width: 1280, height: 800 });
  await useStandins(page, standins);
  await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  await page.goto(`${standins.webUrl}/agent`);
  await page.waitForSelector('.vask-agent-home[data-route="home"]');
  return { profile, page };
}

describe("the home", () => {
  test("pick a model and send: the pending page gives way to the session, which streams the answer", async () => {
    const { profile, page } = await openHome();
    try {
      const home = page.locator(".vask-agent-home");
      // At this width the workspace chip has room, showing the last two segments of the folder.
      await home.locator(".vask-workspace-chip", { hasText: "projects/demo" }).waitFor();
      await home.locator('.vask-vcs-chip[data-vcs="git"]', { hasText: "demo main" }).waitFor();
      await home.locator(".vask-model-chip").click();
      await page.locator(".vask-model-search").fill("Deepwell R1");
      await page.keyboard.press("Enter");
      await home.locator(".vask-model-chip-label", { hasText: "Deepwell R1" }).waitFor();
      // The chip shows the choice at once; the save to the daemon follows it.
      const chosen = { providerId: "deepwell", modelId: "deepwell-r1" };
      const savedModel = async () =>
        Object.values((await standins.control("daemon", "POST", "model-selection", { reset: false })).defaults)[0]
          ?.model;
      await eventually(async () => isDeepStrictEqual(await savedModel(), chosen));
      assert.deepEqual(await savedModel(), chosen);

      await home.locator(".vask-composer textarea").fill("看一下上传为什么失败");
      await home.locator(".vask-composer-send").click();
      const sessionPage = page.locator('.vask-session-page[data-session-id^="ses_"]');
      await sessionPage.waitFor();
      assert.equal(await page.locator('[data-route="pending"]').count(), 0);
      // The first prompt is shown once, then the engine's answer streams in.
      await sessionPage.locator(".vask-transcript", { hasText: "收到：「看一下上传为什么失败」" }).waitFor();
      assert.equal(await sessionPage.locator(".vask-user-text", { hasText: "看一下上传为什么失败" }).count(), 1);
      const id = await sessionPage.getAttribute("data-session-id");
      const session = await fetch(`${standins.engineUrl}/agent/sessions/${id}`).then((r) => r.json());
      assert.deepEqual(session.model, { providerId: "deepwell", modelId: "deepwell-r1" });
    } finally {
      await profile.close();
    }
  });

  test("a start that fails comes back into the composer with a toast, and sending it again reuses its request id", async () => {
    await standins.control("engine", "PUT", "faults", [
      { method: "POST", path: "/agent/sessions/*", status: 500, body: { code: "internal", message: "boom" }, times: 1 },
    ]);
    await standins.control("engine", "DELETE", "requests");
    const { profile, page } = await openHome();
    try {
      const home = page.locator(".vask-agent-home");
      const input = home.locator(".vask-composer textarea");
      await input.fill("再试一次的目标");
      await home.locator(".vask-composer-send").click();
      await page.getByText("会话创建失败：boom").waitFor();
      await page.waitForFunction(() => document.querySelector(".vask-agent-home textarea")?.value === "再试一次的目标");

      await home.locator(".vask-composer-send").click();
      await page.locator('.vask-session-page[data-session-id^="ses_"]').waitFor();
      const requests = await standins.control("engine", "GET", "requests");
      const prompts = requests.filter((r) => r.method === "POST" && /\/prompt$/.test(r.path));
      const creates = requests.filter((r) => r.method === "POST" && r.path === "/agent/sessions");
      assert.equal(prompts.length, 2);
      assert.equal(creates.length, 1, "the retry keeps the session the first attempt made");
      assert.equal(prompts[1].body.clientRequestId, prompts[0].body.clientRequestId);
      assert.equal(prompts[1].path, prompts[0].path);
    } finally {
      await standins.control("engine", "DELETE", "faults");
      await profile.close();
    }
  });

  test("the composer's menu binds the workspace to a shared memory bank", async () => {
    const { profile, page } = await openHome();
    try {
      await page.locator(".vask-agent-home .vask-composer-toolkit-button").click();
      await page.locator('[data-item="memory"]').click();
      await page.locator('.vask-memory-binding [data-bank="u20002:recipes"]').click();
      await page.getByText("已绑定记忆库「recipes」").waitFor();
      const binding = await fetch(`${standins.engineUrl}/agent/memory/binding`).then((r) => r.json());
      assert.equal(binding.bank, "u20002:recipes");
    } finally {
      await profile.close();
    }
  });
});
