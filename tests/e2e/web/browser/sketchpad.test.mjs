// The sketchpad in Chromium against the stand-ins: opened from the home composer's toolkit, a
// rectangle drawn with the mouse, filled inside and partly erased, the theme's paper read again,
// the board kept across a reload, inserted into the composer and exported as a download; the
// other shapes, and the board giving way to a standalone page.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { launchProfile, standinsForTests, useStandins } from "./support.mjs";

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
    await page.setViewportSize({ width: 1280, height: 800 });
    await useStandins(page, standins);
    await page.addInitScript(() => localStorage.setItem("vask:startup-splash-seen", "1"));
  },
});

async function openSketchpad() {
  await page.goto(`${standins.webUrl}/agent`);
  await page.waitForSelector('.vask-agent-home[data-route="home"]');
  await page.locator(".vask-agent-home .vask-composer-toolkit-button").click();
  await page.locator('[role="menuitem"][data-item="sketchpad"]').click();
  await page.locator(".vask-sketchpad-canvas").waitFor();
  // The board is fitted once the history is loaded.
  await page.waitForFunction(() => document.querySelector(".vask-sketchpad-name")?.value === "画板 1");
}

/** Client coordinates of a board point. */
async function at(x, y) {
  const box = await page.locator(".vask-sketchpad-canvas").boundingBox();
  return { x: box.x + (x * box.width) / 1600, y: box.y + (y * box.height) / 1000 };
}

/** The displayed pixel at a board point, read from the canvas. */
function pixel(x, y) {
  return page.evaluate(
    ([bx, by]) => {
      const canvas = document.querySelector(".vask-sketchpad-canvas");
      const px = Math.floor((bx / 1600) * canvas.width);
      const py = Math.floor((by / 1000) * canvas.height);
      return [...canvas.getContext("2d").getImageData(px, py, 1, 1).data];
    },
    [x, y],
  );
}

/** The theme's paper, as the board paints it: the page's "--ma-base" as an opaque pixel. */
function paper() {
  return page.evaluate(() => {
    const ctx = document.createElement("canvas").getContext("2d");
    ctx.fillStyle = getComputedStyle(document.documentElement).getPropertyValue("--ma-base").trim();
    ctx.fillRect(0, 0, 1, 1);
    return [...ctx.getImageData(0, 0, 1, 1).data];
  });
}

