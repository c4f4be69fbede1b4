// The friends workspace in the built interface, in Chromium against the stand-ins: the AI Friends
// pane opens on the seeded friend from the frame's messages event, a message written there reaches
// the conversation, and a device is shared through the daemon's verification page, whose link the
// browser cannot hand to a system opener and so is opened here as the user would; a task to the
// friend's shared device comes back as receipts through their phases; the reader's place in a long
// conversation survives a reload.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const FRIEND = "20001";

let profile;
let page;
after(async () => {
  await profile?.close();
});
const standins = standinsForTests({
  signedIn: true,
  setUp: async (standins) => {
    profile = await launchProfile();
    page = profile.context.pages()[0] ?? (await profile.context.newPage());
    await useStandins(page, standins);
    await page.addInitScript(() => {
      if (location.protocol === "http:") localStorage.setItem("vask:startup-splash-seen", "1");
    });
    await page.goto(`${standins.webUrl}/agent`);
    await page.waitForSelector(".vask-agent-frame");
  },
});

describe("friends workspace", () => {
  test("the messages event opens the AI Friends pane on the friend's conversation", async () => {
    await page.evaluate(
      (peerId) => window.dispatchEvent(new CustomEvent("vask:open-messages", { detail: { peerId } })),
      FRIEND,
    );
    const pane = page.locator('.vask-builtin-pane[data-builtin-id="friends"]');
    await pane.waitFor();
    await pane.locator(".friends-conversation-title", { hasText: "林知夏" }).waitFor();
    await pane.locator(".friends-message-text", { hasText: "周末一起试试新的工作流？" }).waitFor();
  });

  test("Enter sends the draft, which shows in the conversation and leaves the box empty", async () => {
    const box = page.locator(".friends-composer-input");
    await box.fill("明天上午十点可以吗？");
    await box.press("Shift+Enter");
    assert.equal(await box.inputValue(), "明天上午十点可以吗？\n", "Shift+Enter is a new line");
    await box.press("Enter");
    await page
      .locator('.friends-message[data-direction="out"] .friends-message-text', { hasText: "明天上午十点可以吗？" })
      .first()
      .waitFor();
    // The draft is cleared once the send is taken, which may come after the message shows.
    await page.waitForFunction(() => document.querySelector(".friends-composer-input")?.value === "");
  });

  test("a device is shared with the friend once the verification page is confirmed", async () => {
    await page.click('.friends-conversation-header button:has-text("共享")');
    const dialog = page.locator('[role="dialog"].friends-share-dialog');
    await dialog.waitFor();
    assert.equal(await page.locator(".friends-own").count(), 1, "the own pane is open beneath the dialog");
    await dialog.locator('.friends-share-row:has-text("林知夏") button:has-text("共享")').click();
    // No shell: the page says the browser did not open and offers the link instead.
    await dialog.locator(".friends-dialog-notice", { hasText: "浏览器未打开" }).waitFor();
    const link = await dialog.locator('input[aria-label="验证链接"]').inputValue();
    assert.match(link, /^http:\/\/localhost:\d+\/#[A-Za-z0-9_-]{43}$/);

    const verify = await profile.context.newPage();
    await verify.goto(link);
    await verify.click("#confirm");
    await verify.locator("#hint", { hasText: "已确认" }).waitFor();
    await verify.close();

    await dialog.locator(".friends-dialog-notice", { hasText: "设备已共享" }).waitFor();
    await dialog.locator('.friends-share-row:has-text("林知夏") .friends-share-expiry', { hasText: "永久" }).waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    await page.locator(".friends-device .friends-row-preview", { hasText: "已共享给 林知夏" }).waitFor();
  });

  test("a task to the friend's device is answered by receipts through their phases", async () => {
    // The pane is narrow: the own pane covers the lists until its back button is pressed.
    await page.click(".friends-own .friends-back");
    await page.click('.friends-tab:has-text("联系人")');
    const friend = page.locator(".friends-friend", { hasText: "林知夏" });
    await friend.locator(".friends-expand").click();
    await friend.locator(".friends-row--device", { hasText: "林知夏的工作室" }).click();
    const header = page.locator(".friends-conversation-header");
    await header.locator(".friends-conversation-title", { hasText: "林知夏.林知夏的工作室" }).waitFor();
    await header.locator(".friends-ai-badge").waitFor();
    await page.locator(".friends-execution").waitFor();
    const box = page.locator(".friends-composer-input");
    await box.fill("整理一下本周的周报");
    await box.press("Enter");
    const receipt = page.locator(".friends-message", { hasText: "已完成：整理一下本周的周报" });
    await receipt.locator(".friends-receipt", { hasText: "已答复 · 工作室" }).waitFor();
    for (const phase of ["等待接待", "正在判断", "正在答复"])
      await page
        .locator(".friends-receipt", { hasText: `${phase} · 工作室` })
        .last()
        .waitFor();
  });

  test("the reader's place in a conversation survives a reload", async () => {
    for (let i = 1; i <= 60; i++)
      await standins.control("daemon", "POST", "friends/peer-message", { from: FRIEND, text: `第 ${i} 条` });
    const history = page.locator(".friends-history");
    await page.evaluate(
      (peerId) => window.dispatchEvent(new CustomEvent("vask:open-messages", { detail: { peerId } })),
      FRIEND,
    );
    await history.locator(".friends-message-text", { hasText: /^第 60 条$/ }).waitFor();
    // The opened conversation settles at its newest message before the reader scrolls up.
    await page.waitForFunction(() => {
      const el = document.querySelector(".friends-history");
      return el && el.scrollHeight - el.scrollTop - el.clientHeight < 2;
    });
    // Bring one message to the top of the history, a little below the edge.
    const anchor = history
      .locator("[data-friend-message]")
      .filter({ has: page.locator(".friends-message-text", { hasText: /^第 45 条$/ }) });
    const key = await anchor.getAttribute("data-friend-message");
    assert.ok(key);
    await history.evaluate((el, k) => {
      const target = el.querySelector(`[data-friend-message="${k}"]`);
      el.scrollTop += target.getBoundingClientRect().top - el.getBoundingClientRect().top - 10;
    }, key);
    // The tracker names the first message still showing at the top, with its distance from the edge.
    const saved = await (
      await page.waitForFunction((peer) => {
        const name = Object.keys(localStorage).find((n) => n.startsWith("vask.friends.reading.v1:"));
        const entry = name && JSON.parse(localStorage.getItem(name)).entries.find((e) => e.conversation === peer);
        return entry && !entry.atBottom ? entry : null;
      }, `person:${FRIEND}`)
    ).jsonValue();

    await page.reload();
    await page.waitForSelector(".vask-agent-frame");
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("vask:open-messages", { detail: {} })));
    await page.waitForFunction(({ key, offset }) => {
      const el = document.querySelector(".friends-history");
      const target = el?.querySelector(`[data-friend-message="${key}"]`);
      if (!target) return false;
      return Math.abs(target.getBoundingClientRect().top - el.getBoundingClientRect().top - offset) <= 2;
    }, saved);
  });
});
