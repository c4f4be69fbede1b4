// The friends workspace on two stand-in desktops of one friend world, each in its own browser
// profile: A's invite link, copied from the add dialog, is added by B, and the request reaches A
// without a refresh; A accepts in their conversation and writes, B sees the unread badge and the
// message, and A sees it delivered. B sends a picture, which A previews and saves byte for byte.
// A asks for a friend by phone through the slider check.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import { describe, test } from "node:test";
import { drawChallenge } from "../../../../tools/standin/dist/roles/friendHuman.js";
import { launchProfile, profilesForTests, standinsForTests, startTwoDesktops } from "./support.mjs";

const A = "1000042";
const B = "1000777";

const profiles = profilesForTests();
const standins = standinsForTests({ start: () => startTwoDesktops(A, B) });
let a;
let b;

/** A profile whose interface talks to one desktop, with the AI Friends pane open. */
async function desktop(daemonUrl) {
  const profile = await launchProfile();
  profiles.push(profile);
  await profile.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: standins.webUrl });
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await page.addInitScript(
    ({ daemonUrl, engineUrl }) => {
      window.__VASK_DESKTOP__ = { daemonUrl, engineUrl, environment: "dev" };
      if (location.protocol === "http:") localStorage.setItem("vask:startup-splash-seen", "1");
    },
    { daemonUrl, engineUrl: standins.engineUrl },
  );
  await page.goto(`${standins.webUrl}/agent`);
  await page.waitForSelector(".vask-agent-frame");
  await page.evaluate(() => window.dispatchEvent(new CustomEvent("vask:open-messages", { detail: {} })));
  await page.locator(".vask-builtin-pane .friends-sidebar").waitFor();
  return page;
}

describe("friends workspace on two desktops", () => {
  test("an invite link makes two accounts friends who can write to each other", async () => {
    a = await desktop(standins.daemonUrl);
    b = await desktop(standins.peerDaemonUrl);

    await a.click('.friends-search-row button[aria-label="添加好友"]');
    await a.click('[role="dialog"] button:has-text("复制我的邀请链接")');
    await a.locator('[role="dialog"] .friends-dialog-notice', { hasText: "已复制邀请链接" }).waitFor();
    const link = await a.evaluate(() => navigator.clipboard.readText());
    assert.match(link, /^vaskapp:\/\/invite\/[A-Za-z0-9_-]{43}$/);
    await a.keyboard.press("Escape");

    await b.click('.friends-search-row button[aria-label="添加好友"]');
    await b.fill('[role="dialog"] input[aria-label="手机号或朋友的邀请链接"]', link);
    await b.click('[role="dialog"] button:has-text("发送好友申请")');
    await b.locator('[role="dialog"] .friends-dialog-notice', { hasText: "好友申请已发送" }).waitFor();
    await b.keyboard.press("Escape");

    // The request reaches A's open workspace by itself; A opens the conversation with B (as a
    // notification or a user card would) and answers there.
    await a.evaluate(
      (peerId) => window.dispatchEvent(new CustomEvent("vask:open-messages", { detail: { peerId } })),
      B,
    );
    await a.locator(".friends-request", { hasText: "对方申请添加你为好友" }).waitFor();
    await a.click('.friends-request button:has-text("接受")');
    await a.locator(".friends-request").waitFor({ state: "detached" });

    const box = a.locator(".friends-composer-input");
    await box.fill("你好，我们已经是好友了");
    await box.press("Enter");
    const sent = a.locator('.friends-message[data-direction="out"]', { hasText: "你好，我们已经是好友了" });
    await sent.locator(".friends-message-status", { hasText: "已送达" }).waitFor();

    const row = b.locator(".friends-conversation-row", { hasText: "你好，我们已经是好友了" });
    await row.locator(".friends-unread", { hasText: "1" }).waitFor();
    await row.click();
    await b
      .locator('.friends-message[data-direction="in"] .friends-message-text', { hasText: "你好，我们已经是好友了" })
      .waitFor();
  });

  test("a picture B sends is previewed by A and saved as the same bytes", async () => {
    const picture = drawChallenge(200);
    const chooser = b.waitForEvent("filechooser");
    await b.click('.friends-composer button:has-text("图片与视频")');
    await (await chooser).setFiles({ name: "海边.png", mimeType: "image/png", buffer: picture });
    await b.locator('.friends-composer li[data-state="ready"]', { hasText: "海边.png" }).waitFor();
    await b.locator(".friends-composer-input").press("Enter");

    const card = a
      .locator('.friends-message[data-direction="in"] .friend-attachment')
      .filter({ has: a.locator(".friend-attachment-name", { hasText: "海边.png" }) });
    await card.waitFor();
    // A received file waits on the sender's side until fetched.
    await card.locator('button:has-text("下载")').click();
    await card.locator('button:has-text("预览")').click();
    const shown = a.locator('.friend-preview[role="dialog"] img');
    await a.waitForFunction((img) => img.complete && img.naturalWidth === 320, await shown.elementHandle());
    await a.keyboard.press("Escape");
    await shown.waitFor({ state: "detached" });

    const saving = a.waitForEvent("download");
    await card.locator('button:has-text("另存为")').click();
    const saved = await saving;
    assert.equal(saved.suggestedFilename(), "海边.png");
    const sha = (bytes) => createHash("sha256").update(bytes).digest("hex");
    assert.equal(sha(await readFile(await saved.path())), sha(picture));
  });

  test("a friend asked for by phone passes the slider check first", async () => {
    // A third account, not yet A's friend: the stand-in gives every account a number from its id.
    const phone = "13900020003";
    // The pane is narrow: the open conversation covers the lists until its back button is pressed.
    await a.click(".friends-conversation-header .friends-back");
    await a.click('.friends-search-row button[aria-label="添加好友"]');
    const dialog = a.locator('[role="dialog"]', { hasText: "发送好友申请" });
    await dialog.locator('input[aria-label="手机号或朋友的邀请链接"]').fill(phone);
    await dialog.locator('button:has-text("发送好友申请")').click();
    const check = a.getByRole("dialog", { name: "拖动滑块，将方块移到图中缺口" });
    await check.locator("img").waitFor();
    const { x } = await fetch(`${standins.daemonUrl}/__standin/friends/human`).then((r) => r.json());
    await check.getByRole("slider").fill(String(x));
    await check.getByRole("button", { name: "确认位置" }).click();
    await dialog
      .locator(".friends-dialog-notice", { hasText: "如该账号可接收邀请，好友申请已发送，等待对方接受。" })
      .waitFor();
    const outgoing = await fetch(`${standins.daemonUrl}/frends/command`, {
      method: "POST",
      headers: { "content-type": "application/json", "x-vask-friend-owner": A },
      body: JSON.stringify({ operation: "requests.list", params: { direction: "outgoing", limit: 100 } }),
    }).then((r) => r.json());
    assert.ok(
      outgoing.data.items.some((r) => r.recipientId === "20003" && r.status === "pending"),
      "the request reached the account of that number",
    );
  });
});