describe("the sketchpad", () => {
  test("draw a rectangle, fill and erase, re-read the theme, keep the board across a reload, insert it and export it; Escape closes", async () => {
    await openSketchpad();
    await page.locator('[data-tool="rect"]').click();
    // An ink far from the paper of either base, so the fill stops at it.
    await page.locator('.vask-sketchpad-swatch[data-color="#F59E0B"]').click();
    const from = await at(400, 300);
    const to = await at(1000, 700);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
    await page.mouse.move(to.x, to.y);
    await page.mouse.up();
    await page.locator('[data-tool="fill"]').click();
    await page.locator('.vask-sketchpad-swatch[data-color="#EF4444"]').click();
    const inside = await at(700, 500);
    await page.mouse.click(inside.x, inside.y);
    // Inside is red; outside the rectangle the paper stays (between the grid's dots).
    assert.deepEqual(await pixel(700, 510), [239, 68, 68, 255]);
    const themePaper = await paper();
    assert.deepEqual(await pixel(200, 510), themePaper);

    // The eraser cuts the strokes only: paper shows through.
    await page.locator('[data-tool="eraser"]').click();
    const left = await at(500, 500);
    const right = await at(900, 500);
    await page.mouse.move(left.x, left.y);
    await page.mouse.down();
    await page.mouse.move(right.x, right.y, { steps: 4 });
    await page.mouse.up();
    assert.deepEqual(await pixel(700, 500), themePaper);
    assert.deepEqual(await pixel(700, 560), [239, 68, 68, 255]);

    // The other base's paper is read again, and the replayed fill covers the same region.
    await page.evaluate(() => {
      const root = document.documentElement;
      root.dataset.vaskTheme = root.dataset.vaskTheme === "light" ? "dark" : "light";
      window.dispatchEvent(new Event("vaskThemeChanged"));
    });
    const otherPaper = await paper();
    assert.notDeepEqual(otherPaper, themePaper);
    await page.waitForFunction((expected) => {
      const canvas = document.querySelector(".vask-sketchpad-canvas");
      const seen = canvas.getContext("2d").getImageData(2, Math.floor(canvas.height / 2), 1, 1).data;
      return expected.every((channel, i) => seen[i] === channel);
    }, otherPaper);
    assert.deepEqual(await pixel(700, 500), otherPaper);
    assert.deepEqual(await pixel(700, 560), [239, 68, 68, 255]);

    await page.locator(".vask-sketchpad-status", { hasText: "已保存" }).waitFor();
    await page.reload();
    await page.waitForSelector('.vask-agent-home[data-route="home"]');
    await page.locator(".vask-agent-home .vask-composer-toolkit-button").click();
    await page.locator('[role="menuitem"][data-item="sketchpad"]').click();
    await page.locator(".vask-sketchpad-history li", { hasText: "画板 1" }).waitFor();
    await page.waitForFunction(() => document.querySelector('[data-action="undo"]')?.disabled === false);
    assert.deepEqual(await pixel(700, 560), [239, 68, 68, 255]);
    assert.deepEqual(await pixel(700, 500), await paper());

    const download = page.waitForEvent("download");
    await page.locator('[data-action="export"]').click();
    assert.equal((await download).suggestedFilename(), "画板 1.png");

    await page.locator('[data-action="insert"]').click();
    await page.locator(".vask-sketchpad").waitFor({ state: "detached" });
    const sketch = page.locator('.vask-agent-home .vask-composer-attachment[title="画板 1.png"] img');
    await sketch.waitFor();
    assert.match(await sketch.getAttribute("src"), /^data:image\/png;base64,/);

    await page.locator(".vask-agent-home .vask-composer-toolkit-button").click();
    await page.locator('[role="menuitem"][data-item="sketchpad"]').click();
    await page.locator(".vask-sketchpad-canvas").waitFor();
    await page.keyboard.press("Escape");
    await page.locator(".vask-sketchpad").waitFor({ state: "detached" });
  });

  test("line, arrow and ellipse draw their shapes; a standalone page closes the board", async () => {
    await page.goto(`${standins.webUrl}/agent`);
    await page.waitForSelector('.vask-agent-home[data-route="home"]');
    await page.locator(".vask-agent-home .vask-composer-toolkit-button").click();
    await page.locator('[role="menuitem"][data-item="sketchpad"]').click();
    await page.locator('[data-action="new"]').click();
    await page.waitForFunction(() => document.querySelector(".vask-sketchpad-name")?.value === "画板 2");
    await page.locator('.vask-sketchpad-swatch[data-color="#3B82F6"]').click();
    await page.locator(".vask-sketchpad-tools select").selectOption("16");
    const drag = async (tool, [x1, y1], [x2, y2]) => {
      await page.locator(`[data-tool="${tool}"]`).click();
      const from = await at(x1, y1);
      const to = await at(x2, y2);
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(to.x, to.y, { steps: 3 });
      await page.mouse.up();
    };
    await drag("line", [200, 150], [700, 150]);
    await drag("arrow", [200, 400], [700, 400]);
    await drag("ellipse", [900, 250], [1300, 650]);

    const ink = [59, 130, 246, 255];
    const blank = await paper();
    // Board points, each with what a faulty shape would show there instead.
    const probes = [
      ["the line's middle", [450, 150], ink],
      ["no head on a line", [663, 130], blank],
      ["the arrow's shaft", [450, 400], ink],
      // Three quarters along the upper head: 28° off the shaft, 56 units long at width 16.
      ["the arrow's upper head", [663, 380], ink],
      ["the arrow's lower head", [663, 420], ink],
      ["the ellipse's right edge", [1300, 450], ink],
      ["the ellipse's outline at 45°", [1241, 309], ink],
      ["no corner on an ellipse", [1300, 250], blank],
      ["an unfilled ellipse", [1100, 450], blank],
    ];
    for (const [name, [x, y], expected] of probes) assert.deepEqual(await pixel(x, y), expected, name);

    // A full page replaces the agent view: the board gives way.
    await page.evaluate(() => {
      history.pushState(null, "", "/agent/settings");
      window.dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.locator(".vask-sketchpad").waitFor({ state: "detached" });
  });
});
