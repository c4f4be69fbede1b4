import { createRoot, createSignal } from "solid-js";
import { describe, expect, test } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { DOCKED_KEY, createSidebarController, hasRoom, sidebarMode } from "./sidebarLayout";

describe("room for a docked sidebar", () => {
  const base = { roomy: false, dockPending: false, firstDockedMeasure: false };
  test.each([
    ["no measurement", { ...base, width: 0 }, null],
    ["a broken measurement", { ...base, width: Number.NaN }, null],
    ["620 px while roomy", { ...base, roomy: true, width: 620 }, true],
    ["619 px while roomy", { ...base, roomy: true, width: 619 }, false],
    ["640 px after losing room", { ...base, width: 640 }, false],
    ["660 px after losing room", { ...base, width: 660 }, true],
    ["640 px with a docking request pending", { ...base, dockPending: true, width: 640 }, true],
    ["640 px at the first measurement of a docked sidebar", { ...base, firstDockedMeasure: true, width: 640 }, true],
  ])("%s", (_, input, room) => {
    expect(hasRoom(input)).toBe(room);
  });

  test.each([
    [true, true, true, "docked"],
    [true, true, false, "floating"],
    [true, false, true, "floating"],
    [false, true, true, "drawer"],
  ] as const)("wide %s, preferred %s, roomy %s → %s", (wide, preferred, roomy, mode) => {
    expect(sidebarMode(wide, preferred, roomy)).toBe(mode);
  });
});

function controller(opts: { wide?: boolean; docked?: boolean } = {}) {
  const stored = new Map<string, string>();
  if (opts.docked) stored.set(DOCKED_KEY, "true");
  const dispatched: Array<[string, unknown]> = [];
  const clock = createFakeClock();
  const [wide, setWide] = createSignal(opts.wide ?? true);
  const c = createRoot(() =>
    createSidebarController({
      storage: { readText: (k) => stored.get(k) ?? null, writeText: (k, v) => stored.set(k, v) },
      clock,
      dispatch: (name, detail) => dispatched.push([name, detail]),
      wide,
    }),
  );
  return { c, stored, dispatched, clock, setWide };
}

describe("sidebar controller", () => {
  test("a docked sidebar keeps its place across the 620/660 band and takes it back only past 660", () => {
    const { c } = controller({ docked: true });
    c.measure(640);
    expect(c.mode()).toBe("docked");
    c.measure(630);
    expect(c.mode()).toBe("docked");
    c.measure(600);
    expect(c.mode()).toBe("floating");
    c.measure(650);
    expect(c.mode()).toBe("floating");
    c.measure(660);
    expect(c.mode()).toBe("docked");
  });

  test("docking in a narrow frame asks the split pane for width and floats the sidebar until there is room", () => {
    const { c, stored, dispatched } = controller();
    c.measure(500);
    c.toggleDocking(500, { rendered: 550, computed: 500 });
    expect(dispatched).toEqual([["vask:ensure-agent-pane-width", { minWidth: Math.ceil((621 * 550) / 500) }]]);
    expect(stored.get(DOCKED_KEY)).toBe("true");
    expect([c.mode(), c.floatingOpen(), c.dockPending()]).toEqual(["floating", true, true]);
    // The pending request lets 620 px count, and docking closes the floating sidebar.
    c.measure(625);
    expect([c.mode(), c.floatingOpen(), c.dockPending()]).toEqual(["docked", false, false]);
    c.toggleDocking(625, { rendered: 700, computed: 700 });
    expect([stored.get(DOCKED_KEY), c.mode()]).toEqual(["false", "floating"]);
  });

  test.each([
    ["narrow: the drawer opens, then closes", { wide: false }, ["drawer", true], ["drawer", false]],
    ["docked: it undocks", { docked: true }, ["floating", false], ["floating", true]],
    ["floating: it opens, then closes", {}, ["floating", true], ["floating", false]],
  ])("the menu button, %s", (_, opts, first, second) => {
    const { c } = controller(opts);
    c.measure(900);
    c.toggleSidebar();
    expect([c.mode(), c.shown()]).toEqual(first);
    c.toggleSidebar();
    expect([c.mode(), c.shown()]).toEqual(second);
  });

  test("after a close the left edge does not reopen it until the pointer has moved 20 px away (30 px and no button after a swipe)", () => {
    const { c } = controller();
    c.measure(900);
    expect(c.edgeMayOpen(4, 0)).toBe(true);
    c.openFloating();
    c.closeFloating("pointer");
    expect(c.edgeMayOpen(4, 0)).toBe(false);
    expect(c.edgeMayOpen(20, 0)).toBe(false);
    expect(c.edgeMayOpen(21, 1)).toBe(false);
    expect(c.edgeMayOpen(4, 0)).toBe(true);

    c.openFloating();
    c.closeFloating("swipe");
    expect(c.edgeMayOpen(25, 0)).toBe(false);
    expect(c.edgeMayOpen(31, 1)).toBe(false);
    expect(c.edgeMayOpen(4, 0)).toBe(false);
    expect(c.edgeMayOpen(31, 0)).toBe(false);
    expect(c.edgeMayOpen(4, 0)).toBe(true);
  });

  test("leaving the floating sidebar closes it after 160 ms unless something holds it open by then", async () => {
    const { c, clock } = controller();
    c.measure(900);
    c.openFloating();
    let held = true;
    c.scheduleClose(() => held);
    await clock.advance(160);
    expect(c.floatingOpen()).toBe(true);
    held = false;
    c.scheduleClose(() => held);
    await clock.advance(159);
    expect(c.floatingOpen()).toBe(true);
    await clock.advance(1);
    expect(c.floatingOpen()).toBe(false);
  });
});
