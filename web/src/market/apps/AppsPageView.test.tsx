import { MemoryRouter, Route, createMemoryHistory } from "@solidjs/router";
import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setLanguage } from "../../i18n";
import type { InstalledPlugin, MarketEntry } from "../../services/daemon/extTypes";
import { ImageLoaderProvider } from "../imageLoader";
import { createAppsActions } from "./appsActions";
import { createCoverCache } from "./coverCache";
import { createEarningsStore } from "./earningsStore";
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

function mount(path: string, options: { fetchMarketApp?: (id: string) => Promise<MarketEntry> } = {}) {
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
    fetchLeaderboard: async () => [
      entry("top", { name: "Top <b>", downloads_7d: 1500, iconUrl: "https://elsewhere.example/top.png" }),
    ],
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
  // Screenshots of the chart's app: one the daemon relays, and nothing for the others.
  const screenshots = vi.fn(async (id: string) =>
    id === "top" ? [{ id: "s1", url: "https://market.example/api/plugins/top/screenshots/0" }] : [],
  );
  const loader = {
    daemonUrlFor: (src: string) => (src.includes("/api/plugins/") ? `http://daemon.test/asset?${src}` : undefined),
    fetchImage: () => new Promise<Blob>(() => {}),
    appIconUrl: () => undefined,
  };
  function Page() {
    const store = createAppsPageStore({ client, updates });
    const actions = createAppsActions({
      client: {
        installFromMarket,
        uninstallPlugin: async () => true,
        showPluginInForeground: async () => true as const,
        unpublishPlugin: async () => ({ ok: true }),
      },
      updates,
      installed: store.installed,
      reloadAll: store.loadAll,
      reloadInstalled: store.loadInstalled,
      toast: () => {},
      dispatch: focus,
    });
    const services = {
      detail: {
        fetchAppReviews: async () => ({ total: 0, items: [] }),
        submitAppReview: async () => ({ ok: true as const }),
        fetchTipSummary: async () => ({ count: 0, total_points: 0, tippers: 0 }),
      },
      edit: {
        uploadAppIcon: async () => ({ ok: true as const, url: undefined }),
        uploadScreenshot: async () => ({ ok: true as const, url: undefined }),
        deleteScreenshot: async () => ({ ok: true }),
        readAppAccess: async () => ({ ok: false as const, status: 503 }),
        changeAppAccess: async () => ({ ok: false as const, status: 503 }),
      },
      covers: createCoverCache(screenshots),
      fetchMarketApp: options.fetchMarketApp ?? (async (id: string) => entry(id)),
      createEarnings: () =>
        createEarningsStore({
          client: {
            fetchMyTips: async () => ({ kind: "needLogin" as const }),
            fetchMyTipsSummary: async () => ({ kind: "needLogin" as const }),
          },
          onLoadMoreFailed: () => {},
        }),
      favorites: { isFavorite: () => false, setFavorite: async () => {} },
      toast: () => {},
    };
    return (
      <ImageLoaderProvider value={loader}>
        <AppsPageView store={store} actions={actions} updateVersionOf={() => undefined} services={services} />
      </ImageLoaderProvider>
    );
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
  return { host, history, searchApplications, installFromMarket, focus, screenshots };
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

  it("reads each shown app's screenshots once, marks the cover as loading until it arrives, and loads only relayed images", async () => {
    const { host, screenshots } = mount("/apps");
    await vi.waitFor(() => expect(host.querySelector(".apps-cover-art img")).not.toBeNull());
    const cover = host.querySelector(".apps-cover-art")!;
    expect([cover.getAttribute("data-image-state"), cover.getAttribute("aria-busy")]).toEqual(["loading", "true"]);
    expect(screenshots.mock.calls.filter(([id]) => id === "top")).toHaveLength(1);
    // An icon the daemon does not relay is not loaded at all: the letter stays.
    expect(host.querySelector(".apps-app-icon img")).toBeNull();
    expect(host.querySelector(".apps-icon-letter")!.textContent).toBe("T");
  });

  it("opens a card's detail page and goes back to the grid of the tab it came from", async () => {
    const { host } = mount("/apps");
    await vi.waitFor(() => expect(cards(host)).toHaveLength(1));
    cards(host)[0].click();
    await vi.waitFor(() => expect(host.querySelector(".apps-detail-name")?.textContent).toBe("Top <b>"));
    const back = host.querySelector<HTMLButtonElement>(".apps-detail-back")!;
    expect(back.textContent).toBe("← Back to Top Charts");
    back.click();
    await vi.waitFor(() => expect(cards(host)).toHaveLength(1));
  });

  it("reads the detail of the address's app, shows its failure with the way back, and ignores an invalid id", async () => {
    const failing = mount("/apps/all?app=gone", { fetchMarketApp: async () => Promise.reject(new Error("已下架")) });
    await vi.waitFor(() => expect(failing.host.querySelector(".apps-detail-failed p")?.textContent).toBe("已下架"));
    failing.host.querySelector<HTMLButtonElement>(".apps-detail-failed button")!.click();
    await vi.waitFor(() => expect(failing.history.get()).toBe("/apps/all"));
    dispose?.();
    const invalid = mount("/apps/all?app=..%2Fx");
    await vi.waitFor(() => expect(cards(invalid.host)).toHaveLength(1));
    expect(invalid.host.querySelector(".apps-detail")).toBeNull();
  });

  it("offers a card's actions on right-click and closes the menu on Escape", async () => {
    const { host } = mount("/apps/all");
    await vi.waitFor(() => expect(cards(host)).toHaveLength(1));
    cards(host)[0].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 10, clientY: 10 }));
    const items = () => [...document.querySelectorAll(".apps-ctx-menu [role=menuitem]")].map((b) => b.textContent);
    expect(items()).toEqual(["收藏应用", "Install", "Details"]);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(document.querySelector(".apps-ctx-menu")).toBeNull();
  });
});
