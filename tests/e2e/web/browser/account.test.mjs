// The account screens of the built interface in Chromium against the stand-ins: the mobile QR
// followed to a signed-in phone and the direct-connect fix, a privacy switch written and a refused
// one coming back, the nickname and a 128 × 128 PNG avatar, and a recharge order paid and credited.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { launchProfile, standinsForTests } from "./support.mjs";

let token;
const standins = standinsForTests({
  env: { VASK_STANDIN_QR_STEP_MS: "1500", VASK_STANDIN_PAY_AFTER_MS: "1000" },
  signedIn: true,
  setUp: async ({ daemonUrl }) => {
    ({ access_token: token } = await fetch(`${daemonUrl}/auth/cloud-provider-token`, { method: "POST" }).then((r) =>
      r.json(),
    ));
  },
});

const account = (method, route, body) =>
  fetch(`${standins.accountUrl}${route}`, {
    method,
    headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  }).then((r) => r.json());
const accountControl = (method, route, body) =>
  fetch(`${standins.accountUrl}/__standin/${route}`, {
    method,
    body: body === undefined ? undefined : JSON.stringify(body),
  }).then((r) => r.json());

async function open(route) {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await page.addInitScript(
    ({ daemonUrl, engineUrl, accountUrl }) => {
      window.__VASK_DESKTOP__ = { daemonUrl, engineUrl, accountBaseUrl: accountUrl, environment: "dev" };
      localStorage.setItem("vask:startup-splash-seen", "1");
    },
    { daemonUrl: standins.daemonUrl, engineUrl: standins.engineUrl, accountUrl: standins.accountUrl },
  );
  await page.goto(`${standins.webUrl}/agent/${route}`);
  return { profile, page };
}

