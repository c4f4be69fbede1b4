// The session page's transcript in Chromium against the stand-in engine: paging older history in
// while scrolling up without moving what is on screen, following a streaming turn (and stopping
// and resuming when the user scrolls), and drawing a streaming delta without touching other rows.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

const standins = standinsForTests({ signedIn: true });

const sessions = (body) => standins.control("engine", "POST", "engine-sessions", body);
const engineConfig = (body) => standins.control("engine", "POST", "engine-sessions/config", body);
async function prompt(sessionId, text) {
  const res = await fetch(`${standins.engineUrl}/agent/sessions/${sessionId}/prompt`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ text }),
  });
  assert.equal(res.status, 200, await res.text());
}

async function openSession(sessionId, { verbosity } = {}) {
  const profile = await launchProfile();
  const page = profile.context.pages()[0] ?? (await profile.context.newPage());
  await useStandins(page, standins);
  await page.addInitScript(
    ({ sessionId, verbosity }) => {
      localStorage.setItem("vask:startup-splash-seen", "1");
      window.__viewed = [];
      window.addEventListener("vask-session-viewed", (event) => window.__viewed.push(event.detail));
      if (verbosity) localStorage.setItem(`vask:agent-verbosity:${sessionId}`, verbosity);
    },
    { sessionId, verbosity },
  );
  await page.goto(`${standins.webUrl}/agent/session/${sessionId}`);
  await page.waitForSelector(`.vask-session-page[data-session-id="${sessionId}"] .vask-row[data-row-type="user"]`);
  return { profile, page };
}

/** The first row whose top is in view, and where it sits in the scroller. */
const firstVisible = (page) =>
  page.evaluate(() => {
    const scroller = document.querySelector(".vask-transcript-scroller");
    const top = scroller.getBoundingClientRect().top;
    for (const row of document.querySelectorAll(".vask-row")) {
      const rect = row.getBoundingClientRect();
      if (rect.top >= top && rect.height > 0)
        return { id: row.dataset.rowId, offset: rect.top - top, index: Number(row.dataset.index) };
    }
    return null;
  });

/** Scrolls the transcript up from its end until a row matching `selector` is drawn, then centres it. */
const scrollUpTo = (page, selector) =>
  page.evaluate(async (selector) => {
    const scroller = document.querySelector(".vask-transcript-scroller");
    for (let y = scroller.scrollHeight; !document.querySelector(selector) && y > 0; y -= 300) {
      scroller.scrollTop = y;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    }
    // First seen at the edge of the drawn rows, where a block drawn again above it can push it out
    // of them; in the middle of the view it stays drawn.
    document.querySelector(selector)?.scrollIntoView({ block: "center" });
  }, selector);

/** Waits two frames, so measurements and scroll corrections of the last change have landed. */
const settle = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

