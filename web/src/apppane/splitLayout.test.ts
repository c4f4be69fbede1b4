import { createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import { GROUPS_KEY, builtinPaneRequest, parseGroups } from "./paneGroups";
import { PIXELS_KEY, RATIO_KEY, pixelsFromRatio, widthBounds } from "./paneWidth";
import { createSplitLayoutStore } from "./splitLayoutStore";

function memory(initial: Record<string, string> = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    storage: { readText: (k: string) => map.get(k), writeText: (k: string, v: string) => void map.set(k, v) },
  };
}
const layout = (initial: Record<string, string> = {}) => {
  const { map, storage } = memory(initial);
  return { map, store: createRoot(() => createSplitLayoutStore({ storage })) };
};

describe("the pane groups", () => {
  it("loads a damaged record as one conversation tab first, one tab per app and only known built-ins", () => {
    const stored = {
      left: {
        tabs: [
          { id: "plugin:notes", kind: "plugin", title: "notes", pluginId: "notes" },
          { id: "vask-chat:old", kind: "chat", title: "", sessionId: "s1" },
          { id: "vask-chat", kind: "chat", title: "我的对话", sessionId: "s2", colorKey: "blue" },
        ],
        activeTabId: "vask-chat:old",
      },
      right: {
        tabs: [
          { id: "vask-chat", kind: "chat", title: "x" },
          { id: "plugin:notes", kind: "plugin", title: "notes", pluginId: "notes" },
          { id: "plugin:notes-2", kind: "plugin", title: "notes", pluginId: "notes" },
          { id: "builtin:games", kind: "builtin", title: "games", builtinId: "games" },
          { id: "builtin:friends", kind: "builtin", title: "?", builtinId: "friends" },
          { id: "vask-history", kind: "history", title: "历史记录" },
          { id: "plugin:clock", kind: "plugin", title: "clock", pluginId: "clock" },
        ],
        activeTabId: "plugin:gone",
      },
    };
    expect(parseGroups(JSON.stringify(stored))).toEqual({
      left: {
        tabs: [
          { id: "vask-chat", kind: "chat", title: "Vask 对话", sessionId: "s1" },
          { id: "plugin:notes", kind: "plugin", title: "notes", pluginId: "notes" },
        ],
        activeTabId: "vask-chat",
      },
      right: {
        tabs: [
          { id: "builtin:friends", kind: "builtin", title: "friends", builtinId: "friends" },
          { id: "plugin:clock", kind: "plugin", title: "clock", pluginId: "clock" },
        ],
        activeTabId: "builtin:friends",
      },
    });
    for (const broken of ["{", "null", JSON.stringify({ left: { tabs: [] }, right: { tabs: [], activeTabId: "" } })])
      expect(parseGroups(broken).left.tabs.map((t) => t.id)).toEqual(["vask-chat"]);
  });

  it("accepts a built-in pane request only in its exact shape", () => {
    const cases: Array<[unknown, boolean]> = [
      [{ action: "friends" }, true],
      [{ action: "friends", peerId: "1234567890123456789" }, true],
      [{ action: "friends", peerId: "0123" }, false],
      [{ action: "friends", peerId: "12345678901234567890" }, false],
      [{ action: "friends", peerId: 123 }, false],
      [{ action: "friends", extra: 1 }, false],
      [{ action: "games" }, false],
      [{ action: "toString" }, false],
      ["friends", false],
      [null, false],
    ];
    for (const [detail, accepted] of cases)
      expect(builtinPaneRequest(detail) !== undefined, JSON.stringify(detail)).toBe(accepted);
  });
});

