import { describe, expect, it, vi } from "vitest";
import type { InstalledPlugin } from "../../services/daemon/extTypes";
import { createAppOpening } from "./appOpening";

const app = (id: string, extra: Partial<InstalledPlugin> = {}, ui = true): InstalledPlugin => ({
  manifest: { id, name: id, ...(ui ? { ui: { entry: "index.html" } } : {}) },
  status: "background",
  ...extra,
});

function setup(installed: InstalledPlugin[], linkAnswer: () => Promise<unknown> = async () => ({ ok: true })) {
  const calls: string[] = [];
  const deps = {
    loadInstalled: async () => installed,
    enablePlugin: vi.fn(async (id: string) => (calls.push(`enable ${id}`), true)),
    showPluginInForeground: vi.fn(async (id: string) => (calls.push(`show ${id}`), true)),
    requestDesktopAppLink: vi.fn(linkAnswer),
    dispatch: vi.fn((name: string, detail?: unknown) => void calls.push(`${name} ${JSON.stringify(detail)}`)),
  };
  return { opening: createAppOpening(deps), deps, calls };
}

describe("opening an app", () => {
  it.each([
    ["an app that is not here opens its marketplace page", [], ['vask:open-apps {"tab":"all","appId":"notes"}']],
    [
      "a disabled app is enabled before it is shown",
      [app("notes", { status: "disabled" })],
      ["enable notes", "show notes", 'vask:ext.focus {"pluginId":"notes"}'],
    ],
    ["a running app is shown", [app("notes")], ["show notes", 'vask:ext.focus {"pluginId":"notes"}']],
  ])("%s", async (_, installed, calls) => {
    const run = setup(installed);
    await run.opening.openApp("notes");
    expect(run.calls).toEqual(calls);
  });

  it("refuses an app without an interface", async () => {
    const run = setup([app("notes", {}, false)]);
    await expect(run.opening.openApp("notes")).rejects.toThrow("此应用提供命令功能，没有可打开的界面");
    expect(run.calls).toEqual([]);
  });
});

describe("opening an app link", () => {
  it("sends the link in its normal form and leaves the focusing to the daemon's event", async () => {
    const run = setup([app("notes")]);
    await run.opening.openAppLink("vask-app://notes/open?id=7");
    expect(run.deps.requestDesktopAppLink).toHaveBeenCalledWith("vask-app://notes/open?id=7");
    expect(run.calls).toEqual([]);
  });

  it.each([
    ["app_not_installed", ['vask:open-apps {"tab":"all","appId":"notes"}']],
    ["app_link_unavailable", ["show notes", 'vask:ext.focus {"pluginId":"notes"}']],
  ])("answered %s", async (code, calls) => {
    const run = setup([app("notes")], () => Promise.reject(new Error(code)));
    await run.opening.openAppLink("vask-app://notes/open");
    expect(run.calls).toEqual(calls);
  });

  it("raises any other failure, and refuses a link it cannot parse without asking", async () => {
    const run = setup([app("notes")], () => Promise.reject(new Error("应用链接请求失败")));
    await expect(run.opening.openAppLink("vask-app://notes")).rejects.toThrow("应用链接请求失败");
    await expect(run.opening.openAppLink("https://example.com")).rejects.toThrow("应用链接格式不正确");
    expect(run.deps.requestDesktopAppLink).toHaveBeenCalledTimes(1);
  });
});