describe("session transcript in the browser", () => {
  test("scrolling up pages the whole history in, and what is on screen does not jump when a page arrives", async () => {
    const id = "ses_paging";
    await sessions({ do: "create", id, messages: 360, title: "paging" });
    // Pages arrive a moment after they are asked for, so the view can be measured in between.
    await standins.control("engine", "PUT", "faults", [
      { method: "GET", path: `/agent/sessions/${id}/messages`, delayMs: 500 },
    ]);
    const { profile, page } = await openSession(id);
    try {
      // It opens at the end of the session.
      await page.waitForFunction(() => {
        const s = document.querySelector(".vask-transcript-scroller");
        return s.scrollHeight - s.scrollTop - s.clientHeight <= 80 && s.scrollTop > 0;
      });
      // Shown, loaded and not empty: the home activity hears that it was viewed; not while inert.
      await page.waitForFunction((id) => window.__viewed.some((v) => v.sessionId === id && v.updatedAt > 0), id);
      const viewed = await page.evaluate(() => {
        const count = window.__viewed.length;
        document.querySelector(".vask-session-page").setAttribute("inert", "");
        window.dispatchEvent(new Event("focus"));
        return { whileInert: window.__viewed.length - count, count: window.__viewed.length };
      });
      assert.equal(viewed.whileInert, 0);
      // Taking the attribute away is checked again at once.
      await page.evaluate(() => document.querySelector(".vask-session-page").removeAttribute("inert"));
      await page.waitForFunction((n) => window.__viewed.length > n, viewed.count);
      let pages = 0;
      for (;;) {
        // To the top, where a page is asked for; every frame until it has arrived and settled, note
        // where the row first seen at the top sits and what its index is (a page arriving moves the
        // index up, and must not move the row).
        await page.evaluate(() => {
          const scroller = document.querySelector(".vask-transcript-scroller");
          const samples = (window.__samples = []);
          window.__sampling = true;
          let target = null;
          const tick = () => {
            const top = scroller.getBoundingClientRect().top;
            if (!target)
              for (const row of document.querySelectorAll(".vask-row")) {
                const rect = row.getBoundingClientRect();
                if (rect.top >= top && rect.height > 0) {
                  target = row.dataset.rowId;
                  break;
                }
              }
            const row = target && document.querySelector(`.vask-row[data-row-id="${target}"]`);
            if (row)
              samples.push({
                id: target,
                offset: row.getBoundingClientRect().top - top,
                index: Number(row.dataset.index),
              });
            if (window.__sampling) requestAnimationFrame(tick);
          };
          scroller.scrollTop = 0;
          requestAnimationFrame(() => requestAnimationFrame(tick));
        });
        await page.waitForFunction(() => window.__samples.length > 0);
        const first = await page.evaluate(() => window.__samples[0]);
        if (first.id.endsWith("_h1")) break;
        await page.waitForFunction((index) => window.__samples.some((x) => x.index > index), first.index);
        await settle(page);
        await settle(page);
        const { before, after } = await page.evaluate(() => {
          window.__sampling = false;
          const samples = window.__samples;
          const arrived = samples.findIndex((x) => x.index > samples[0].index);
          return { before: samples[arrived - 1], after: samples[samples.length - 1] };
        });
        assert.ok(
          Math.abs(after.offset - before.offset) <= 2,
          `row ${before.id} moved from ${before.offset} to ${after.offset}`,
        );
        pages += 1;
        assert.ok(pages < 40, "history never ends");
      }
      assert.ok(pages >= 2, `only ${pages} older pages`);
    } finally {
      await standins.control("engine", "DELETE", "faults");
      await profile.close();
    }
  });

  test("follows a streaming turn, stops when the user scrolls up, resumes near the end", async () => {
    const id = "ses_following";
    await sessions({ do: "create", id, messages: 40, title: "following" });
    // Long enough to be still streaming after every step below, even on a busy machine.
    const long = Array.from({ length: 400 }, (_, i) => `第 ${i + 1} 行：流式输出的内容，继续往下写。`).join("\n");
    await engineConfig({ paceMs: 20 });
    await sessions({ do: "script", session: id, script: [{ do: "text", text: long }, { do: "hold" }] });
    const { profile, page } = await openSession(id);
    try {
      await prompt(id, "写一段很长的回复");
      const distance = () =>
        page.evaluate(() => {
          const s = document.querySelector(".vask-transcript-scroller");
          return s.scrollHeight - s.scrollTop - s.clientHeight;
        });
      const streamedLines = () =>
        page.evaluate(
          () => document.querySelector('.vask-assistant[data-streaming="1"]')?.textContent.split("行：").length ?? 0,
        );
      await page.waitForFunction(() => document.querySelector('.vask-assistant[data-streaming="1"]'));
      // Following: the streaming row grows and the view stays at its end.
      await page.waitForFunction(() => {
        const text = document.querySelector('.vask-assistant[data-streaming="1"]')?.textContent ?? "";
        return text.split("行：").length > 25;
      });
      await settle(page);
      assert.ok((await distance()) <= 80, `following left ${await distance()} px below`);
      assert.equal(await page.getAttribute(".vask-transcript-scroller", "data-following"), "1");

      // The user scrolls up: following stops, and more output does not pull the view down.
      await page.hover(".vask-transcript-scroller");
      await page.mouse.wheel(0, -600);
      await page.waitForFunction(() => document.querySelector(".vask-transcript-scroller").dataset.following === "0");
      const held = await page.evaluate(() => document.querySelector(".vask-transcript-scroller").scrollTop);
      const lines = await streamedLines();
      await page.waitForFunction((n) => {
        const text = document.querySelector('.vask-assistant[data-streaming="1"]')?.textContent ?? "";
        return text.split("行：").length > n + 10;
      }, lines);
      const now = await page.evaluate(() => document.querySelector(".vask-transcript-scroller").scrollTop);
      assert.ok(Math.abs(now - held) <= 2, `the view moved from ${held} to ${now} while not following`);
      assert.ok(await page.isVisible(".vask-transcript-bottom"));

      // Back within reach of the end: following resumes while the turn still streams.
      await page.mouse.wheel(0, 100_000);
      await page.waitForFunction(() => document.querySelector(".vask-transcript-scroller").dataset.following === "1");
      const resumed = await streamedLines();
      await page.waitForFunction((n) => {
        const text = document.querySelector('.vask-assistant[data-streaming="1"]')?.textContent ?? "";
        return text.split("行：").length > n + 10;
      }, resumed);
      await settle(page);
      assert.ok((await distance()) <= 80, `after resuming the view is ${await distance()} px from the end`);
      await sessions({ do: "release", session: id });
    } finally {
      await engineConfig({ paceMs: 0 });
      await profile.close();
    }
  });

  test("while a reply streams only the streaming row and the busy row change", async () => {
    const id = "ses_mutations";
    await sessions({ do: "create", id, messages: 12, title: "mutations" });
    // Long enough (some 16 s at this pace) that the reply still streams once the observer is in place.
    const text = Array.from({ length: 400 }, (_, i) => `段落 ${i + 1}：这里是流式输出。`).join("\n\n");
    await engineConfig({ paceMs: 20 });
    await sessions({ do: "script", session: id, script: [{ do: "text", text }] });
    const { profile, page } = await openSession(id);
    try {
      await prompt(id, "开始");
      await page.waitForFunction(
        () => (document.querySelector('.vask-assistant[data-streaming="1"]')?.textContent ?? "").length > 40,
      );
      const observedFrom = await page.evaluate(() => {
        window.__changedRows = new Set();
        window.__observer = new MutationObserver((records) => {
          for (const record of records) {
            const node = record.target.nodeType === 1 ? record.target : record.target.parentElement;
            const row = node?.closest(".vask-row");
            // Rows entering or leaving the virtual window are the list at work, not a row redrawn.
            if (row) window.__changedRows.add(row.dataset.rowId);
          }
        });
        window.__observer.observe(document.querySelector(".vask-transcript-window"), {
          subtree: true,
          childList: true,
          characterData: true,
          attributes: true,
        });
        return document.querySelector('.vask-assistant[data-streaming="1"]').textContent.length;
      });
      const streamingRow = await page.evaluate(
        () => document.querySelector('.vask-assistant[data-streaming="1"]').closest(".vask-row").dataset.rowId,
      );
      await page.waitForFunction(
        (from) =>
          (document.querySelector('.vask-assistant[data-streaming="1"]')?.textContent ?? "").length > from + 400,
        observedFrom,
      );
      const changed = await page.evaluate(() => [...window.__changedRows]);
      assert.ok(changed.includes(streamingRow), `the streaming row ${streamingRow} never changed: ${changed}`);
      assert.deepEqual(
        changed.filter((id) => id !== streamingRow && id !== "__busy__"),
        [],
        "rows other than the streaming and busy rows changed",
      );
    } finally {
      // Back at full speed the rest of the reply streams at once and the turn ends.
      await engineConfig({ paceMs: 0 });
      await profile.close();
    }
  });

  test("the showcase draws every row kind, images through the asset route and the local image two pages back", async () => {
    const id = "ses_showcase";
    await sessions({
      do: "script",
      session: id,
      script: [{ do: "permission", tool: "bash", title: "运行 rm -rf build", args: { command: "rm -rf build" } }],
    });
    const { profile, page } = await openSession(id, { verbosity: "expanded" });
    try {
      await prompt(id, "继续");
      await page.waitForSelector('.vask-row[data-row-type="marker-permission"]');
      const seen = await page.evaluate(async () => {
        const scroller = document.querySelector(".vask-transcript-scroller");
        const types = new Set();
        const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        // The showcase's own messages are the last few thousand pixels.
        for (let y = scroller.scrollHeight; y >= scroller.scrollHeight - 16_000 && y > 0; y -= 300) {
          scroller.scrollTop = y;
          await frame();
          for (const row of document.querySelectorAll(".vask-row")) types.add(row.dataset.rowType);
        }
        return [...types].sort();
      });
      const expected = [
        "assistant-text",
        "branch-summary",
        "busy",
        "command-part",
        "compaction-part",
        "fallback",
        "image",
        "image-group",
        "marker-branch",
        "marker-compaction",
        "marker-fallback",
        "marker-meta",
        "marker-notice",
        "marker-permission",
        "marker-ttsr",
        "redacted",
        "subagents",
        "system",
        "tail-spacer",
        "thinking",
        "tool",
        "user",
      ];
      assert.deepEqual(
        expected.filter((type) => !seen.includes(type)),
        [],
        `seen: ${seen}`,
      );

      // The reply's link to a screenshot taken ~220 messages earlier is found by paging back.
      await scrollUpTo(page, ".vask-local-image");
      const link = page.locator('.vask-local-image[data-state="found"] img');
      await page.waitForFunction(() => {
        const img = document.querySelector('.vask-local-image[data-state="found"] img');
        return img && img.complete && img.naturalWidth === 48;
      });
      assert.match(await link.first().getAttribute("src"), /\/agent\/asset\/[0-9a-f]{64}\?sig=/);
      // Viewed images of two tool calls are one group.
      await scrollUpTo(page, '.vask-row[data-row-type="image-group"]');
      await page.waitForFunction(
        () => document.querySelectorAll('.vask-row[data-row-type="image-group"] img.vask-image').length === 2,
      );
    } finally {
      await profile.close();
    }
  });

  test("a subagent opens read-only from its list, with its setup and its own messages", async () => {
    const { profile, page } = await openSession("ses_showcase");
    try {
      await scrollUpTo(page, '.vask-subagent[data-subagent-id="sa_showcase_1"]');
      // Dispatched on the element itself: a double click by position can land on the next entry when
      // the list settles between finding the entry and clicking it.
      await page.locator('.vask-subagent[data-subagent-id="sa_showcase_1"]').dispatchEvent("dblclick");
      await page.waitForURL(/\/agent\/session\/ses_showcase\/sub\/sa_showcase_1$/);
      await page.waitForSelector(".vask-subagent-view .vask-subagent-init");
      assert.match(await page.textContent(".vask-subagent-init"), /检查上传模块/);
      assert.match(await page.textContent(".vask-subagent-init"), /共 4 个工具/);
      await page.waitForSelector('.vask-subagent-view .vask-row[data-row-type="assistant-text"]');
      assert.match(await page.textContent(".vask-subagent-view .vask-transcript"), /检查上传模块：完成检查。/);
    } finally {
      await profile.close();
    }
  });

  test("a new font size keeps the first message in view where it was", async () => {
    const { profile, page } = await openSession("ses_long");
    try {
      await page.evaluate(async () => {
        const scroller = document.querySelector(".vask-transcript-scroller");
        scroller.scrollTop = scroller.scrollHeight / 2;
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      });
      await settle(page);
      // The first message row at least partly in view, and where its top is.
      const before = await page.evaluate(() => {
        const top = document.querySelector(".vask-transcript-scroller").getBoundingClientRect().top;
        for (const row of document.querySelectorAll(".vask-row")) {
          const rect = row.getBoundingClientRect();
          if (rect.bottom > top && /^(u|t|k|s)_/.test(row.dataset.rowId))
            return { id: row.dataset.rowId, offset: rect.top - top };
        }
        return null;
      });
      await page.evaluate(() => {
        document.documentElement.style.setProperty("--vask-font-size", "18px");
        window.dispatchEvent(new CustomEvent("vaskFontSizeChanged", { detail: { px: 18 } }));
      });
      await settle(page);
      await settle(page);
      const after = await page.evaluate((id) => {
        const scroller = document.querySelector(".vask-transcript-scroller");
        const row = document.querySelector(`.vask-row[data-row-id="${id}"]`);
        return row && row.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      }, before.id);
      assert.notEqual(after, null, `row ${before.id} left the view`);
      assert.ok(Math.abs(after - before.offset) <= 4, `row ${before.id} moved from ${before.offset} to ${after}`);
    } finally {
      await profile.close();
    }
  });

  test("a list hidden at zero size comes back at the row it showed", async () => {
    const { profile, page } = await openSession("ses_long");
    try {
      await page.evaluate(() => {
        const scroller = document.querySelector(".vask-transcript-scroller");
        scroller.scrollTop = scroller.scrollHeight / 3;
      });
      await settle(page);
      await settle(page);
      const before = await firstVisible(page);
      // Hidden as a collapsed pane would be: no size, and the browser drops the scroll offset.
      await page.evaluate(() => (document.querySelector(".vask-session-content").style.display = "none"));
      await settle(page);
      await page.evaluate(() => (document.querySelector(".vask-session-content").style.display = ""));
      await settle(page);
      await settle(page);
      const after = await page.evaluate((id) => {
        const scroller = document.querySelector(".vask-transcript-scroller");
        const row = document.querySelector(`.vask-row[data-row-id="${id}"]`);
        return row && row.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
      }, before.id);
      assert.notEqual(after, null, `row ${before.id} left the view`);
      assert.ok(Math.abs(after - before.offset) <= 2, `row ${before.id} moved from ${before.offset} to ${after}`);
    } finally {
      await profile.close();
    }
  });

  test("a reply opens its narration transcript, or says it failed; a retry shows its banner until it ends", async () => {
    const id = "ses_narration";
    await sessions({ do: "create", id, messages: 2, title: "narration" });
    const { profile, page } = await openSession(id);
    try {
      const reply = async (text, marker) => {
        await sessions({ do: "script", session: id, script: [{ do: "text", text }] });
        await prompt(id, "继续");
        await page.waitForFunction(
          (marker) =>
            [...document.querySelectorAll('.vask-assistant[data-streaming="0"]')].some(
              (row) => row.textContent.includes(marker) && row.querySelector(".vask-narration-toggle"),
            ),
          marker,
        );
        return page.locator(".vask-assistant", { hasText: marker }).last();
      };

      const spoken = await reply("第一句。第二句。第三句。", "第一句");
      const toggle = spoken.locator(".vask-narration-toggle");
      assert.equal(await toggle.getAttribute("title"), "朗读稿");
      await toggle.click();
      await spoken.locator('.vask-narration[data-state="shown"]').waitFor();
      assert.equal(await spoken.locator(".vask-narration").textContent(), "第二句。第三句。");
      assert.equal(await toggle.getAttribute("title"), "收起朗读稿");
      await toggle.click();
      await spoken.locator(".vask-narration").waitFor({ state: "detached" });

      // Nothing but code: the digest comes back empty.
      const codeOnly = await reply("```sh\nls -la\n```", "ls -la");
      await codeOnly.locator(".vask-narration-toggle").click();
      await codeOnly.locator('.vask-narration[data-state="failed"]').waitFor();
      assert.equal(await codeOnly.locator(".vask-narration").textContent(), "朗读稿生成失败");

      // The replies above came while the page was listening, so the retry's start is not missed.
      await engineConfig({ paceMs: 20 });
      await sessions({
        do: "script",
        session: id,
        script: [{ do: "retry", attempt: 2, delayMs: 60_000, error: "overloaded" }],
      });
      await prompt(id, "再来");
      await page.waitForFunction(
        () =>
          document.querySelector(".vask-session-status .vask-retry-banner")?.textContent === "第 2 次重试 · overloaded",
      );
      const cut = await fetch(`${standins.engineUrl}/agent/sessions/${id}/abort-retry`, { method: "POST" });
      assert.equal(cut.status, 200, await cut.text());
      await page.waitForFunction(() => !document.querySelector(".vask-session-status .vask-retry-banner"));
    } finally {
      await engineConfig({ paceMs: 0 });
      await profile.close();
    }
  });

  test("a todo row opens the list it carries, marking the tasks still to do", async () => {
    const id = "ses_todo_list";
    await sessions({ do: "create", id, messages: 2, title: "todo" });
    const items = [
      { content: "读代码", status: "completed" },
      { content: "写测试", status: "in_progress" },
      { content: "提交", status: "pending" },
    ];
    await sessions({
      do: "script",
      session: id,
      script: [
        { do: "tool", tool: "todo", args: { todos: items }, todoSnapshot: { items } },
        { do: "text", text: "列好了。" },
      ],
    });
    const { profile, page } = await openSession(id);
    try {
      await prompt(id, "列个清单");
      const card = page.locator('.vask-tool[data-tool="todo"]').last();
      await card.locator(".vask-todo-line").waitFor();
      const header = card.locator(".vask-tool-header");
      assert.equal(await header.getAttribute("title"), "展开待办");
      await header.click();
      await card.locator(".vask-todo-list").waitFor();
      const rows = await card
        .locator(".vask-todo-list li")
        .evaluateAll((lis) => lis.map((li) => [...li.children].map((span) => span.textContent)));
      assert.deepEqual(rows, [["读代码"], ["写测试", "进行中"], ["提交", "待办"]]);
      assert.equal(await header.getAttribute("title"), "收起待办");
      // The delta line toggles the list too.
      const line = card.locator(".vask-todo-line");
      assert.equal(await line.getAttribute("title"), "点击展开或收起");
      await line.click();
      await card.locator(".vask-todo-list").waitFor({ state: "detached" });
    } finally {
      await profile.close();
    }
  });
});
