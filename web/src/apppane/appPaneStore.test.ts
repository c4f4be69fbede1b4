import { createRoot } from "solid-js";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createAppUpdatesStore } from "../market/appUpdatesStore";
import { appIdOf } from "../miniapps/appRecord";
import * as ext from "../services/daemon/extensions";
import { searchMarket } from "../services/daemon/marketSearch";
import { createFakeClock } from "../test-support/fakeClock";
import { useDesktopInfo, useStandin } from "../test-support/standin";
import { LIST_RETRY_MS, createAppPaneStore } from "./appPaneStore";
import { GROUPS_KEY } from "./paneGroups";
import { createSplitLayoutStore } from "./splitLayoutStore";

const daemon = useStandin("daemon");

useDesktopInfo(() => ({ daemonUrl: daemon.url }));
beforeEach(() => daemon.role.extensions.reset());

const foreground = (id: string) => fetch(`${daemon.url}/ext/${id}/foreground`, { method: "POST" });

function pane(stored: Record<string, string> = {}, heldElsewhere?: (tabId: string) => boolean) {
  const map = new Map(Object.entries(stored));
  const storage = { readText: (k: string) => map.get(k), writeText: (k: string, v: string) => void map.set(k, v) };
  const clock = createFakeClock();
  const toast = vi.fn();
  const dispatch = vi.fn();
  return createRoot(() => {
    const layout = createSplitLayoutStore({ storage });
    const updates = createAppUpdatesStore({
      client: { searchMarket, installFromMarket: ext.installFromMarket },
      clock,
    });
    const store = createAppPaneStore({
      client: ext,
      installUpdate: updates.installMarketplaceAppUpdate,
      layout,
      clock,
      storage,
      toast,
      dispatch,
      mobile: { isActive: () => false, toggle: () => undefined },
      heldElsewhere,
    });
    return { store, layout, updates, clock, toast, dispatch, map };
  });
}

const rightTabs = (layout: ReturnType<typeof pane>["layout"]) => layout.groups().right.tabs.map((t) => t.id);
const listRequests = () => daemon.role.service.log.filter((r) => r.path === "/ext/list").length;

describe("the app pane's list", () => {
  it("drops an older answer that arrives after a newer one", async () => {
    const { store } = pane();
    daemon.setFaults([{ method: "GET", path: "/ext/list", delayMs: 150, times: 1 }]);
    const slow = store.loadList();
    await vi.waitFor(() => expect(listRequests()).toBe(1));
    await foreground("plain-notes");
    await store.loadList();
    await slow;
    expect(store.shownApps().map(appIdOf)).toEqual(["plain-notes"]);
  });

  it("tries a failed load once more after 1,200 ms", async () => {
    const { store, clock } = pane();
    daemon.setFaults([{ method: "GET", path: "/ext/list", status: 500, times: 2 }]);
    await store.loadList();
    await store.loadList();
    expect(clock.pending).toBe(1);
    await clock.advance(LIST_RETRY_MS - 1);
    expect(listRequests()).toBe(2);
    await clock.advance(1);
    await vi.waitFor(() => expect(store.loaded()).toBe(true));
    expect(listRequests()).toBe(3);
  });

  it("adds a tab for every shown app on the first load only, and drops tabs of apps that went away", async () => {
    await foreground("plain-notes");
    await foreground("weather-glance");
    const stored = {
      left: { tabs: [], activeTabId: "" },
      right: {
        tabs: [{ id: "plugin:gone-app", kind: "plugin", title: "gone-app", pluginId: "gone-app" }],
        activeTabId: "plugin:gone-app",
      },
    };
    const { store, layout } = pane({ [GROUPS_KEY]: JSON.stringify(stored) });
    await store.loadList();
    expect(rightTabs(layout)).toEqual(["plugin:plain-notes", "plugin:weather-glance"]);
    await store.closeTab("plugin:weather-glance");
    expect(store.shownApps().map(appIdOf)).toEqual(["plain-notes"]);
    await store.loadList();
    expect(rightTabs(layout)).toEqual(["plugin:plain-notes"]);

    await fetch(`${daemon.url}/ext/plain-notes`, { method: "DELETE" });
    await store.loadList();
    expect(rightTabs(layout)).toEqual([]);
  });

  it("gives no tab on the first load to a shown app whose tab a pop-out window holds", async () => {
    await foreground("plain-notes");
    await foreground("weather-glance");
    const { store, layout } = pane({}, (tabId) => tabId === "plugin:weather-glance");
    await store.loadList();
    expect(rightTabs(layout)).toEqual(["plugin:plain-notes"]);
  });

  it("closing the last tab closes the right pane and stops an app without background mode", async () => {
    await foreground("weather-glance");
    const { store, layout } = pane();
    await store.loadList();
    await store.closeTab("plugin:weather-glance");
    expect(layout.rightPaneOpen()).toBe(false);
    expect(daemon.role.extensions.state.get().installed.find((a) => a.manifest.id === "weather-glance")!.status).toBe(
      "stopped",
    );
  });
});

