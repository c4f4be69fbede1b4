// The marketplace's dialogs on the agent screen, in Chromium against the stand-ins: a tip refused
// for a shortage and then paid, lowering the balance the account reports; the app actions menu that
// app chips open; the favourites dialog's categories, long-press reordering and launching, and its
// button in the sidebar; app mentions in a reply and app chips in the composer, opened and managed;
// app links bringing their app forward; and who may use a private app of one's own, managed from its
// tab and summed up on its lock badge.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { eventually } from "../../support/wait.mjs";
import { launchProfile, signInAtDaemon, startStandins } from "./support.mjs";

let standins;
before(async () => {
  standins = await startStandins();
  await signInAtDaemon(standins);
});
after(async () => {
  await standins?.stop();
});

const setFaults = (base, faults) =>
  fetch(`${base}/__standin/faults`, { method: faults ? "PUT" : "DELETE", body: faults && JSON.stringify(faults) });

async function open(path = "/agent", prepare = async () => {}) {
  await standins.control("daemon", "POST", "extensions/reset");
  await standins.control("daemon", "POST", "app-pane/reset");
  await prepare();
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  const errors = [];
  page.on("pageerror", (error) => errors.push(String(error.stack)));
  await page.setViewportSize({ width: 1400, height: 800 });
  // The tip dialog reads the balance from the account service as well as the daemon.
  await page.addInitScript(
    ({ daemonUrl, engineUrl, accountUrl }) => {
      window.__VASK_DESKTOP__ = { daemonUrl, engineUrl, accountBaseUrl: accountUrl, environment: "dev" };
      if (window === window.top) localStorage.setItem("vask:startup-splash-seen", "1");
    },
    { daemonUrl: standins.daemonUrl, engineUrl: standins.engineUrl, accountUrl: standins.accountUrl },
  );
  await page.goto(`${standins.webUrl}${path}`);
  await page.waitForSelector(".vask-ext-main .vask-agent-frame");
  return { profile, page, errors };
}

const appActions = (page, detail) =>
  page.evaluate((d) => window.dispatchEvent(new CustomEvent("vask:app-actions", { detail: d })), detail);
const menuItems = (page) => page.locator(".vask-app-actions-menu [role=menuitem]").allTextContents();
const activeTab = (page, id) => page.waitForSelector(`.vask-pane-tab.active[data-tab-id="plugin:${id}"]`);

/**
 * The links the daemon holds for an app, claimed as the app would claim them: a link left pending
 * brings its app forward again whenever a page's event stream opens, which later tests must not see.
 */
async function claimLinks(appId) {
  const pending = await fetch(`${standins.daemonUrl}/sysapp/app-links/pending?appId=${appId}`).then((r) => r.json());
  for (const link of pending.links) {
    const claimed = await fetch(`${standins.daemonUrl}/sysapp/app-links/claim`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ appId, id: link.id }),
    });
    assert.equal(claimed.status, 200);
  }
  return pending.links.map((l) => l.href);
}
/** The links claimed once the daemon holds any for the app. */
const claimedLinks = (appId) =>
  eventually(async () => {
    const links = await claimLinks(appId);
    return links.length > 0 && links;
  });

