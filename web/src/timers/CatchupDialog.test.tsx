import { render } from "solid-js/web";
import { afterEach, describe, expect, it } from "vitest";
import { CatchupDialog } from "./CatchupDialog";
import { TimersProvider } from "./timersStore";
import { createWorld, timer } from "./timersTestKit";

// The dialog over the scheduler: each button reaches the action of its own timer, and the dialog
// leaves once nothing is left to choose.

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
});

const button = (item: Element | Document, text: string) =>
  [...item.querySelectorAll("button")].find((b) => b.textContent === text)!;

describe("catch-up dialog", () => {
  it("lists the overdue timers; run starts one, skip reports the other, then it closes", async () => {
    const world = createWorld();
    const now = world.clock.now();
    world.timers.push(
      timer("a", now - 3 * 3_600_000, { name: "周报" }),
      timer("b", now - 20 * 60_000, {
        name: "巡检",
        schedule: { kind: "calendar", unit: "week", weekday: 1, time: "08:00" },
      }),
    );
    const timers = world.scheduler("w");
    await timers.startTimerScheduler();
    const host = document.createElement("div");
    dispose = render(
      () => (
        <TimersProvider value={timers}>
          <CatchupDialog />
        </TimersProvider>
      ),
      host,
    );
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.querySelector("h2")!.textContent).toBe("你离开期间有 2 个定时任务到期未执行");
    const items = [...dialog.querySelectorAll("li")];
    expect(items.map((li) => li.querySelector(".vask-timer-catchup-meta")!.textContent)).toEqual([
      "每小时 · 应执行于 3 小时前",
      "每周1 08:00 · 应执行于 20 分钟前",
    ]);

    button(items[0], "立即执行").click();
    button(items[1], "跳过").click();
    await world.clock.settle();
    await world.clock.settle();
    expect(world.reports.map((r) => [r.slotId, r.status, r.source]).sort()).toEqual([
      [`a:${now - 3 * 3_600_000}`, "running", "catchup"],
      [`b:${now - 20 * 60_000}`, "skipped", "catchup"],
    ]);
    expect(world.prompts[0].text).toMatch(/^【系统指令】.*定时器 ID：a，名称：「周报」/);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    timers.stopTimerScheduler();
  });
});