describe("the split layout", () => {
  it("sizes the conversation pane from the ratio within both panes' minimums", () => {
    expect(widthBounds(1400)).toEqual({ min: 360, max: 968 });
    expect(pixelsFromRatio(0.62, 1400)).toBe(861);
    const { store } = layout({ [RATIO_KEY]: "0.6200" });
    store.observeWidth(1400);
    expect(store.paneWidth()).toBe(861);
    expect(store.resizerShown()).toBe(true);
  });

  it("goes fullscreen by itself in compact mode and back when widened, while a chosen fullscreen stays", () => {
    const { store } = layout({ vask_ext_right_pane_open: "false" });
    store.observeWidth(1000);
    expect(store.compact()).toBe(true);
    store.toggleRightPane();
    expect([store.rightPaneOpen(), store.previewFullscreen()]).toEqual([true, true]);
    store.observeWidth(1100);
    expect([store.compact(), store.previewFullscreen()]).toEqual([false, false]);

    store.observeWidth(1000);
    store.toggleFill();
    store.observeWidth(1100);
    expect(store.previewFullscreen()).toBe(true);

    store.observeWidth(1000);
    store.exitFullscreen();
    store.showApp("notes");
    expect(store.previewFullscreen()).toBe(true);
    expect(store.groups().right).toEqual({
      tabs: [{ id: "plugin:notes", kind: "plugin", title: "notes", pluginId: "notes" }],
      activeTabId: "plugin:notes",
    });
  });

  it("turns stored pixels into a ratio only once the layout is first seen in split mode", () => {
    const { store, map } = layout({ [PIXELS_KEY]: "594" });
    store.observeWidth(1000);
    expect(map.has(RATIO_KEY)).toBe(false);
    store.observeWidth(1200);
    expect(map.get(RATIO_KEY)).toBe("0.5000");
    store.observeWidth(1400);
    expect(store.paneWidth()).toBe(694);
  });

  it("closes the right pane when dragged past the app's minimum and goes fullscreen on a release at the left edge", () => {
    const { store, map } = layout({ [RATIO_KEY]: "0.6200" });
    store.observeWidth(1400);
    expect(store.startDrag()).toBe(true);
    store.moveDrag(968 + 64);
    expect(store.appDragCollapsed()).toBe(true);
    store.moveDrag(968 + 40);
    expect(store.appDragCollapsed()).toBe(true);
    store.endDrag(968 + 40, 1100);
    expect([store.rightPaneOpen(), store.paneWidth(), store.resizing()]).toEqual([false, 861, false]);
    expect(map.has(PIXELS_KEY)).toBe(false);

    store.toggleRightPane();
    store.startDrag();
    store.moveDrag(300);
    expect(store.agentDragCollapsed()).toBe(false);
    store.endDrag(300, 20);
    expect([store.previewFullscreen(), store.paneWidth()]).toEqual([true, 861]);

    store.exitFullscreen();
    store.startDrag();
    store.moveDrag(700);
    store.endDrag(700, 760);
    expect([map.get(PIXELS_KEY), map.get(RATIO_KEY)]).toEqual(["700", "0.5043"]);
    expect(store.resizeByKey("End", false)).toBe(true);
    expect(store.paneWidth()).toBe(968);
    store.resizeByKey("ArrowLeft", true);
    expect(map.get(PIXELS_KEY)).toBe("904");
    // A wider window keeps the chosen share, not the first one.
    store.observeWidth(2000);
    expect(store.paneWidth()).toBe(Math.round((904 / 1388) * 1988));
  });

  it("persists the groups on every change and widens the conversation on request", () => {
    const { store, map } = layout({ [RATIO_KEY]: "0.3000" });
    store.observeWidth(1400);
    store.showBuiltin("friends");
    expect(JSON.parse(map.get(GROUPS_KEY)!).right.activeTabId).toBe("builtin:friends");
    store.ensureAgentWidth(5000);
    expect(store.paneWidth()).toBe(968);
  });

  it("asks the frame to keep the page shown only for a pane that page asked for beside itself", () => {
    const revealed: unknown[] = [];
    const store = createRoot(() =>
      createSplitLayoutStore({ storage: memory().storage, onReveal: (detail) => void revealed.push(detail) }),
    );
    store.showBuiltin("friends", { besidePage: true });
    store.showBuiltin("friends");
    store.showApp("notes");
    expect(revealed).toEqual([{ builtin: "friends", keepPage: true }, { builtin: "friends" }, {}]);
  });
});
