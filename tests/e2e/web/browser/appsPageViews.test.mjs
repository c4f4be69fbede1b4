// The marketplace page's inner views in Chromium against the stand-ins: an app's detail page opened
// from its card, an address that opens an app's reviews and a review written there, unpublishing an installed app of one's own (refused once for its cloud resources),
// and the author's tip earnings.
import assert from "node:assert/strict";
import { after, before, beforeEach, test } from "node:test";
import { launchProfile, signInAtDaemon, startStandins, useStandins } from "./support.mjs";

let standins;
before(async () => {
  standins = await startStandins();
  await signInAtDaemon(standins);
});
after(async () => {
  await standins?.stop();
});
beforeEach(async () => {
  await standins.control("daemon", "POST", "extensions/reset");
  await standins.control("daemon", "DELETE", "faults");
});

async function openPage(path) {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await page.setViewportSize({ width: 1400, height: 900 });
  await useStandins(page, standins);
  await page.addInitScript(() => {
    if (window === window.top) localStorage.setItem("vask:startup-splash-seen", "1");
  });
  await page.goto(`${standins.webUrl}/agent${path}`);
  return { profile, page };
}

const toasts = (page) => page.$$eval(".vask-toast-text", (nodes) => nodes.map((n) => n.textContent));

test("a card shows its cover and icon through the daemon and opens the app's detail page", async () => {
  const { profile, page } = await openPage("/apps");
  try {
    const card = '.apps-card[data-app-id="weather-glance"]';
    await page.waitForSelector(`${card} .apps-cover-art img[data-market-image-state="loaded"]`);
    await page.waitForSelector(`${card} .apps-app-icon img[data-market-image-state="loaded"]`);
    assert.match(await page.getAttribute(`${card} .apps-cover-art img`, "src"), /^blob:/);
    assert.equal(await page.getAttribute(`${card} .apps-cover-art`, "aria-busy"), null);
    // The icon that does not decode leaves the letter.
    const broken = '.apps-card[data-app-id="broken-icon"] .apps-app-icon';
    await page.waitForSelector(`${broken} img[data-market-image-state="failed"]`, { state: "attached" });
    assert.equal(await page.textContent(`${broken} .apps-icon-letter`), "图");
    assert.ok(await page.isVisible(`${broken} .apps-icon-letter`));

    await page.click(`${card} .apps-card-name`);
    await page.waitForSelector('.apps-detail[data-app-id="weather-glance"]');
    assert.equal(await page.textContent(".apps-detail-name"), "天气速览");
    assert.equal(await page.textContent(".apps-detail-back"), "← 返回排行榜");
    await page.waitForSelector('.apps-detail-shot-row img[alt="天气速览 2"][data-market-image-state="loaded"]');
    await page.waitForSelector(".apps-review-comment");
    assert.equal(await page.textContent(".apps-review-comment"), "好用");
    assert.equal(await page.textContent(".apps-detail-changelog p:last-child"), "新增逐小时预报。");
    assert.deepEqual(await page.$$eval(".apps-detail-actions button", (b) => b.map((x) => x.textContent)), [
      "更新到 1.1.0",
      "卸载",
      "🎁 打赏作者",
      "评分",
    ]);

    await page.click(".apps-detail-back");
    await page.waitForSelector(card);
    assert.equal(await page.$(".apps-detail"), null);
  } finally {
    await profile.close();
  }
});

test("an address naming an app's reviews opens its detail page at the review box, and a review is submitted", async () => {
  const { profile, page } = await openPage("/apps?app=weather-glance&section=reviews");
  try {
    await page.waitForSelector('.apps-detail[data-app-id="weather-glance"]');
    await page.waitForFunction(() => document.activeElement?.matches(".apps-review-composer textarea"));

    const comment = "<b>很棒</b> 预报准";
    await page.keyboard.type(comment);
    await page.click(".apps-review-submit");
    await page.waitForSelector('.apps-review-note.is-error:text("请先选择评分")');
    await page.click('.apps-review-stars button[aria-label="4"]');
    await page.click(".apps-review-submit");
    await page.waitForSelector('.apps-review-note:not(.is-error):text("评价已提交")');
    // The newest review comes first, as text.
    await page.waitForFunction(() => document.querySelectorAll(".apps-review").length === 2);
    assert.equal(await page.textContent(".apps-review-comment"), comment);
    assert.equal(await page.locator(".apps-review-comment b").count(), 0);
    assert.equal(await page.textContent(".apps-review .apps-stars"), "★★★★☆");
    assert.equal(await page.inputValue(".apps-review-composer textarea"), "");

    const ratings = await fetch(`${standins.daemonUrl}/ext/market/weather-glance/ratings`).then((r) => r.json());
    assert.deepEqual(
      ratings.data.items.map((r) => [r.score, r.comment]),
      [
        [4, comment],
        [5, "好用"],
      ],
    );
  } finally {
    await profile.close();
  }
});

