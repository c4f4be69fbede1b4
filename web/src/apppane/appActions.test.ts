import { createRoot } from "solid-js";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openExternal } from "../native/operations";
import { installAppDeps } from "../services/daemon/appPane";
import { getAppSourceInfo, openExternalTarget } from "../services/daemon/extensions";
import { createFakeClock } from "../test-support/fakeClock";
import { installFakeShell, removeFakeShell } from "../test-support/fakeShell";
import { useDesktopInfo, useStandin } from "../test-support/standin";
import { NO_SOURCE_TEXT, createAppSources } from "./appSources";
import { createDepsInstallStore } from "./depsInstallStore";

const daemon = useStandin("daemon");

useDesktopInfo(() => ({ daemonUrl: daemon.url }));
beforeEach(() => {
  daemon.role.appPane.reset();
  daemon.role.sysapp.calls.length = 0;
});
afterEach(removeFakeShell);

const sources = () =>
  createRoot(() =>
    createAppSources({
      read: getAppSourceInfo,
      openExternal,
      openWithDaemon: (target) => openExternalTarget("default-app", target),
    }),
  );

describe("revealing an app's source", () => {
  it("opens the source folder with the system opener, else the daemon's, and refuses an app without one", async () => {
    const store = sources();
    await Promise.all([
      store.loadSource("plain-notes"),
      store.loadSource("plain-notes"),
      store.loadSource("weather-glance"),
    ]);
    expect(daemon.role.service.log.filter((r) => r.path === "/ext/plain-notes/source")).toHaveLength(1);
    expect(store.hasSource("plain-notes")).toBe(true);
    expect(await store.revealSource("weather-glance")).toEqual({ ok: false, error: NO_SOURCE_TEXT });

    const shell = installFakeShell({ desktop_open_url: () => null });
    expect(await store.revealSource("plain-notes")).toEqual({ ok: true, via: "native" });
    expect(shell.invoke).toHaveBeenCalledWith("desktop_open_url", { url: "/home/user/apps/plain-notes" });

    installFakeShell({
      desktop_open_url: () => {
        throw "no opener";
      },
    });
    expect(await store.revealSource("plain-notes")).toEqual({ ok: true, via: "daemon" });
    expect(daemon.role.sysapp.calls.at(-1)?.body).toEqual({
      action: "default-app",
      target: "/home/user/apps/plain-notes",
    });

    daemon.setFaults([
      { path: "/sysapp/open-external", status: 500, body: { ok: false, error: "没有可用的文件管理器" } },
    ]);
    expect(await store.revealSource("plain-notes")).toEqual({ ok: false, error: "没有可用的文件管理器" });
  });

  it("asks again after a failed read", async () => {
    const store = sources();
    daemon.setFaults([{ path: "/ext/plain-notes/source", status: 500, times: 1 }]);
    await store.loadSource("plain-notes");
    expect(store.hasSource("plain-notes")).toBe(false);
    await store.loadSource("plain-notes");
    expect(store.hasSource("plain-notes")).toBe(true);
  });
});

describe("reinstalling an app's dependencies", () => {
  it("hands back the daemon's answer, and records failures with a toast flag that drops after 3 s", async () => {
    const clock = createFakeClock();
    const store = createRoot(() => createDepsInstallStore({ install: installAppDeps, clock }));
    daemon.role.appPane.setFaults({ depsFailed: ["left-pad"] });
    const pending = store.installDeps("weather-glance");
    expect(store.state().installingPluginId).toBe("weather-glance");
    expect((await pending)?.data).toMatchObject({ failed: ["left-pad"] });
    expect(store.state()).toMatchObject({ installingPluginId: null, lastInstalledPluginId: "weather-glance" });

    daemon.role.appPane.setFaults({ depsRefused: true });
    expect(await store.installDeps("plain-notes")).toBeUndefined();
    expect(store.state()).toMatchObject({ lastError: "Failed to install deps for plain-notes", showErrorToast: true });

    daemon.setFaults([{ path: "/ext/deps/install", status: 503, body: { error: "x".repeat(300) } }]);
    expect(await store.installDeps("plain-notes")).toBeUndefined();
    expect(store.state().lastError).toBe(`Request failed (503): {"error":"${"x".repeat(190)}`);
    await clock.advance(2_999);
    expect(store.state().showErrorToast).toBe(true);
    await clock.advance(1);
    expect(store.state().showErrorToast).toBe(false);
  });
});
