import { MemoryRouter, Route, createMemoryHistory } from "@solidjs/router";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../../i18n";
import type { InstalledPlugin, MarketEntry } from "../../services/daemon/extTypes";
import { createAppsActions } from "./appsActions";
import { createAppsPageStore } from "./appsPageStore";
import { AppsPageView } from "./AppsPageView";

const entry = (id: string, fields: Partial<MarketEntry> = {}): MarketEntry => ({ id, name: id, ...fields });

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
  setLanguage("zh", { putSetting: async () => ({}) });
});

function mount(path: string) {
  setLanguage("en", { putSetting: async () => ({}) });
  const searchApplications = vi.fn(async (q: string) => [entry("hit", { name: `The ${q} app` })]);
  let installedApps: InstalledPlugin[] = [];
  const client = {
    listPlugins: async () => installedApps,
    searchMarket: async () => [
      entry("notes", { version: "1.0.0", stage: "release" }),
      entry("notes", { version: "2.0.0", stage: "beta" }),
    ],
    searchApplications,
    fetchLeaderboard: async () => [entry("top", { name: "Top <b>", downloads_7d: 1500 })],
    fetchPublishedApps: async () => [],
  };
  const updates = {
    refreshMarketplaceAppUpdates: async () => {},
    marketplaceAppUpdatesById: () => new Map(),
    marketplaceAppUpdateById: () => undefined,
    marketplaceAppUpdateInstallingId: () => null,
    installMarketplaceAppUpdate: async () => ({ ok: true as const }),
  };
  const installFromMarket = vi.fn(async (id: string) => {
    installedApps = [{ manifest: { id, name: id, ui: { entry: "index.html" } }, status: "stopped" }];
    return { ok: true as const };
  });
  const focus = vi.fn();
  function Page() {
    const store = createAppsPageStore({ client, updates });
    const actions = createAppsActions({
      client: {
        installFromMarket,
        uninstallPlugin: async () => true,
        showPluginInForeground: async () => true as const,
      },
      updates,
      installed: store.installed,
      reloadAll: store.loadAll,
      reloadInstalled: store.loadInstalled,
      toast: () => {},
      dispatch: focus,
    });
    return <AppsPageView store={store} actions={actions} updateVersionOf={() => undefined} />;
  }
  const history = createMemoryHistory();
  history.set({ value: path });
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <MemoryRouter history={history}>
        <Route path="/apps/:tab?" component={Page} />
      </MemoryRouter>
    ),
    host,
  );
  return { host, history, searchApplications, installFromMarket, focus };
}

const cards = (host: HTMLElement) => [...host.querySelectorAll<HTMLElement>(".apps-card")];
const current = (host: HTMLElement) => host.querySelector('[aria-current="page"]')?.getAttribute("data-tab");

describe("AppsPageView", () => {
  it("opens the chart for an unknown tab, with ranks and markup shown as text", async () => {
    const { host } = mount("/apps/whatever");
    await vi.waitFor(() => expect(cards(host)).toHaveLength(1));
    expect(current(host)).toBe("leaderboard");
    expect(host.querySelector(".apps-card-name")!.textContent).toBe("Top <b>");
    expect(host.querySelector(".apps-card-downloads")!.textContent).toBe("1.5k");
    expect(host.querySelector(".apps-rank-badge")!.textContent).toBe("1");
  });

  it("reads /apps/fresh as the all tab, one card per app, and a tab choice replaces the address", async () => {
    const { host, history } = mount("/apps/fresh");
    await vi.waitFor(() => expect(cards(host)).toHaveLength(1));
    expect(current(host)).toBe("all");
    expect(host.querySelector(".apps-card-version")!.textContent).toBe("v1.0.0");
    host.querySelector<HTMLButtonElement>('[data-tab="leaderboard"]')!.click();
    await vi.waitFor(() => expect(history.get()).toBe("/apps"));
  });

  it("searches on Enter but not on the Enter that ends a composition, and highlights the match", async () => {
    const { host, searchApplications } = mount("/apps/all");
    const input = host.querySelector<HTMLInputElement>(".apps-search input")!;
    input.value = "Notes";
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", isComposing: true, bubbles: true }));
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", keyCode: 229, bubbles: true }));
    expect(searchApplications).not.toHaveBeenCalled();
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    await vi.waitFor(() =>
      expect(host.querySelector(".apps-search-note")!.textContent).toBe("1 related apps · right-click for more"),
    );
    expect(host.querySelector("h2")!.textContent).toBe("Search");
    expect(host.querySelector(".apps-card-name mark")!.textContent).toBe("Notes");
    host.querySelector<HTMLButtonElement>(".apps-search-clear")!.click();
    await vi.waitFor(() => expect(host.querySelector("h2")!.textContent).toBe("All Apps"));
  });

  it("installs from a card without opening it, then offers to open and uninstall the app it shows", async () => {
    const { host, installFromMarket, focus } = mount("/apps/all");
    await vi.waitFor(() => expect(cards(host)).toHaveLength(1));
    const buttons = () => [...host.querySelectorAll<HTMLButtonElement>(".apps-card-action")].map((b) => b.textContent);
    expect(buttons()).toEqual(["Install"]);
    host.querySelector<HTMLButtonElement>(".apps-card-action")!.click();
    await vi.waitFor(() => expect(buttons()).toEqual(["Open", "Uninstall"]));
    expect(installFromMarket).toHaveBeenCalledWith("notes", undefined, "release", undefined);
    expect(focus).toHaveBeenCalledWith("vask:ext.focus", { pluginId: "notes" });
  });
});
