import { type Accessor, createEffect, createSignal, on, onCleanup } from "solid-js";
import type { TextStorage } from "../native/storage";
import type { Clock, TimerHandle } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";
import { type AppUpdate, formatMarketplaceUpdateSummary } from "./appUpdates";
import type { AppUpdatesStore } from "./appUpdatesStore";

// The notice that tells the user an installed app has a new version. It shows a set of updates at
// most once per page life, never a version the user chose to skip, and never once the user asked
// not to be told again; the checks themselves go on, so badges stay right.

export const DISMISSED_VERSIONS_KEY = "vask:marketplace-app-updates:dismissed-popup-versions";
export const SUPPRESS_NOTIFICATIONS_KEY = "vask:marketplace-app-updates:suppress-notifications";
export const SHOW_NOTIFICATIONS_SETTING = "display.showAppUpdateNotifications";
export const FIRST_CHECK_MS = 2_200;
export const CHECK_EVERY_MS = 600_000;
export const NOTICE_VISIBLE_MS = 10_000;

export type NoticeTone = "info" | "success" | "error";

export interface AppUpdateNotice {
  tone: NoticeTone;
  title: string;
  message: string;
  details?: string;
  primary?: string;
  secondary: string;
  skip?: string;
  /** Whether the "don't ask again" button shows. */
  dismissForever: boolean;
  /** The app a primary action updates; without it the primary opens the apps page. */
  updateId?: string;
  /** The updates the notice speaks of, the first being the one "skip" skips. */
  updates: AppUpdate[];
}

export interface NoticeSettings {
  loadSettings(): Promise<unknown>;
  getSetting<T = unknown>(path: string): T | undefined;
  putSetting(path: string, value: unknown): Promise<unknown>;
}

export interface AppUpdateNoticeDeps {
  updates: AppUpdatesStore;
  settings: NoticeSettings;
  clock: Clock;
  storage: TextStorage;
  /** Window events ("vask:open-apps") go here. */
  dispatch?: (event: Event) => void;
}

export interface AppUpdateNoticeStore {
  notice: Accessor<AppUpdateNotice | null>;
  /** Whether this notice's update runs, here or from elsewhere. */
  busy(): boolean;
  /** Starts the checks in the calling owner; they end with it. `changes` grows on every install, removal or status change. */
  mount(changes: Accessor<number>): void;
  /** A check: the updates are refreshed, and with `popup` a new set is announced. */
  check(popup: boolean): Promise<void>;
  primary(): Promise<void>;
  secondary(): void;
  skip(): void;
  dismissForever(): void;
}

function updateKey(update: AppUpdate): string {
  return `${update.id}@${update.latestVersion}`;
}

