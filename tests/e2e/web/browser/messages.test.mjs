// The messages page of the built interface in Chromium, two browser profiles on two stand-in
// desktops of one friend world: a friend's card thread and device texts by route, a card link to an
// app that is not installed, and two accounts granting each other's devices by their cards through
// the daemon's verification page, then exchanging a device text.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { launchProfile, profilesForTests, standinsForTests, startTwoDesktops } from "./support.mjs";

const A = "1000042";
const B = "1000777";
const FRIEND = "20001";

const profiles = profilesForTests();
const standins = standinsForTests({ start: () => startTwoDesktops(A, B) });

/** A profile whose pages talk to one desktop's daemon, signed in there; opened pane requests are kept. */
async function desktop(daemonUrl) {
  const profile = await launchProfile();
  profiles.push(profile);
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await page.addInitScript(
    ({ daemonUrl, engineUrl, accountUrl }) => {
      window.__VASK_DESKTOP__ = { daemonUrl, engineUrl, accountBaseUrl: accountUrl, environment: "dev" };
      localStorage.setItem("vask:startup-splash-seen", "1");
      window.__opened = [];
      window.addEventListener("vask:open-messages", (e) => window.__opened.push(e.detail));
    },
    { daemonUrl, engineUrl: standins.engineUrl, accountUrl: standins.accountUrl },
  );
  return { profile, page, daemonUrl };
}

const friendCall = async (daemonUrl, user, route, body) => {
  const res = await fetch(`${daemonUrl}${route}`, {
    method: body === undefined ? "GET" : "POST",
    headers: { "content-type": "application/json", "x-vask-friend-owner": user },
    ...(body === undefined ? {} : { body: JSON.stringify(body) }),
  });
  return (await res.json()).data;
};

describe("messages page", () => {
  test("a friend's route opens the pane and the card thread; legacy=1 shows the device texts without it", async () => {
    const { page } = await desktop(standins.daemonUrl);
    await page.goto(`${standins.webUrl}/agent/messages/${FRIEND}`);
    await page.locator(".msg-card").nth(6).waitFor();
    assert.deepEqual(await page.evaluate(() => window.__opened), [{ peerId: FRIEND }]);
    assert.equal(await page.locator(".msg-card--expired button").isDisabled(), true);
    // The pane the page asked for opens beside it and the page stays; the same pane asked for from
    // elsewhere (the sidebar's messages button) leaves the page for the agent area.
    await page.locator('.vask-builtin-pane[data-builtin-id="friends"]').waitFor({ state: "attached" });
    assert.match(new URL(page.url()).pathname, /\/messages\//);
    assert.equal(await page.locator(".msg-thread").count(), 1);
    await page.evaluate(() => window.dispatchEvent(new CustomEvent("vask:open-messages", { detail: {} })));
    await page.locator(".msg-thread").waitFor({ state: "detached" });
    await page.waitForURL((url) => !url.pathname.includes("/messages"));

    await page.goto(`${standins.webUrl}/agent/messages/${FRIEND}?legacy=1`);
    await page.locator('[data-list="received"] li').first().waitFor();
    assert.deepEqual(await page.evaluate(() => window.__opened), []);
    assert.equal(await page.locator(".msg-thread").count(), 0);
  });

  test("an invitation card for an app that is not installed asks to install it on the app's page", async () => {
    const { page } = await desktop(standins.daemonUrl);
    const { access_token: token } = await fetch(`${standins.daemonUrl}/auth/cloud-provider-token`, {
      method: "POST",
    }).then((r) => r.json());
    const { items } = await fetch(`${standins.accountUrl}/api/v1/user/cards/with/${FRIEND}`, {
      headers: { authorization: `Bearer ${token}` },
    }).then((r) => r.json());
    const invite = items.find((c) => c.type === "app-invite" && c.payload.includes("team-whiteboard"));
    await page.goto(`${standins.webUrl}/agent/messages?card=${invite.id}`);
    await page.locator(".vask-toast", { hasText: "请先安装该应用" }).waitFor();
    await page.waitForURL((url) => url.pathname === "/agent/apps" && url.searchParams.get("app") === "team-whiteboard");
  });

  test("two accounts grant each other's devices by their cards on the verification page, then exchange text", async () => {
    const world = { a: await desktop(standins.daemonUrl), b: await desktop(standins.peerDaemonUrl) };
    // The two accounts become friends the way people do: B accepts A's invitation.
    const invite = await friendCall(standins.daemonUrl, A, "/frends/command", {
      operation: "invite.create",
      params: {},
    });
    await friendCall(standins.peerDaemonUrl, B, "/frends/command", {
      operation: "add",
      params: { invite: invite.token },
    });
    const [request] = (
      await friendCall(standins.daemonUrl, A, "/frends/command", {
        operation: "requests.list",
        params: { direction: "incoming" },
      })
    ).items.filter((r) => r.requesterId === B);
    await friendCall(standins.daemonUrl, A, "/frends/command", {
      operation: "requests.accept",
      params: { id: request.id },
    });

    const confirmOpenedPage = async (side) => {
      const opened = await side.profile.context.waitForEvent("page");
      await opened.getByRole("button", { name: "确认" }).click();
      await opened.getByText("已确认，可以关闭此页面。").waitFor();
      await opened.close();
    };
    const setUp = async (side) => {
      const { page } = side;
      await page.goto(`${standins.webUrl}/agent/messages`);
      await page.locator('[data-tab="ownDevices"]').click();
      await page.getByRole("button", { name: "登记本机" }).click();
      await page.locator(".msg-device").first().waitFor();
      await page.getByRole("button", { name: "手动共享本机" }).click();
      const confirmed = confirmOpenedPage(side);
      await page.getByRole("button", { name: "建立本机验证凭据" }).click();
      await confirmed;
      await page.getByText("本机用户验证已建立").waitFor();
    };
    await setUp(world.a);
    await setUp(world.b);
    const cardOf = async (daemonUrl, user) =>
      JSON.stringify((await friendCall(daemonUrl, user, "/frends/manual/current")).bundle);
    const cards = { a: await cardOf(standins.daemonUrl, A), b: await cardOf(standins.peerDaemonUrl, B) };

    const grant = async (side, friend, card) => {
      const { page } = side;
      await page.getByLabel("选择好友").selectOption(friend);
      await page.getByLabel("好友的设备身份卡片").fill(card);
      const confirmed = confirmOpenedPage(side);
      await page.getByRole("button", { name: "共享设备 · 仅文字" }).click();
      await confirmed;
      await page.getByText("确认完成，权限状态已刷新。").waitFor();
      await page.locator('.msg-grant [data-state="permissionActive"]').waitFor();
    };
    await grant(world.a, B, cards.b);
    await grant(world.b, A, cards.a);

    // A writes to B's device from the text tab; B receives it.
    const { page } = world.a;
    await page.locator('[data-tab="messages"]').click();
    await page.getByLabel("选择好友").selectOption(B);
    const deviceB = JSON.parse(cards.b).deviceId;
    await page.waitForFunction(
      (id) => document.querySelector('select[aria-label="选择对方共享的设备"]')?.value === id,
      deviceB,
    );
    await page.getByLabel("输入文字消息…").fill("你好，B 的电脑");
    await page.getByRole("button", { name: "发送文字" }).click();
    await page.locator('[data-list="sent"] li', { hasText: "你好，B 的电脑" }).waitFor();

    const other = world.b.page;
    await other.locator('[data-tab="messages"]').click();
    await other.getByRole("button", { name: "同步消息" }).click();
    await other.locator('[data-list="received"] li', { hasText: "你好，B 的电脑" }).waitFor();
  });
});
