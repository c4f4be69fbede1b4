// The friends workspace on two stand-in desktops of one friend world, each in its own browser
// profile: A's invite link, copied from the add dialog, is added by B and accepted by A in their
// conversation; A writes,
// B sees the unread badge and the message, and A sees it delivered.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { launchProfile, startTwoDesktops } from "./support.mjs";

const A = "1000042";
const B = "1000777";

let standins;
const profiles = [];

before(async () => {
  standins = await startTwoDesktops(A, B);
});
after(async () => {
  for (const profile of profiles) await profile.close();
  await standins?.stop();
});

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
    const a = await desktop(standins.daemonUrl);
    const b = await desktop(standins.peerDaemonUrl);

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

    // A refreshes, opens the conversation with B (as a notification or a user card would) and
    // answers there.
    await a.click('.friends-sidebar-top button[aria-label="刷新"]');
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
});