export function createAppUpdateNoticeStore(deps: AppUpdateNoticeDeps): AppUpdateNoticeStore {
  const { updates, settings, clock, storage } = deps;
  const dispatch = deps.dispatch ?? ((event: Event) => window.dispatchEvent(event));
  const [notice, setNotice] = createSignal<AppUpdateNotice | null>(null);
  const [installing, setInstalling] = createSignal(false);
  const announced = new Set<string>();
  let closeTimer: TimerHandle;

  function readDismissed(): string[] {
    try {
      const list: unknown = JSON.parse(storage.readText(DISMISSED_VERSIONS_KEY) ?? "[]");
      return Array.isArray(list) ? list.filter((v): v is string => typeof v === "string") : [];
    } catch {
      return [];
    }
  }

  function suppressed(): boolean {
    try {
      return JSON.parse(storage.readText(SUPPRESS_NOTIFICATIONS_KEY) ?? "false") === true;
    } catch {
      return false;
    }
  }

  function stopTimer(): void {
    if (closeTimer !== undefined) clock.clearTimeout(closeTimer);
    closeTimer = undefined;
  }

  /** Every change of a shown notice starts its time again; an update in progress holds it open. */
  function show(next: AppUpdateNotice | null): void {
    stopTimer();
    setNotice(next);
    if (next && !installing()) closeTimer = clock.setTimeout(close, NOTICE_VISIBLE_MS);
  }

  function close(): void {
    stopTimer();
    setNotice(null);
  }

  function offerFor(pending: AppUpdate[]): AppUpdateNotice {
    if (pending.length === 1) {
      const [u] = pending;
      return {
        tone: "info",
        title: `${u.name} 有新版本`,
        message: `新版 ${u.latestVersion} 已发布，当前使用的是 ${u.localVersion}。`,
        primary: "立即更新",
        secondary: "稍后",
        skip: "忽略此版本",
        dismissForever: true,
        updateId: u.id,
        updates: pending,
      };
    }
    return {
      tone: "info",
      title: "有应用可以更新了",
      message: formatMarketplaceUpdateSummary(pending),
      details: pending
        .slice(0, 4)
        .map((u) => `${u.name}：新版 ${u.latestVersion}`)
        .join("；"),
      primary: "查看更新",
      secondary: "稍后",
      dismissForever: true,
      updates: pending,
    };
  }

  async function check(popup: boolean): Promise<void> {
    await updates.refreshMarketplaceAppUpdates();
    if (!popup) return;
    if (settings.getSetting(SHOW_NOTIFICATIONS_SETTING) === false || suppressed()) return;
    const dismissed = new Set(readDismissed());
    const pending = updates.marketplaceAppUpdates().filter((u) => !dismissed.has(updateKey(u)));
    const key = pending.map(updateKey).sort().join("|");
    if (!key || announced.has(key)) return;
    announced.add(key);
    show(offerFor(pending));
  }

  function mount(changes: Accessor<number>): void {
    void settings.loadSettings().catch(() => undefined);
    const first = clock.setTimeout(() => void check(true), FIRST_CHECK_MS);
    const every = clock.setInterval(() => void check(true), CHECK_EVERY_MS);
    // At mount (the effect's first run) and on every later change of the installed apps.
    createEffect(on(changes, () => void check(false)));
    onCleanup(() => {
      clock.clearTimeout(first);
      clock.clearInterval(every);
      stopTimer();
    });
  }

  function busy(): boolean {
    const current = notice();
    return installing() || (!!current?.updateId && updates.marketplaceAppUpdateInstallingId() === current.updateId);
  }

  async function primary(): Promise<void> {
    const current = notice();
    if (!current) return;
    if (!current.updateId) {
      close();
      dispatch(new CustomEvent("vask:open-apps", { detail: { tab: "mine" } }));
      return;
    }
    if (busy()) return;
    const update = current.updates[0];
    setInstalling(true);
    show(current);
    let result: { ok: true } | { ok: false; error: string };
    try {
      result = await updates.installMarketplaceAppUpdate(current.updateId);
    } catch (error) {
      result = { ok: false, error: error instanceof Error ? error.message : "" };
    }
    setInstalling(false);
    // The user may have closed the notice meanwhile; the result then stays unsaid.
    if (notice() !== current) return;
    if (result.ok) {
      show({
        tone: "success",
        title: "应用已更新",
        message:
          update?.name && update.latestVersion
            ? `${update.name} 已更新到 ${update.latestVersion}。`
            : "应用已更新到最新版本。",
        secondary: "知道了",
        dismissForever: false,
        updates: current.updates,
      });
    } else {
      show({
        tone: "error",
        title: "更新失败",
        message: result.error || "暂时无法更新这个应用，请稍后再试。",
        primary: "重试",
        secondary: "稍后",
        dismissForever: true,
        updateId: current.updateId,
        updates: current.updates,
      });
    }
  }

  function skip(): void {
    const first = notice()?.updates[0];
    if (first) {
      const dismissed = readDismissed();
      if (!dismissed.includes(updateKey(first))) dismissed.push(updateKey(first));
      storage.writeText(DISMISSED_VERSIONS_KEY, JSON.stringify(dismissed));
    }
    close();
  }

  function dismissForever(): void {
    storage.writeText(SUPPRESS_NOTIFICATIONS_KEY, "true");
    close();
    void settings.putSetting(SHOW_NOTIFICATIONS_SETTING, false).catch(() => undefined);
  }

  return { notice, busy, mount, check, primary, secondary: close, skip, dismissForever };
}

export const [AppUpdateNoticeProvider, useAppUpdateNotice] =
  createStoreContext<AppUpdateNoticeStore>("useAppUpdateNotice");
