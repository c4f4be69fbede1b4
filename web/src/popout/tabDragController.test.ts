import { describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { createFakePopoutBus } from "../test-support/fakePopoutBus";
import { POPOUT_EVENTS } from "./popoutEvents";
import { type TabDragHooks, createTabDragController } from "./tabDragController";

// A window 1000 × 800 on the screen at (2000, 100); the strip spans y 0…40 and holds three 100 px
// tabs. Pointer events are plain objects handed to the controller's listeners.

type Listener = (e: unknown) => void;

function rectOf(left: number, top: number, width: number, height: number) {
  return { left, top, width, height, right: left + width, bottom: top + height, x: left, y: top };
}

function setup(
  options: {
    popoutTab?: () => Promise<unknown>;
    whole?: boolean;
    windowPosition?: () => Promise<{ x: number; y: number } | undefined>;
  } = {},
) {
  const clock = createFakeClock();
  const listeners = new Map<string, Set<Listener>>();
  const view = {
    innerWidth: 1000,
    innerHeight: 800,
    document,
    addEventListener: (name: string, h: Listener) =>
      (listeners.get(name) ?? listeners.set(name, new Set()).get(name)!).add(h),
    removeEventListener: (name: string, h: Listener) => listeners.get(name)?.delete(h),
  } as unknown as Window;
  const tabs = ["plugin:a", "plugin:b", "plugin:c"].map((id, i) => ({
    dataset: { tabId: id },
    getBoundingClientRect: () => rectOf(i * 100, 0, 100, 40),
  }));
  const strip = {
    getBoundingClientRect: () => rectOf(0, 0, 1000, 40),
    querySelectorAll: () => tabs,
  } as unknown as HTMLElement;
  const { bus, emitted, named } = createFakePopoutBus();
  const commands = {
    popoutTab: vi.fn(options.popoutTab ?? (() => Promise.resolve(null))),
    move: vi.fn(),
    grab: vi.fn(),
    dock: vi.fn(),
    list: vi.fn(async () => []),
  };
  const frames: (() => void)[] = [];
  const hooks: TabDragHooks = {
    label: "main",
    strip: () => strip,
    submitTearOff: vi.fn(),
    submitMove: vi.fn(),
    liveReorder: vi.fn(),
    windowSize: () => ({ width: 720, height: 640 }),
    tearsWholeWindow: () => options.whole ?? false,
    onDragState: vi.fn(),
  };
  const controller = createTabDragController(hooks, {
    clock,
    bus,
    commands,
    newLabel: () => "popout:new",
    view,
    requestFrame: (f) => frames.push(f),
    windowPosition: options.windowPosition,
  });
  const pointer = (
    name: string,
    clientX: number,
    clientY: number,
    buttons = 1,
    screen = { x: 2000 + clientX, y: 100 + clientY },
  ) => {
    const e = {
      pointerId: 1,
      button: 0,
      buttons,
      clientX,
      clientY,
      screenX: screen.x,
      screenY: screen.y,
      preventDefault: vi.fn(),
    };
    for (const h of [...(listeners.get(name) ?? [])]) h(e);
    return e;
  };
  const start = (x = 130, y = 20) =>
    controller.startTabDrag(
      { id: "plugin:b", title: "B" },
      pointer("none", x, y) as unknown as PointerEvent,
      tabs[1] as unknown as HTMLElement,
    );
  const runFrames = () => frames.splice(0).forEach((f) => f());
  return { clock, controller, hooks, commands, emitted, named, pointer, start, runFrames, bus, listeners };
}

describe("the tab drag controller", () => {
  it("reorders within the strip and ignores moves under 5 px", () => {
    const t = setup();
    t.start(130, 20);
    t.pointer("pointermove", 133, 22);
    expect(t.hooks.liveReorder).not.toHaveBeenCalled();
    t.pointer("pointermove", 260, 30);
    t.pointer("pointermove", 270, 60); // 40 px below the start but still within the slack of the strip's bottom
    expect(t.hooks.liveReorder).toHaveBeenCalledTimes(1);
    expect(t.hooks.liveReorder).toHaveBeenCalledWith("plugin:b", 2);
    expect(t.hooks.onDragState).toHaveBeenLastCalledWith({
      draggingTabId: "plugin:b",
      ghost: { left: 240, top: 0, width: 100 },
    });
    expect(t.commands.popoutTab).not.toHaveBeenCalled();
    expect(t.controller.consumeClickSuppression()).toBe(true);
    expect(t.controller.consumeClickSuppression()).toBe(false);
  });

  it.each([
    ["below the strip's slack", 140, 80],
    ["out of the viewport sideways", 1010, 30],
  ])("tears off %s and creates the window at the grab point", async (_name, x, y) => {
    const t = setup();
    t.start(130, 20);
    t.pointer("pointermove", x, y);
    expect(t.named(POPOUT_EVENTS.stripQuery)).toEqual([{ requester: "main" }]);
    // grab point (30, 20): origin = screen point − 68 − 30, screen point − 20
    const rect = { x: 2000 + x - 98, y: 100 + y - 20, width: 720, height: 640 };
    expect(t.commands.popoutTab).toHaveBeenCalledWith({
      label: "popout:new",
      route: "?popout-window=popout%3Anew",
      ...rect,
    });
    await t.clock.settle();
    expect(t.hooks.submitTearOff).toHaveBeenCalledWith({
      tabId: "plugin:b",
      fromLabel: "main",
      newLabel: "popout:new",
      rect,
    });
  });

  it("submits the tear-off in the same task as the window's answer", async () => {
    let answer!: () => void;
    const t = setup({ popoutTab: () => new Promise((resolve) => (answer = () => resolve(null))) });
    t.start();
    t.pointer("pointermove", 140, 300);
    const order: string[] = [];
    (t.hooks.submitTearOff as ReturnType<typeof vi.fn>).mockImplementation(() => order.push("registry"));
    answer();
    await Promise.resolve().then(() => order.push("next task"));
    expect(order[0]).toBe("registry");
  });

  it("hands over no window before it exists and checks again 400 ms after it does", async () => {
    for (const moveAfterMaking of [true, false]) {
      let answer!: () => void;
      const t = setup({ popoutTab: () => new Promise((resolve) => (answer = () => resolve(null))) });
      t.start();
      t.pointer("pointermove", 140, 300);
      await t.clock.advance(600); // the shell is still making the window
      expect(t.commands.grab).not.toHaveBeenCalled();
      answer();
      await t.clock.settle();
      // The moves the shell held up while making it arrive now.
      await t.clock.advance(10);
      if (moveAfterMaking) t.pointer("pointermove", 150, 310);
      await t.clock.advance(380);
      expect(t.commands.grab).not.toHaveBeenCalled();
      await t.clock.advance(20);
      expect(t.commands.grab.mock.calls).toEqual(moveAfterMaking ? [] : [["popout:new"]]);
    }
  });

  it("hands over only when no move held up in the shell arrives before its answer to a question", async () => {
    for (const heldUpMove of [true, false]) {
      const t = setup();
      let answer!: () => void;
      t.commands.list.mockImplementation(() => new Promise((resolve) => (answer = () => resolve([]))));
      t.start();
      t.pointer("pointermove", 140, 300);
      await t.clock.advance(400);
      expect(t.commands.list).toHaveBeenCalledTimes(1);
      if (heldUpMove) t.pointer("pointermove", 150, 310);
      answer();
      await t.clock.settle();
      expect(t.commands.grab.mock.calls).toEqual(heldUpMove ? [] : [["popout:new"]]);
    }
  });

  it("follows the pointer by animation frames and hands over after 400 ms without a move", async () => {
    const t = setup();
    t.start(130, 20);
    t.pointer("pointermove", 140, 300);
    await t.clock.settle();
    t.pointer("pointermove", 150, 310);
    t.pointer("pointermove", 160, 320);
    t.runFrames();
    expect(t.commands.move).toHaveBeenLastCalledWith("popout:new", 2000 + 160 - 98, 100 + 320 - 20);
    await t.clock.advance(300);
    t.pointer("pointermove", 170, 330);
    await t.clock.advance(100);
    expect(t.commands.grab).not.toHaveBeenCalled();

    const idle = setup();
    idle.start();
    idle.pointer("pointermove", 140, 300);
    await idle.clock.advance(400);
    expect(idle.commands.grab).toHaveBeenCalledWith("popout:new");
    expect(idle.named(POPOUT_EVENTS.overlap)).toEqual([{ source: "main", targetLabel: null }]);
    const moves = idle.commands.move.mock.calls.length;
    idle.pointer("pointermove", 500, 500);
    idle.runFrames();
    idle.pointer("pointerup", 500, 500, 0);
    expect(idle.commands.move).toHaveBeenCalledTimes(moves);
    expect(idle.named(POPOUT_EVENTS.geometry)).toEqual([]);
  });

  it("hits another window's strip with 12 px slack and drops as a move", async () => {
    const t = setup();
    t.start(130, 20);
    t.pointer("pointermove", 140, 300);
    await t.clock.settle();
    t.bus.emit(POPOUT_EVENTS.stripRect, {
      requester: "main",
      label: "popout:other",
      rect: { x: 500, y: 500, width: 300, height: 40 },
    });
    t.bus.emit(POPOUT_EVENTS.stripRect, {
      requester: "someone",
      label: "popout:far",
      rect: { x: 0, y: 0, width: 9999, height: 9999 },
    });
    t.bus.emit(POPOUT_EVENTS.stripRect, {
      requester: "main",
      label: "popout:new",
      rect: { x: 0, y: 0, width: 9999, height: 9999 },
    });
    const at = (sx: number, sy: number) => {
      t.pointer("pointermove", sx - 2000, sy - 100);
      t.runFrames();
    };
    at(487, 520);
    expect(t.named(POPOUT_EVENTS.overlap)).toEqual([]);
    at(488, 552);
    expect(t.named(POPOUT_EVENTS.overlap)).toEqual([{ source: "main", targetLabel: "popout:other" }]);
    at(490, 550);
    expect(t.named(POPOUT_EVENTS.overlap)).toHaveLength(1);
    t.pointer("pointerup", 490 - 2000, 550 - 100, 0);
    expect(t.named(POPOUT_EVENTS.overlap).at(-1)).toEqual({ source: "main", targetLabel: null });
    expect(t.hooks.submitMove).toHaveBeenCalledWith({
      tabId: "plugin:b",
      fromLabel: "popout:new",
      toLabel: "popout:other",
      index: null,
    });
    expect(t.named(POPOUT_EVENTS.geometry)).toEqual([]);
    expect(document.body.classList.contains("vask-popout-dragging")).toBe(false);
    expect(t.listeners.get("pointermove")?.size).toBe(0);
  });

  it("drops over no strip as the window's geometry, also on a move without buttons", async () => {
    const t = setup();
    t.start(130, 20);
    t.pointer("pointermove", 140, 300);
    await t.clock.settle();
    t.pointer("pointermove", 400, 500);
    t.runFrames();
    t.pointer("pointermove", 400, 500, 0);
    expect(t.named(POPOUT_EVENTS.geometry)).toEqual([
      { label: "popout:new", rect: { x: 2302, y: 580, width: 720, height: 640 } },
    ]);
    expect(t.hooks.submitMove).not.toHaveBeenCalled();
  });

  it("drops at the pointer's last place when no frame came for the last moves", async () => {
    const t = setup();
    t.start(130, 20);
    t.pointer("pointermove", 140, 300);
    await t.clock.settle();
    t.pointer("pointermove", 400, 500);
    t.pointer("pointerup", 400, 500, 0);
    expect(t.commands.move).toHaveBeenLastCalledWith("popout:new", 2302, 580);
    expect(t.named(POPOUT_EVENTS.geometry)).toEqual([
      { label: "popout:new", rect: { x: 2302, y: 580, width: 720, height: 640 } },
    ]);
    t.runFrames();
    expect(t.commands.move).toHaveBeenCalledTimes(2);
  });

  it("ends a drag whose release it never heard when the same pointer presses again", async () => {
    const t = setup();
    t.start(130, 20);
    t.pointer("pointermove", 140, 300);
    await t.clock.settle();
    t.pointer("pointermove", 400, 500);
    t.runFrames();
    // The release went elsewhere; the next press is a new drag, and the torn window keeps its place.
    t.start(130, 20);
    expect(t.named(POPOUT_EVENTS.geometry)).toEqual([
      { label: "popout:new", rect: { x: 2302, y: 580, width: 720, height: 640 } },
    ]);
    expect(document.body.classList.contains("vask-popout-dragging")).toBe(true);
    expect(t.listeners.get("pointermove")?.size).toBe(1);
    t.pointer("pointermove", 30, 20);
    expect(t.hooks.liveReorder).toHaveBeenLastCalledWith("plugin:b", 0);
    t.pointer("pointerup", 30, 20, 0);
    expect(document.body.classList.contains("vask-popout-dragging")).toBe(false);
  });

  it("returns to reordering when the window cannot be made", async () => {
    const t = setup({ popoutTab: () => Promise.reject("no") });
    t.start(130, 20);
    t.pointer("pointermove", 140, 300);
    await t.clock.settle();
    expect(t.hooks.submitTearOff).not.toHaveBeenCalled();
    t.pointer("pointermove", 30, 20);
    expect(t.hooks.liveReorder).toHaveBeenCalledWith("plugin:b", 0);
    await t.clock.advance(400);
    expect(t.commands.grab).not.toHaveBeenCalled();
  });

  it("moves its own window when it tears off the only tab of a pop-out", async () => {
    const t = setup({ whole: true });
    t.start(130, 20);
    t.pointer("pointermove", 140, 300);
    t.pointer("pointermove", 150, 310);
    t.runFrames();
    expect(t.commands.popoutTab).not.toHaveBeenCalled();
    expect(t.commands.move).toHaveBeenCalledWith("main", 2052, 390);
  });

  it("follows the pointer from where it moved itself, not from the screen point the page reports", async () => {
    let place!: (at: { x: number; y: number }) => void;
    const t = setup({ whole: true, windowPosition: () => new Promise((resolve) => (place = resolve)) });
    t.start(130, 20);
    // The window is where the controller last put it; the pointer's place inside it is all the page
    // knows for sure, while the reported screen point trails the moving window.
    let windowAt = { x: 2000, y: 100 };
    const stale = { x: 2000 + 7, y: 100 - 5 };
    // Until the shell has told where the window lies, it does not tear off.
    t.pointer("pointermove", 140, 300, 1, stale);
    t.runFrames();
    expect(t.named(POPOUT_EVENTS.stripQuery)).toEqual([]);
    place(windowAt);
    await t.clock.settle();
    const pointerAt = (sx: number, sy: number) => {
      t.pointer("pointermove", sx - windowAt.x, sy - windowAt.y, 1, stale);
      t.runFrames();
      const [, x, y] = t.commands.move.mock.calls.at(-1) ?? [];
      if (x !== undefined) windowAt = { x, y };
    };
    // grab point (30, 20): the window's left edge lies 98 px left of the pointer, its top 20 px above
    for (const [sx, sy] of [
      [2140, 400],
      [2150, 410],
      [2150, 410],
      [2170, 430],
      [2169, 431],
    ])
      pointerAt(sx, sy);
    expect(t.commands.move.mock.calls.slice(-3)).toEqual([
      ["main", 2052, 390],
      ["main", 2072, 410],
      ["main", 2071, 411],
    ]);
    t.pointer("pointerup", 2169 - windowAt.x, 431 - windowAt.y, 0, stale);
    expect(t.named(POPOUT_EVENTS.geometry)).toEqual([
      { label: "main", rect: { x: 2071, y: 411, width: 720, height: 640 } },
    ]);
  });
});
