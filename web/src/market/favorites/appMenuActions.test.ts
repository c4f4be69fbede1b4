import { describe, expect, it, vi } from "vitest";
import type { InstalledPlugin } from "../../services/daemon/extTypes";
import { type AppMenuActionDeps, type MenuTarget, createAppMenuActions } from "./appMenuActions";

const notes: InstalledPlugin = { manifest: { id: "notes", name: "Notes", version: "1.2.0" }, status: "background" };

function setup(over: Partial<AppMenuActionDeps> = {}) {
  const toasts: Array<[string, string]> = [];
  const deps: AppMenuActionDeps = {
    opening: { openApp: vi.fn(async () => {}), openAppLink: vi.fn(async () => {}) },
    reloadCatalog: vi.fn(async () => {}),
    installFromMarket: vi.fn(async () => ({ ok: true as const })),
    getAppSourceInfo: vi.fn(async () => null),
    fetchMarketApp: vi.fn(async () => ({ id: "notes", name: "Notes", version: "1.2.0" })),
    openExternalTarget: vi.fn(async () => ({ ok: true as const })),
    uiAddress: () => "http://ui.example/notes",
    showPluginInForeground: vi.fn(async () => true),
    revealSource: vi.fn(async () => ({ ok: true as const, via: "daemon" as const })),
    openProviderSettings: vi.fn(),
    uninstallPlugin: vi.fn(async () => true),
    isFavorite: () => false,
    setFavorite: vi.fn(async () => {}),
    copyText: vi.fn(async () => "async"),
    confirm: vi.fn(async () => true),
    toast: (text, level) => void toasts.push([text, level]),
    dispatch: vi.fn(),
    closeDialog: vi.fn(),
    ...over,
  };
  return { actions: createAppMenuActions(deps), deps, toasts };
}

const target = (installed: InstalledPlugin | undefined, extra: Partial<MenuTarget> = {}): MenuTarget => ({
  id: "notes",
  entry: { id: "notes", name: "Notes", stage: "beta" },
  installed,
  href: "vask-app://notes",
  hasAction: false,
  ...extra,
});

describe("the app actions", () => {
  it.each([
    ["checkUpdate", "此电脑尚未安装该应用"],
    ["openDataDir", "此电脑尚未安装该应用"],
    ["uninstall", "此电脑尚未安装该应用"],
    ["openInBrowser", "请先安装该应用"],
    ["aiSettings", "请先安装该应用"],
  ] as const)("refuses %s for an app that is not installed", async (action, text) => {
    const run = setup();
    await run.actions.run(action, target(undefined));
    expect(run.toasts).toEqual([[text, "error"]]);
  });

  it.each([
    ["1.3.0", "发现新版本 1.3.0，可在详情中更新"],
    ["1.2.0", "没有发现更新版本"],
    ["1.10.0", "发现新版本 1.10.0，可在详情中更新"],
  ])("checks for an update: marketplace %s", async (version, text) => {
    const run = setup({ fetchMarketApp: async () => ({ id: "notes", name: "Notes", version }) });
    await run.actions.run("checkUpdate", target(notes));
    expect(run.toasts).toEqual([[text, "info"]]);
  });

  it("installs the entry's stage, and shows the daemon's reason when it fails", async () => {
    const run = setup({ installFromMarket: vi.fn(async () => ({ ok: false as const, error: "磁盘已满" })) });
    await run.actions.run("install", target(undefined));
    expect(run.deps.installFromMarket).toHaveBeenCalledWith("notes", undefined, "beta");
    expect(run.toasts).toEqual([["磁盘已满", "error"]]);
    expect(run.deps.reloadCatalog).not.toHaveBeenCalled();
  });

  it("reinstalls from the local source folder when there is one", async () => {
    const run = setup({
      getAppSourceInfo: async () => ({ sourcePath: "/src/notes", installDir: null, sourceExists: true }),
    });
    await run.actions.run("reinstall", target(notes));
    expect(run.deps.installFromMarket).toHaveBeenCalledWith("notes", "/src/notes", undefined, "local");
    expect(run.toasts).toEqual([["应用已重新安装", "success"]]);
  });

  it("uninstalls only after the confirmation, and reports a refusal", async () => {
    const declined = setup({ confirm: vi.fn(async () => false) });
    await declined.actions.run("uninstall", target(notes));
    expect(declined.deps.confirm).toHaveBeenCalledWith("卸载「Notes」？收藏入口会保留。", "确认卸载");
    expect(declined.deps.uninstallPlugin).not.toHaveBeenCalled();

    const refused = setup({ uninstallPlugin: vi.fn(async () => false) });
    await refused.actions.run("uninstall", target(notes));
    expect(refused.toasts).toEqual([["卸载失败", "error"]]);
  });

  it("opens the detail on the published tab for an owned app, and reviews on all", async () => {
    const run = setup();
    await run.actions.run("detail", target(notes, { entry: { id: "notes", name: "Notes", owned: true } }));
    await run.actions.run("reviews", target(notes));
    expect(run.deps.closeDialog).toHaveBeenCalledTimes(2);
    expect(vi.mocked(run.deps.dispatch).mock.calls).toEqual([
      ["vask:open-apps", { tab: "published", appId: "notes" }],
      ["vask:open-apps", { tab: "all", appId: "notes", section: "reviews" }],
    ]);
  });
});
