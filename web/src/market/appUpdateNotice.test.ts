import { createRoot, createSignal } from "solid-js";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { TextStorage } from "../native/storage";
import { agentApi } from "../services/agent";
import { installFromMarket } from "../services/daemon/extensions";
import { searchMarket } from "../services/daemon/marketSearch";
import { createSettingsStore } from "../settings/settingsStore";
import { type FakeClock, createFakeClock } from "../test-support/fakeClock";
import { useDesktopInfo, useStandin } from "../test-support/standin";
import {
  CHECK_EVERY_MS,
  DISMISSED_VERSIONS_KEY,
  FIRST_CHECK_MS,
  NOTICE_VISIBLE_MS,
  SUPPRESS_NOTIFICATIONS_KEY,
  createAppUpdateNoticeStore,
} from "./appUpdateNoticeStore";
import { createAppUpdatesStore } from "./appUpdatesStore";

// The update notice against the stand-in daemon (its sample app "weather-glance" is one version
// behind) and the stand-in engine's settings, on a fake clock.

const daemon = useStandin("daemon");
const engine = useStandin("engine");

useDesktopInfo(() => ({ daemonUrl: daemon.url, engineUrl: engine.url }));

function memoryStorage(): TextStorage & { map: Map<string, string> } {
  const map = new Map<string, string>();
  return { map, readText: (key) => map.get(key), writeText: (key, value) => void map.set(key, value) };
}

let disposers: Array<() => void> = [];
beforeEach(() => daemon.role.extensions.reset());
afterEach(() => {
  for (const dispose of disposers) dispose();
  disposers = [];
});

/** One page: its stores mounted on `clock`, with the extension change counter under the test's hand. */
function page(clock: FakeClock, storage: TextStorage) {
  return createRoot((dispose) => {
    disposers.push(dispose);
    const [changes, setChanges] = createSignal(0);
    const settings = createSettingsStore({ client: agentApi, storage });
    const updates = createAppUpdatesStore({ client: { searchMarket, installFromMarket }, clock });
    const notice = createAppUpdateNoticeStore({ updates, settings, clock, storage, dispatch: () => {} });
    notice.mount(changes);
    return { notice, updates, settings, changed: () => setChanges((n) => n + 1) };
  });
}

const marketEntry = (id: string) => daemon.role.extensions.state.get().market.find((e) => e.id === id)!;
const title = (p: ReturnType<typeof page>) => p.notice.notice()?.title ?? null;

/** Waits for the page's own work (requests to the stand-ins) without moving its clock. */
async function until(clock: FakeClock, predicate: () => boolean): Promise<void> {
  while (!predicate()) await clock.settle();
}

