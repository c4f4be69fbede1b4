import { createRoot, createSignal } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import type { InstalledPlugin } from "../../services/daemon/extTypes";
import type { InstallResult, UnpublishResult } from "../../services/daemon/extensions";
import { type AppUpdate } from "../appUpdates";
import { createAppsActions } from "./appsActions";

function setup(
  options: { installingElsewhere?: string; update?: AppUpdate; unpublished?: UnpublishResult; installed?: string } = {},
) {
  const [installed, setInstalled] = createSignal<InstalledPlugin[]>(
    options.installed ? [{ manifest: { id: options.installed, name: options.installed }, status: "stopped" }] : [],
  );
  let finishInstall: (r: InstallResult) => void = () => {};
  const client = {
    installFromMarket: vi.fn(() => new Promise<InstallResult>((resolve) => (finishInstall = resolve))),
    uninstallPlugin: vi.fn(async () => false),
    showPluginInForeground: vi.fn(async (): Promise<true> => true),
    unpublishPlugin: vi.fn(async (): Promise<UnpublishResult> => options.unpublished ?? { ok: true }),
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
    // Brought to the front before the pane is asked to show it.
    expect(dispatch).toHaveBeenCalledWith("vask:ext.focus", { pluginId: "notes" });
    expect(client.showPluginInForeground.mock.invocationCallOrder[0]).toBeLessThan(
      dispatch.mock.invocationCallOrder[0],
    );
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

  it.each([
    [{ ok: true }, ["已下架", "success"], true],
    [{ ok: true, message: "已从市场下架" }, ["已从市场下架", "success"], true],
    [{ ok: false, message: "服务繁忙", error: "CLOUD_CLEANUP_FAILED" }, ["服务繁忙", "error"], false],
    [
      { ok: false, error: "CLOUD_CLEANUP_BLOCKED" },
      ["云端资源需要管理员确认后清理，请到管理后台的清理确认列表处理。", "error"],
      false,
    ],
    [{ ok: false, error: "CLOUD_CLEANUP_REQUIRED" }, ["该应用包含云端资源，请确认清理后再下架。", "error"], false],
    [{ ok: false, error: "CLOUD_CLEANUP_FAILED" }, ["云端资源清理失败，请稍后重试或联系管理员处理。", "error"], false],
    [{ ok: false, error: "HTTP 500" }, ["HTTP 500", "error"], false],
    [{ ok: false }, ["下架失败", "error"], false],
  ] as Array<[UnpublishResult, [string, string], boolean]>)(
    "unpublish answering %j says %j",
    async (answer, said, gone) => {
      const { actions, client, toast, reloadAll } = setup({ unpublished: answer });
      expect(await actions.unpublish("notes")).toBe(gone);
      expect(toast).toHaveBeenCalledExactlyOnceWith(...said);
      expect(client.uninstallPlugin).not.toHaveBeenCalled();
      expect(reloadAll).toHaveBeenCalledTimes(gone ? 1 : 0);
    },
  );

  it("uninstalls an unpublished app that is installed here, with a second toast", async () => {
    const { actions, client, toast } = setup({ installed: "notes" });
    client.uninstallPlugin.mockResolvedValueOnce(true);
    expect(await actions.unpublish("notes")).toBe(true);
    expect(toast.mock.calls).toEqual([
      ["已下架", "success"],
      ["已卸载", "success"],
    ]);
    expect(client.uninstallPlugin).toHaveBeenCalledWith("notes");
  });
});