describe("marketplace dialogs", () => {
  test("a tip refused for a shortage, then paid: the balance falls at the account", async () => {
    const { profile, page, errors } = await open();
    try {
      await page.click('.vask-pane-home-section:nth-of-type(2) .vask-pane-home-app[data-plugin-id="weather-glance"]');
      await activeTab(page, "weather-glance");
      // The dialog knows a balance of 30 when the tip is refused for want of points.
      await setFaults(standins.accountUrl, [{ path: "/api/v1/user/points", status: 200, body: { balance: 30 } }]);
      await page.click('[data-tab-id="plugin:weather-glance"]', { button: "right" });
      await page.click(".vask-tab-ctx-item--tip");
      await page.waitForSelector('.vask-tip-balance-value:text("30")');
      await setFaults(standins.daemonUrl, [
        { method: "POST", path: "/ext/market/weather-glance/tip", status: 402, body: { ok: false }, times: 1 },
      ]);
      await page.click(".vask-tip-confirm");
      const shortage = await page.waitForSelector(".vask-tip-error");
      assert.match(await shortage.textContent(), /^余额不足，还差 20 积分/);
      assert.equal(await page.locator(".vask-tip-error .vask-tip-recharge").count(), 1);

      await setFaults(standins.accountUrl, null);
      await page.click(".vask-tip-confirm");
      await page.waitForSelector('.vask-toast--success:has-text("已打赏 50 积分给")');
      await page.waitForSelector(".vask-tip-overlay", { state: "detached" });
      const tips = (await standins.control("daemon", "GET", "requests")).filter(
        (r) => r.method === "POST" && r.path === "/ext/market/weather-glance/tip",
      );
      // The retry after the refusal is the same tip to the service.
      assert.equal(tips.length, 2);
      assert.equal(tips[0].body.client_tip_id, tips[1].body.client_tip_id);

      // The account service reports the lower balance, and the next dialog shows it.
      await page.click('[data-tab-id="plugin:weather-glance"]', { button: "right" });
      await page.click(".vask-tab-ctx-item--tip");
      await page.waitForSelector('.vask-tip-balance-value:text("12,750")');
      assert.deepEqual(errors, []);
    } finally {
      await setFaults(standins.accountUrl, null);
      await setFaults(standins.daemonUrl, null);
      await profile.close();
    }
  });

  test("the app actions menu from an app chip: items by install state, another app's link dropped, a link into the app opened", async () => {
    const { profile, page, errors } = await open();
    try {
      await appActions(page, { id: "weather-glance", x: 300, y: 200, href: "vask-app://plain-notes/open?id=1" });
      await page.waitForSelector(".vask-app-actions-menu");
      const items = await menuItems(page);
      assert.equal(items[0], "打开应用");
      assert.equal(items.length, 12);
      await page.click('.vask-app-actions-menu [data-action="copyLink"]');
      await page.waitForSelector('.vask-toast:has-text("链接已复制")');
      assert.equal(await page.locator(".vask-app-actions-menu").count(), 0);

      await appActions(page, { id: "sketch-lab", x: 320, y: 220 });
      await page.waitForSelector('.vask-app-actions-menu[aria-label="草图实验室"]');
      assert.equal((await menuItems(page))[0], "安装应用");
      await page.keyboard.press("Escape");
      await page.waitForSelector(".vask-app-actions-menu", { state: "detached" });

      // A link into the app itself is opened through the daemon, which brings the app forward.
      await appActions(page, { id: "plain-notes", x: 300, y: 200, href: "vask-app://plain-notes/open?id=7" });
      await page.click('.vask-app-actions-menu [data-action="openLink"]');
      await activeTab(page, "plain-notes");
      assert.deepEqual(await claimLinks("plain-notes"), ["vask-app://plain-notes/open?id=7"]);
      assert.deepEqual(errors, []);
    } finally {
      await setFaults(standins.daemonUrl, null);
      await profile.close();
    }
  });

  test("favourites: added from the menu, filtered by category, reordered by a long press, and launched", async () => {
    const { profile, page, errors } = await open();
    try {
      for (const id of ["pomodoro-clock", "weather-glance", "sketch-lab"]) {
        await appActions(page, { id, x: 300, y: 200 });
        await page.click('.vask-app-actions-menu [data-action="favorite"]:text("收藏应用")');
        await page.waitForSelector(".vask-app-actions-menu", { state: "detached" });
      }
      const serverOrder = async () => {
        const answer = await fetch(`${standins.daemonUrl}/ext/market/favorites`).then((r) => r.json());
        return answer.state.order.filter((id) => answer.state.entries[id]);
      };
      assert.deepEqual(await eventually(async () => ((await serverOrder()).length === 3 ? serverOrder() : null)), [
        "pomodoro-clock",
        "weather-glance",
        "sketch-lab",
      ]);

      await page.evaluate(() => window.dispatchEvent(new CustomEvent("vask:open-favorites")));
      await page.waitForSelector('[role="dialog"][aria-label="收藏应用"]');
      const tiles = () =>
        page.locator(".vask-favorites-tile").evaluateAll((all) => all.map((t) => t.dataset.favoriteId));
      await eventually(async () => (await tiles()).length === 3);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "搜索收藏应用");
      assert.equal(await page.textContent('[data-favorite-id="sketch-lab"] .vask-favorites-missing'), "未安装");

      await page.click('.vask-favorites-category:text("创意")');
      await eventually(async () => (await tiles()).join() === "sketch-lab");
      await page.click('.vask-favorites-category:text("工具")');
      await eventually(async () => (await tiles()).join() === "weather-glance");
      await page.click('.vask-favorites-category:text("全部")');
      await eventually(async () => (await tiles()).length === 3);

      // Hold the last tile until its menu opens (sort mode), then drag it onto the first.
      const from = await page.locator('[data-favorite-id="sketch-lab"]').boundingBox();
      const to = await page.locator('[data-favorite-id="pomodoro-clock"]').boundingBox();
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      await page.waitForSelector(".vask-app-actions-menu");
      assert.equal(await page.textContent(".vask-favorites-sort"), "完成排序");
      await page.mouse.move(from.x + from.width / 2 - 20, from.y + from.height / 2, { steps: 2 });
      await page.waitForSelector(".vask-app-actions-menu", { state: "detached" });
      await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 5 });
      await page.mouse.up();
      await eventually(async () => (await tiles()).join() === "sketch-lab,pomodoro-clock,weather-glance");
      assert.deepEqual(
        await eventually(async () => {
          const order = await serverOrder();
          return order[0] === "sketch-lab" && order;
        }),
        ["sketch-lab", "pomodoro-clock", "weather-glance"],
      );

      // Out of sort mode a click opens the app and closes the dialog.
      await page.click(".vask-favorites-sort");
      await page.click('[data-favorite-id="pomodoro-clock"]');
      await page.waitForSelector('[role="dialog"][aria-label="收藏应用"]', { state: "detached" });
      await activeTab(page, "pomodoro-clock");
      assert.deepEqual(errors, []);
    } finally {
      await profile.close();
    }
  });

  test("the favourites button in the sidebar opens the dialog, and Escape gives the focus back to the button", async () => {
    const { profile, page, errors } = await open();
    try {
      // Beside the right pane the sidebar waits to be opened.
      await page.keyboard.press("Control+b");
      const button = '#vask-agent-sidebar .vask-sidebar-actions button[aria-label="收藏应用"]';
      await page.click(button);
      await page.waitForSelector('[role="dialog"][aria-label="收藏应用"]');
      await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label") === "搜索收藏应用");
      await page.keyboard.press("Escape");
      await page.waitForSelector('[role="dialog"][aria-label="收藏应用"]', { state: "detached" });
      assert.equal(await page.evaluate((b) => document.activeElement === document.querySelector(b), button), true);
      assert.deepEqual(errors, []);
    } finally {
      await profile.close();
    }
  });

  test("an app mention in a reply: drawn as installed, a click brings its app forward with the link, a right click opens its menu", async () => {
    const session = "ses_app_mention";
    const href = "vask-app://weather-glance/city?name=hz";
    await standins.control("engine", "POST", "engine-sessions", {
      actions: [
        { do: "create", id: session, title: "app mention" },
        { do: "script", session, script: [{ do: "text", text: `打开 [天气速览](${href}) 看看杭州。` }] },
      ],
    });
    const prompted = await fetch(`${standins.engineUrl}/agent/sessions/${session}/prompt`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ text: "天气" }),
    });
    assert.equal(prompted.status, 200, await prompted.text());
    const { profile, page, errors } = await open(`/agent/session/${session}`);
    try {
      const mention = `.vask-session-page a.vask-app-mention[data-vask-link="${href}"]`;
      // Drawn again as an installed app's once the catalogue is known.
      await page.waitForSelector(`${mention}:not(.is-muted)[title="点击打开应用；右键或长按管理"]`);
      await page.click(mention);
      await activeTab(page, "weather-glance");
      assert.deepEqual(await claimedLinks("weather-glance"), [href]);

      await page.click(mention, { button: "right" });
      await page.waitForSelector('.vask-app-actions-menu[aria-label="天气速览"]');
      // The menu has the reply's link: it offers to open it and to copy it.
      assert.equal(await page.locator('.vask-app-actions-menu [data-action="openLink"]').count(), 1);
      assert.equal(await page.url(), `${standins.webUrl}/agent/session/${session}`);
      assert.deepEqual(errors, []);
    } finally {
      await profile.close();
    }
  });

  test("an app chip in the composer: a click opens its link and brings the app forward, a right click opens its menu", async () => {
    const { profile, page, errors } = await open();
    try {
      const href = "vask-app://plain-notes/open?id=9";
      await page.fill(".vask-composer-input textarea", `看看 [便签](${href}) `);
      const chip = `.vask-composer-input .vask-mention--app[data-vask-link="${href}"]`;
      await page.click(chip);
      await activeTab(page, "plain-notes");
      assert.deepEqual(await claimedLinks("plain-notes"), [href]);
      // Opening the app left the text as it was.
      assert.equal(await page.inputValue(".vask-composer-input textarea"), "看看 便签 ");

      await page.click(chip, { button: "right" });
      await page.waitForSelector(".vask-app-actions-menu");
      assert.equal(await page.locator('.vask-app-actions-menu [data-action="openLink"]').count(), 1);
      assert.deepEqual(errors, []);
    } finally {
      await profile.close();
    }
  });

  test("a link opened at the daemon brings its app forward", async () => {
    const { profile, page, errors } = await open();
    try {
      await page.waitForSelector(".vask-pane-home");
      // Whether the event reaches the page or the page finds the link pending when its stream
      // opens, the app comes forward.
      const opened = await fetch(`${standins.daemonUrl}/sysapp/app-links/open`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ href: "vask-app://weather-glance/city?name=hz" }),
      });
      assert.equal(opened.status, 200);
      await activeTab(page, "weather-glance");
      assert.deepEqual(await claimedLinks("weather-glance"), ["vask-app://weather-glance/city?name=hz"]);

      const refused = await fetch(`${standins.daemonUrl}/sysapp/app-links/open`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ href: "vask-app://sketch-lab/open" }),
      }).then((r) => r.json());
      assert.equal(refused.error, "app_not_installed");
      assert.deepEqual(errors, []);
    } finally {
      await profile.close();
    }
  });

  test("access to a private app of one's own: public and back, a phone granted and a user removed, summed up on the lock badge", async () => {
    const access = (method, body) =>
      fetch(`${standins.daemonUrl}/ext/market/access/my-ledger`, {
        method,
        headers: { "content-type": "application/json" },
        body: body && JSON.stringify(body),
      }).then((r) => r.json());
    const { profile, page, errors } = await open("/agent", async () => {
      await standins.control("daemon", "POST", "app-access/reset");
      assert.equal((await fetch(`${standins.daemonUrl}/ext/market/download/my-ledger`)).status, 200);
      for (let n = 1; n <= 6; n++) assert.equal((await access("PUT", { grantPhone: `1380000000${n}` })).ok, true);
    });
    try {
      await page.click('.vask-pane-home-app[data-plugin-id="my-ledger"]');
      await activeTab(page, "my-ledger");
      const lock = '.vask-pane-tab[data-tab-id="plugin:my-ledger"] .vask-pane-tab-lock';
      const five =
        "林小满（138****0001）、周一舟（138****0002）、138****0003、陈默（138****0004）、许知远（138****0005）";
      await page.waitForSelector(`${lock}[title="私有应用 · 可访问：我、${five} 等 7 人"]`);

      await page.click('[data-tab-id="plugin:my-ledger"]', { button: "right" });
      await page.click('.vask-tab-ctx-item:text("🔒 应用权限管理")');
      const dialog = '[role="dialog"][aria-label="应用权限管理 — 我的账本"]';
      await page.waitForSelector(`${dialog} .vask-app-access-grants`);
      assert.equal(
        await page.textContent(`${dialog} [data-visibility="private"][aria-pressed="true"]`),
        "✓ 私有仅自己和授权用户可下载、使用",
      );
      const status = (text) => page.waitForSelector(`${dialog} [role="status"]:text("${text}")`);

      await page.click(`${dialog} [data-visibility="public"]`);
      await status("已设为公开应用");
      await page.waitForSelector(`${dialog} [data-visibility="public"][aria-pressed="true"]`);
      assert.equal((await access("GET")).data.visibility, "public");
      await page.click(`${dialog} [data-visibility="private"]`);
      await status("已设为私有应用");
      assert.equal((await access("GET")).data.visibility, "private");

      // A number the marketplace does not know is refused and stays in the field.
      const phone = `${dialog} input[aria-label="授权手机号"]`;
      await page.fill(phone, "13900000000");
      await page.click(`${dialog} button:text("添加授权")`);
      await page.waitForSelector(`${dialog} .vask-app-access-error[role="alert"]:text("该手机号尚未注册 Vask")`);
      assert.equal(await page.inputValue(phone), "13900000000");

      await page.click(`${dialog} button[aria-label="移除 王一 138****0006"]`);
      await status("已移除该用户的授权");
      await page.waitForSelector(`${dialog} h4:text("已授权用户（5）")`);
      await page.waitForSelector(`${lock}[title="私有应用 · 可访问：我、${five}"]`);

      await page.fill(phone, " 13800000007 ");
      await page.click(`${dialog} button:text("添加授权")`);
      await status("已添加授权");
      assert.equal(await page.inputValue(phone), "");
      await page.waitForSelector(`${dialog} .vask-app-access-grants li:last-child :text("李二")`);
      await page.waitForSelector(`${lock}[title="私有应用 · 可访问：我、${five} 等 7 人"]`);
      assert.deepEqual(
        (await access("GET")).data.grants.map((g) => g.user_id),
        ["u-2001", "u-2002", "u-2003", "u-2004", "u-2005", "u-2007"],
      );

      await page.click(`${dialog} button[aria-label="关闭"]`);
      await page.waitForSelector(dialog, { state: "detached" });
      assert.deepEqual(errors, []);
    } finally {
      await profile.close();
    }
  });
});