describe("the update notice", () => {
  it("announces a set once per page life, and again when a version is newer", async () => {
    const clock = createFakeClock();
    const p = page(clock, memoryStorage());
    // The check at mount refreshes quietly.
    await until(clock, () => p.updates.marketplaceAppUpdatesKnown());
    expect([p.updates.marketplaceAppUpdateCount(), title(p)]).toEqual([1, null]);

    await clock.advance(FIRST_CHECK_MS);
    await until(clock, () => title(p) !== null);
    expect(p.notice.notice()).toMatchObject({
      tone: "info",
      title: "天气速览 有新版本",
      message: "新版 1.1.0 已发布，当前使用的是 1.0.0。",
      primary: "立即更新",
      secondary: "稍后",
      skip: "忽略此版本",
      updateId: "weather-glance",
    });
    await clock.advance(NOTICE_VISIBLE_MS);
    expect(title(p)).toBeNull();

    // The periodic check finds the same set: nothing is said.
    const checks = () => daemon.role.service.log.filter((r) => r.path === "/ext/market/search").length;
    const before = checks();
    await clock.advance(CHECK_EVERY_MS);
    await until(clock, () => checks() > before && !p.updates.marketplaceAppUpdatesChecking());
    expect(title(p)).toBeNull();

    // A newer version of it, and another app's, make a new set.
    marketEntry("weather-glance").version = "1.2.0";
    marketEntry("pomodoro-clock").version = "2.1.0";
    await clock.advance(CHECK_EVERY_MS);
    await until(clock, () => title(p) !== null);
    expect(p.notice.notice()).toMatchObject({
      title: "有应用可以更新了",
      message: "天气速览、番茄时钟等 2 个应用发布了新版本。",
      details: "天气速览：新版 1.2.0；番茄时钟：新版 2.1.0",
      primary: "查看更新",
      dismissForever: true,
    });
    expect(p.notice.notice()?.updateId).toBeUndefined();
  });

  it("with notices suppressed, checks still refresh the updates but say nothing", async () => {
    const clock = createFakeClock();
    const storage = memoryStorage();
    storage.writeText(SUPPRESS_NOTIFICATIONS_KEY, "true");
    const p = page(clock, storage);
    await clock.advance(FIRST_CHECK_MS);
    await until(clock, () => p.updates.marketplaceAppUpdatesKnown());
    expect([p.updates.marketplaceAppUpdateCount(), title(p)]).toEqual([1, null]);

    // Updated elsewhere: the daemon's change refreshes the list.
    await installFromMarket("weather-glance", undefined, "release");
    p.changed();
    await until(clock, () => p.updates.marketplaceAppUpdateCount() === 0);
    await clock.advance(CHECK_EVERY_MS);
    expect(title(p)).toBeNull();
  });

  it("立即更新 updates through the daemon, shows the result, and holds the notice open meanwhile", async () => {
    const clock = createFakeClock();
    const p = page(clock, memoryStorage());
    await clock.advance(FIRST_CHECK_MS);
    await until(clock, () => title(p) !== null);

    // The update takes a while; the notice's own time runs out meanwhile, and it stays.
    daemon.setFaults([{ path: "/ext/market/download/weather-glance", delayMs: 1000, times: 1 }]);
    const done = p.notice.primary();
    expect(p.notice.busy()).toBe(true);
    await clock.advance(NOTICE_VISIBLE_MS);
    expect(p.notice.notice()).not.toBeNull();
    await done;
    expect(p.notice.notice()).toMatchObject({
      tone: "success",
      title: "应用已更新",
      message: "天气速览 已更新到 1.1.0。",
      secondary: "知道了",
    });
    expect(p.updates.marketplaceAppUpdateCount()).toBe(0);
    const installed = (await (await fetch(`${daemon.url}/ext/weather-glance`)).json()) as {
      manifest: { version: string };
    };
    expect(installed.manifest.version).toBe("1.1.0");
  });

  it("a failed update offers 重试 with the daemon's reason", async () => {
    const clock = createFakeClock();
    const p = page(clock, memoryStorage());
    await clock.advance(FIRST_CHECK_MS);
    await until(clock, () => title(p) !== null);
    daemon.setFaults([
      { path: "/ext/market/download/weather-glance", status: 507, body: { ok: false, error: "磁盘已满" } },
    ]);
    await p.notice.primary();
    expect(p.notice.notice()).toMatchObject({
      tone: "error",
      title: "更新失败",
      message: "磁盘已满",
      primary: "重试",
      updateId: "weather-glance",
    });
  });

  it("a skipped version and 不再提示 hold for later pages; 不再提示 turns the setting off", async () => {
    const storage = memoryStorage();
    const clock = createFakeClock();
    const second = page(clock, storage);
    await clock.advance(FIRST_CHECK_MS);
    await until(clock, () => title(second) !== null);
    second.notice.skip();
    expect(JSON.parse(storage.map.get(DISMISSED_VERSIONS_KEY)!)).toEqual(["weather-glance@1.1.0"]);

    const laterClock = createFakeClock();
    const later = page(laterClock, storage);
    await laterClock.advance(FIRST_CHECK_MS);
    await until(laterClock, () => later.updates.marketplaceAppUpdatesKnown());
    expect(title(later)).toBeNull();

    // A newer version is news again, until the user says never.
    marketEntry("weather-glance").version = "1.3.0";
    await laterClock.advance(CHECK_EVERY_MS);
    await until(laterClock, () => title(later) !== null);
    later.notice.dismissForever();
    expect([title(later), storage.map.get(SUPPRESS_NOTIFICATIONS_KEY)]).toEqual([null, "true"]);
    await until(laterClock, () => later.settings.getSetting("display.showAppUpdateNotifications") === false);
  });
});

describe("the updates store", () => {
  it("runs one check and one installation at a time; a failed check keeps the list", async () => {
    const clock = createFakeClock();
    const updates = createAppUpdatesStore({ client: { searchMarket, installFromMarket }, clock });
    await Promise.all([updates.refreshMarketplaceAppUpdates(), updates.refreshMarketplaceAppUpdates()]);
    expect(daemon.role.service.log.map((r) => r.path)).toEqual(["/ext/market/search"]);
    expect(updates.marketplaceAppUpdateById("weather-glance")?.latestVersion).toBe("1.1.0");

    const errors: unknown[][] = [];
    const original = console.error;
    console.error = (...args: unknown[]) => void errors.push(args);
    daemon.setFaults([{ path: "/ext/market/search", status: 500, times: 1 }]);
    try {
      await updates.refreshMarketplaceAppUpdates();
    } finally {
      console.error = original;
    }
    expect(errors.map((args) => args[0])).toEqual(["[Vask] failed to check marketplace app updates:"]);
    expect([updates.marketplaceAppUpdateCount(), updates.marketplaceAppUpdatesKnown()]).toEqual([1, false]);

    const [first, second, none] = await Promise.all([
      updates.installMarketplaceAppUpdate("weather-glance"),
      updates.installMarketplaceAppUpdate("weather-glance"),
      updates.installMarketplaceAppUpdate("plain-notes"),
    ]);
    expect([first, second, none]).toEqual([
      { ok: true },
      { ok: false, error: "已有应用正在更新，请稍后再试" },
      { ok: false, error: "当前应用没有可用更新" },
    ]);
    expect([updates.marketplaceAppUpdateInstallingId(), updates.marketplaceAppUpdatesKnown()]).toEqual([null, true]);
  });
});