test("unpublishing an installed app of one's own: a cloud clean-up refusal, then unlisted and uninstalled", async () => {
  const install = await fetch(`${standins.daemonUrl}/ext/market/download/shared-board`);
  assert.equal(install.status, 200);
  const { profile, page } = await openPage("/apps/published");
  try {
    const card = '.apps-card[data-app-id="shared-board"]';
    await page.waitForSelector(card);
    await page.click(card, { button: "right" });
    await page.click('.apps-ctx-menu [data-action="unpublish"]');
    await page.waitForSelector(".apps-unpublish-confirm");
    assert.match(await page.textContent(".vask-dialog"), /下架后用户将无法搜索到「共享看板」/);

    await standins.control("daemon", "PUT", "faults", [
      {
        path: "/svc/app.vask.base/cli",
        status: 200,
        body: { ok: true, output: { data: { ok: false, error: "CLOUD_CLEANUP_REQUIRED" } } },
        times: 1,
      },
    ]);
    await page.click(".apps-unpublish-confirm");
    await page.waitForSelector('.vask-toast-text:text("该应用包含云端资源，请确认清理后再下架。")');
    assert.equal(await page.$(".apps-unpublish-confirm"), null);

    // From the edit page this time, which goes back to the grid once the app is gone.
    await page.click(card);
    await page.waitForSelector('.apps-edit[data-app-id="shared-board"]');
    await page.click(".apps-edit-unpublish");
    await page.click(".apps-unpublish-confirm");
    await page.waitForSelector('.vask-toast-text:text("已卸载")');
    const said = await toasts(page);
    assert.ok(said.indexOf("已下架") >= 0 && said.indexOf("已下架") < said.indexOf("已卸载"), String(said));
    await page.waitForSelector(".apps-edit", { state: "detached" });
    await page.waitForSelector(card, { state: "detached" });
    const installed = await fetch(`${standins.daemonUrl}/ext/list`).then((r) => r.json());
    assert.ok(!installed.some((app) => app.manifest.id === "shared-board"));
  } finally {
    await profile.close();
  }
});

test("the earnings view: totals, the apps' shares and the tips received", async () => {
  const { profile, page } = await openPage("/apps/published");
  try {
    await page.click(".apps-side-earnings");
    await page.waitForSelector(".apps-earnings-table");
    assert.equal(await page.getAttribute(".apps-side-earnings", "aria-current"), "page");
    assert.equal(await page.$('.apps-side-tab[data-tab][aria-current="page"]'), null);
    assert.equal(await page.textContent('[data-stat="points"] strong'), "42");
    assert.deepEqual(
      await page.$$eval(".apps-earnings-shares li", (rows) =>
        rows.map((r) => [r.dataset.appId, r.querySelector(".apps-earnings-percent").textContent]),
      ),
      [
        ["shared-board", "71%"],
        ["my-ledger", "29%"],
      ],
    );
    const rows = await page.$$eval(".apps-earnings-table tbody tr", (trs) =>
      trs.map((tr) =>
        [...tr.cells]
          .slice(1)
          .map((td) => td.textContent)
          .concat(tr.className),
      ),
    );
    assert.deepEqual(rows, [
      ["共享看板", "阿明", "8", "手滑了", "已冲正", "is-reversed"],
      ["我的账本", "匿名", "12", "内容已隐藏", "已到账", ""],
      ["共享看板", "小林", "30", "谢谢作者，很好用", "已到账", ""],
    ]);
    assert.match(await page.textContent(".apps-earnings-table tbody tr td"), /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}$/);
    await page.click(".apps-earnings .apps-detail-back");
    await page.waitForSelector('.apps-side-tab[data-tab="published"][aria-current="page"]');
  } finally {
    await profile.close();
  }
});