describe("account screens", () => {
  test("the mobile QR is scanned, then signs the phone in; the router fix without UPnP guides by hand", async () => {
    await standins.control("engine", "POST", "engine-direct-connect", { diag: "stale", fix: "no-upnp" });
    const { profile, page } = await open("settings/mobile");
    try {
      const qr = page.locator('.vask-qr-login[data-state="new"] img');
      await qr.waitFor();
      const src = await qr.getAttribute("src");
      assert.match(decodeURIComponent(src), /^data:image\/svg\+xml;charset=utf-8,<svg/);
      await page.locator('.vask-qr-login[data-state="scanned"]').waitFor();
      await page.locator('.vask-qr-login[data-state="done"]', { hasText: "手机端已登录" }).waitFor();
      const created = (await accountControl("GET", "requests")).filter((r) => r.path === "/api/v1/auth/qr/ticket");
      assert.equal(created.length, 1);

      // stun only, the last WebRTC connection a day and an hour ago: not ready, with the engine's advice
      await page.locator('.vask-direct-banner[data-ready="no"]').waitFor();
      await page.locator(".vask-direct-advice").waitFor();
      await page.locator(".vask-direct-advanced summary").click();
      await page.getByRole("button", { name: "自动设置路由器" }).click();
      await page.locator(".vask-direct-noupnp", { hasText: "路由器地址 192.168.31.1 是推测的" }).waitFor();
      assert.equal(await page.locator(".vask-direct-noupnp ol li").count(), 3);

      await standins.control("engine", "POST", "engine-direct-connect", { diag: "ready", fix: "verify-absent" });
      await page.getByRole("button", { name: "设置好了，重新检测" }).click();
      await page.locator('.vask-direct-banner[data-ready="yes"]').waitFor();
      assert.equal(await page.locator(".vask-direct-advice").count(), 0);
      await page.getByRole("button", { name: "自动设置路由器" }).click();
      await page.locator('.vask-direct-verify[data-verify="unknown"]').waitFor();
    } finally {
      await profile.close();
    }
  });

  test("a privacy switch reaches the account; a refused one comes back with the service's message", async () => {
    const { profile, page } = await open("settings/privacy");
    try {
      const privateSwitch = page.getByRole("switch", { name: "私密账号" });
      await privateSwitch.waitFor();
      assert.equal(await privateSwitch.getAttribute("aria-checked"), "false");
      await privateSwitch.click();
      await page.waitForFunction(
        () =>
          document
            .querySelector('[role="switch"][aria-label="私密账号"]:not([disabled])')
            ?.getAttribute("aria-checked") === "true",
      );
      assert.equal((await account("GET", "/api/v1/user/profile")).is_private, true);

      await accountControl("PUT", "faults", [
        { method: "PUT", path: "/api/v1/user/privacy", status: 503, body: { message: "隐私设置维护中" } },
      ]);
      const phone = page.getByRole("switch", { name: "允许通过手机号找到我" });
      await phone.click();
      await page.locator(".vask-account-failure", { hasText: "隐私设置维护中" }).waitFor();
      await page.waitForFunction(
        () =>
          document
            .querySelector('[role="switch"][aria-label="允许通过手机号找到我"]:not([disabled])')
            ?.getAttribute("aria-checked") === "false",
      );
      assert.equal((await account("GET", "/api/v1/user/profile")).searchable_phone, false);
    } finally {
      await accountControl("DELETE", "faults");
      await profile.close();
    }
  });

  test("the nickname is edited and a wide picture is uploaded as a 128 × 128 PNG", async () => {
    const { profile, page } = await open("profile");
    try {
      await page.locator(".vask-profile-name").waitFor();
      await page.getByRole("button", { name: "修改昵称" }).click();
      const input = page.locator(".vask-profile-name-input");
      await input.fill("  新的昵称 ");
      await input.press("Enter");
      await page.locator(".vask-profile-name", { hasText: "新的昵称" }).waitFor();
      assert.equal((await account("GET", "/api/v1/user/profile")).nickname, "新的昵称");
      // Escape leaves the edit, not the page
      await page.getByRole("button", { name: "修改昵称" }).click();
      await input.fill("不要保存");
      await input.press("Escape");
      await page.locator(".vask-profile-name", { hasText: "新的昵称" }).waitFor();
      assert.equal(new URL(page.url()).pathname, "/agent/profile");

      const wide = await page.evaluate(async () => {
        const canvas = document.createElement("canvas");
        canvas.width = 300;
        canvas.height = 200;
        const ctx = canvas.getContext("2d");
        ctx.fillStyle = "#c00";
        ctx.fillRect(0, 0, 300, 200);
        const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/jpeg"));
        return Array.from(new Uint8Array(await blob.arrayBuffer()));
      });
      await page
        .locator(".vask-profile-avatar-input")
        .setInputFiles({ name: "holiday.jpg", mimeType: "image/jpeg", buffer: Buffer.from(wide) });
      await page.locator(".vask-toast", { hasText: "头像已更新" }).waitFor();
      const { avatar } = await account("GET", "/api/v1/user/profile");
      const bytes = Buffer.from(await (await fetch(new URL(avatar, standins.accountUrl))).arrayBuffer());
      assert.equal(bytes.subarray(1, 4).toString("latin1"), "PNG");
      assert.deepEqual([bytes.readUInt32BE(16), bytes.readUInt32BE(20)], [128, 128]);
      assert.equal(await page.evaluate(() => localStorage.getItem("vask:avatar-version")), "1");
      await page.waitForFunction(() =>
        /[?&]v=1(&|$)/.test(document.querySelector(".vask-profile-avatar img")?.src ?? ""),
      );
    } finally {
      await profile.close();
    }
  });

  test("a channel switch makes a second order, which is paid and credited, and the balance rises", async () => {
    const before = (await account("GET", "/api/v1/user/points")).balance;
    await accountControl("DELETE", "requests");
    const { profile, page } = await open("profile");
    try {
      const amount = page.locator(".vask-profile-balance-amount strong");
      await page.waitForFunction(
        (shown) => document.querySelector(".vask-profile-balance-amount strong")?.textContent === shown,
        before.toLocaleString("zh-CN"),
      );
      await page.getByRole("button", { name: "充值", exact: true }).click();
      await page.waitForURL((url) => url.pathname === "/agent/profile/recharge");
      await page.locator(".vask-recharge-order", { hasText: "微信支付" }).waitFor();
      await page.getByRole("radio", { name: "支付宝" }).click();
      await page.locator(".vask-recharge-order", { hasText: "请使用支付宝扫码支付" }).waitFor();
      await page.locator(".vask-recharge-order img").waitFor();
      const orders = (await accountControl("GET", "requests")).filter(
        (r) => r.method === "POST" && r.path === "/api/v1/billing/payment-orders",
      );
      assert.equal(orders.length, 2);

      await page.locator(".vask-recharge-paid").waitFor();
      await page.locator('.vask-recharge-order[data-status="credited"]').waitFor();
      await page.getByRole("button", { name: "返回", exact: true }).click();
      await page.waitForURL((url) => url.pathname === "/agent/profile");
      await page.waitForFunction(
        (shown) => document.querySelector(".vask-profile-balance-amount strong")?.textContent === shown,
        (before + 600).toLocaleString("zh-CN"),
      );
      assert.equal(await amount.textContent(), (before + 600).toLocaleString("zh-CN"));
    } finally {
      await profile.close();
    }
  });
});
