import { createRoot, createSignal } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import type { InstalledPlugin } from "../../services/daemon/extTypes";
import type { InstallResult } from "../../services/daemon/extensions";
import { type AppUpdate } from "../appUpdates";
import { createAppsActions } from "./appsActions";

function setup(options: { installingElsewhere?: string; update?: AppUpdate } = {}) {
  const [installed, setInstalled] = createSignal<InstalledPlugin[]>([]);
  let finishInstall: (r: InstallResult) => void = () => {};
  const client = {
    installFromMarket: vi.fn(() => new Promise<InstallResult>((resolve) => (finishInstall = resolve))),
    uninstallPlugin: vi.fn(async () => false),
    showPluginInForeground: vi.fn(async (): Promise<true> => true),
  };
  const updates = {
    installMarketplaceAppUpdate: vi.fn(async () => ({ ok: true as const })),
    marketplaceAppUpdateById: (id: string) => (options.update?.id === id ? options.update : undefined),
    marketplaceAppUpdateInstallingId: () => options.installingElsewhere ?? null,
  };
  const toast = vi.fn();
  const dispatch = vi.fn();
  const reloadAll = vi.fn(async () => {
    setInstalled([{ manifest: { id: "notes", name: "Notes", ui: { entry: "index.html" } }, status: "stopped" }]);
  });
  const actions = createRoot(() =>
    createAppsActions({ client, updates, installed, reloadAll, reloadInstalled: async () => {}, toast, dispatch }),
  );
  return { actions, client, updates, toast, dispatch, reloadAll, finish: (r: InstallResult) => finishInstall(r) };
}

describe("apps page actions", () => {
  it("refuses a second install while one runs, then shows the app the install brought", async () => {
    const { actions, client, toast, dispatch, finish } = setup();
    const first = actions.install({ id: "notes", name: "Notes" });
    expect(actions.busyId()).toBe("notes");
    await actions.install({ id: "other", name: "Other" });
    expect(toast).toHaveBeenLastCalledWith("有操作正在进行中，请稍后再试", "error");
    expect(client.installFromMarket).toHaveBeenCalledExactlyOnceWith("notes", undefined, "release", undefined);
    finish({ ok: true });
    await first;
    expect(toast).toHaveBeenLastCalledWith("安装成功", "success");
    expect(dispatch).toHaveBeenCalledWith("vask:ext.focus", { pluginId: "notes" });
    expect([actions.busyId(), actions.openability("notes"), actions.openability("other")]).toEqual([
      null,
      "open",
      "none",
    ]);
  });

  it("counts an update installing elsewhere as busy", async () => {
    const { actions, client, toast } = setup({ installingElsewhere: "weather" });
    await actions.uninstall("notes");
    expect(client.uninstallPlugin).not.toHaveBeenCalled();
    expect(toast).toHaveBeenCalledWith("有操作正在进行中，请稍后再试", "error");
  });

  it("says the daemon's install error, else the generic text, and reloads nothing", async () => {
    const { actions, toast, reloadAll, finish } = setup();
    const run = actions.install({ id: "x", name: "X", stage: "beta" });
    finish({ ok: false, error: "" });
    await run;
    expect(toast).toHaveBeenLastCalledWith("安装失败", "error");
    expect(reloadAll).not.toHaveBeenCalled();
    expect(actions.feedback().get("x")).toEqual({ type: "error", message: "安装失败" });
  });

  it("updates to the latest version by name, and reports a refused uninstall", async () => {
    const update = { id: "notes", name: "Notes", localVersion: "1.0.0", latestVersion: "1.2.0", stage: "release" };
    const { actions, toast, reloadAll } = setup({ update });
    await actions.update("notes");
    expect(toast).toHaveBeenLastCalledWith("Notes 已更新到 1.2.0", "success");
    await actions.update("nothing-to-update");
    await actions.uninstall("notes");
    expect(toast).toHaveBeenLastCalledWith("卸载失败", "error");
    expect(reloadAll).toHaveBeenCalledTimes(2);
  });
});
