import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AppUpdatesProvider, createAppUpdatesStore } from "../market/appUpdatesStore";
import { FavoritesProvider, createFavoritesStore } from "../market/favoritesStore";
import { ImageLoaderProvider } from "../market/imageLoader";
import type { AppRecord } from "../miniapps/appRecord";
import { createFakeClock } from "../test-support/fakeClock";
import { type MenuAction, type MenuRequest, TabMenu } from "./TabMenu";

const app = (id: string, status = "foreground"): AppRecord => ({ manifest: { id, name: `${id} 名`, ui: {} }, status });

function show(request: MenuRequest) {
  const map = new Map<string, string>();
  const storage = { readText: (k: string) => map.get(k), writeText: (k: string, v: string) => void map.set(k, v) };
  const favorites = createFavoritesStore({
    client: { whoami: async () => null, exchange: async () => ({ status: 500, ok: false, body: undefined }) },
    storage,
    marketplaceUrl: () => "https://market.example",
    toast: () => undefined,
  });
  const updates = createAppUpdatesStore({
    client: { searchMarket: async () => [], installFromMarket: async () => ({ ok: true }) },
    clock: createFakeClock(),
  });
  const onAction = vi.fn<(kind: MenuAction, app: AppRecord) => void>();
  const onPick = vi.fn();
  const onClose = vi.fn();
  const images = { appIconUrl: () => undefined } as never;
  const dispose = render(
    () => (
      <ImageLoaderProvider value={images}>
        <AppUpdatesProvider value={updates}>
          <FavoritesProvider value={favorites}>
            <TabMenu request={request} onAction={onAction} onPick={onPick} onClose={onClose} />
          </FavoritesProvider>
        </AppUpdatesProvider>
      </ImageLoaderProvider>
    ),
    document.body,
  );
  const button = (text: string) =>
    [...document.querySelectorAll<HTMLButtonElement>(".vask-tab-ctx-menu button")].find(
      (b) => b.textContent?.trim() === text,
    )!;
  return { dispose, onAction, onPick, onClose, button };
}

let dispose: (() => void) | undefined;
afterEach(() => {
  dispose?.();
  document.body.innerHTML = "";
});

const tabRequest = (over: Partial<Extract<MenuRequest, { mode: "tab" }>> = {}): MenuRequest => ({
  mode: "tab",
  x: 10,
  y: 10,
  app: app("b"),
  tabs: [app("a"), app("b"), app("c"), app("d")],
  hasProviders: false,
  tipAvailable: false,
  accessManageAvailable: false,
  mobileAvailable: false,
  mobilePreviewActive: false,
  popoutAvailable: false,
  hasSource: false,
  updating: false,
  ...over,
});

describe("the tab menu", () => {
  it("lists the items in order, with the close counts and the states of a plain app", () => {
    const shown = show(tabRequest());
    dispose = shown.dispose;
    const items = [...document.querySelectorAll(".vask-tab-ctx-menu > button")].map((b) => b.textContent?.trim());
    expect(items).toEqual([
      "收藏应用",
      "刷新",
      "预览移动端",
      "更新依赖",
      "在浏览器打开",
      "后台运行",
      "休眠",
      "关闭",
      "关闭左侧所有 (1)",
      "关闭右侧所有 (2)",
      "关闭其他应用 (3)",
    ]);
    expect(shown.button("预览移动端").disabled).toBe(true);
    expect(shown.button("预览移动端").title).toBe("此应用暂无移动版");
    expect(document.body.textContent).not.toContain("弹出为新窗口");
    shown.button("关闭右侧所有 (2)").click();
    expect(shown.onAction).toHaveBeenCalledWith("close-right", expect.objectContaining({ status: "foreground" }));
  });

  it("needs two clicks to uninstall, and closing 更多 in between disarms it", () => {
    const shown = show(tabRequest({ app: app("a", "stopped"), tabs: [app("a")] }));
    dispose = shown.dispose;
    expect(shown.button("关闭左侧所有 (0)").disabled).toBe(true);
    expect(document.body.textContent).not.toContain("休眠");
    const more = document.querySelector<HTMLButtonElement>(".vask-tab-ctx-more-trigger")!;
    more.click();
    shown.button("卸载").click();
    expect(shown.button("确认卸载？（不可恢复）")).toBeDefined();
    more.click();
    more.click();
    shown.button("卸载").click();
    expect(shown.onAction).not.toHaveBeenCalled();
    shown.button("确认卸载？（不可恢复）").click();
    expect(shown.onAction).toHaveBeenCalledWith("uninstall", expect.anything());
  });

  it("shows 29 launcher rows and 更多 (2) for 31 candidates, then all of them", async () => {
    const candidates = Array.from({ length: 31 }, (_, i) => app(`app${i}`, "stopped"));
    const shown = show({ mode: "blank", x: 0, y: 0, candidates });
    dispose = shown.dispose;
    expect(document.querySelectorAll(".vask-launcher-row")).toHaveLength(29);
    shown.button("更多 (2)").click();
    expect(document.querySelectorAll(".vask-launcher-row")).toHaveLength(31);
    expect(document.querySelector(".vask-tab-ctx-menu--expanded")).not.toBeNull();
    document.querySelector<HTMLElement>('.vask-launcher-row[data-plugin-id="app30"]')!.click();
    expect(shown.onPick).toHaveBeenCalledWith("app30");
  });
});