describe("updating an app in place", () => {
  it("reopens the updated app and refreshes its frames", async () => {
    await foreground("weather-glance");
    const { store, updates, toast, dispatch } = pane();
    await Promise.all([store.loadList(), updates.refreshMarketplaceAppUpdates()]);
    const running = store.updateInPlace("weather-glance");
    expect(store.updates()["weather-glance"]).toMatchObject({ phase: "updating", installed: false });
    await running;
    expect(store.updates()).toEqual({});
    expect(dispatch).toHaveBeenCalledWith("vask.ext.tab.refresh", { pluginId: "weather-glance" });
    expect(toast).toHaveBeenCalledWith("应用已更新到最新版本", "success");
  });

  it("keeps the tab with the joined error text when the reopen fails, and retries only the reopen", async () => {
    await foreground("weather-glance");
    const { store, updates, layout } = pane();
    await Promise.all([store.loadList(), updates.refreshMarketplaceAppUpdates()]);
    daemon.setFaults([
      { method: "POST", path: "/ext/weather-glance/foreground", status: 500, body: { ok: false, error: "端口被占用" } },
    ]);
    await store.updateInPlace("weather-glance");
    expect(store.updates()["weather-glance"]).toMatchObject({
      phase: "error",
      installed: true,
      error: "更新已完成，重新打开失败；端口被占用",
    });
    expect(rightTabs(layout)).toEqual(["plugin:weather-glance"]);

    daemon.setFaults([]);
    const installs = () => daemon.role.service.log.filter((r) => r.path.startsWith("/ext/market/download")).length;
    const before = installs();
    await store.updateInPlace("weather-glance");
    expect(installs()).toBe(before);
    expect(store.updates()).toEqual({});
  });

  it("drops a failed update's notice when the app is focused, also when it shows outside the pane", async () => {
    await foreground("weather-glance");
    const { store, updates } = pane();
    await Promise.all([store.loadList(), updates.refreshMarketplaceAppUpdates()]);
    daemon.setFaults([{ method: "POST", path: "/ext/weather-glance/foreground", status: 500 }]);
    await store.updateInPlace("weather-glance");
    expect(store.updates()["weather-glance"]?.phase).toBe("error");
    const show = vi.fn();
    store.focusApp("weather-glance", show);
    expect(store.updates()).toEqual({});
    expect(show).toHaveBeenCalledWith("weather-glance");

    daemon.setFaults([{ method: "POST", path: "/ext/weather-glance/foreground", delayMs: 100 }]);
    const updating = store.updateInPlace("weather-glance");
    store.focusApp("weather-glance", show);
    expect(show).toHaveBeenCalledTimes(1);
    await updating;
  });

  it("shows a failed install as an error toast once the app is back", async () => {
    await foreground("weather-glance");
    const { store, updates, toast } = pane();
    await Promise.all([store.loadList(), updates.refreshMarketplaceAppUpdates()]);
    daemon.setFaults([{ path: "/ext/market/download/*", status: 500, body: { ok: false, error: "下载中断" } }]);
    await store.updateInPlace("weather-glance");
    expect(store.updates()).toEqual({});
    expect(toast).toHaveBeenCalledWith("下载中断", "error");
  });
});
