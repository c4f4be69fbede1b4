import { type Accessor, createSignal } from "solid-js";
import { t, type TextKey } from "../../i18n";
import type { StorageClient } from "../../services/daemon/storage";
import { isRecord } from "../../shared/json";
import type { Clock, TimerHandle } from "../../shared/clock";
import type { Toast } from "../settingControl";
import {
  type StorageStatus,
  type StorageView,
  currentFreeBytes,
  readStorageStatus,
  storageErrorKey,
  storageView,
} from "./storageRules";

export const STORAGE_POLL_MS = 2_000;

export interface StorageApp {
  id: string;
  name: string;
}

export type StorageLoad = { kind: "loading" } | { kind: "failed"; message: string } | { kind: "ready" };

export interface StorageStore {
  load: Accessor<StorageLoad>;
  status: Accessor<StorageStatus | undefined>;
  freeBytes: Accessor<number | undefined>;
  apps: Accessor<StorageApp[]>;
  view: Accessor<StorageView>;
  busy: Accessor<boolean>;
  reload(): Promise<void>;
  askToMove(): void;
  cancelConfirm(): void;
  move(destination: string): Promise<boolean>;
  cancel(): Promise<void>;
  resume(): Promise<void>;
  discard(): Promise<void>;
  clearCache(appId: string): Promise<void>;
  purge(appId: string): Promise<boolean>;
  /** Ends the polling. */
  dispose(): void;
}

function readApps(answer: unknown): StorageApp[] {
  const list = Array.isArray(answer)
    ? answer
    : isRecord(answer) && Array.isArray(answer.plugins)
      ? answer.plugins
      : isRecord(answer) && Array.isArray(answer.apps)
        ? answer.apps
        : [];
  return list.flatMap((entry) => {
    const manifest = isRecord(entry) && isRecord(entry.manifest) ? entry.manifest : undefined;
    if (!manifest || typeof manifest.id !== "string" || !manifest.id) return [];
    return [
      { id: manifest.id, name: typeof manifest.name === "string" && manifest.name ? manifest.name : manifest.id },
    ];
  });
}

/** The storage section's state: the data root, a move in progress, and one app's cache or data. */
export function createStorageStore(deps: { client: StorageClient; clock: Clock; toast: Toast }): StorageStore {
  const { client, clock, toast } = deps;
  const [load, setLoad] = createSignal<StorageLoad>({ kind: "loading" });
  const [status, setStatus] = createSignal<StorageStatus>();
  const [freeBytes, setFreeBytes] = createSignal<number>();
  const [apps, setApps] = createSignal<StorageApp[]>([]);
  const [confirming, setConfirming] = createSignal(false);
  const [busy, setBusy] = createSignal(false);
  const view = () => storageView(status()?.move, confirming());
  let poll: TimerHandle | undefined;
  let disposed = false;

  function schedule() {
    if (poll !== undefined) clock.clearTimeout(poll);
    poll = undefined;
    if (!disposed && view() === "moving") poll = clock.setTimeout(() => void refreshStatus(), STORAGE_POLL_MS);
  }

  async function refreshStatus() {
    try {
      const next = readStorageStatus(await client.status());
      // The end of a move is said once, when the page sees it happen.
      if (next.move?.phase === "done" && storageView(status()?.move, false) === "moving")
        toast(t("storage.move.doneToast"), "success");
      setStatus(next);
      setLoad({ kind: "ready" });
    } catch (error) {
      if (!status()) setLoad({ kind: "failed", message: error instanceof Error ? error.message : String(error) });
    } finally {
      schedule();
    }
  }

  async function reload() {
    if (!status()) setLoad({ kind: "loading" });
    await refreshStatus();
    if (load().kind !== "ready") return;
    await Promise.all([
      client.stats().then(
        (answer) => setFreeBytes(currentFreeBytes(answer)),
        () => setFreeBytes(undefined),
      ),
      client.apps().then(
        (answer) => setApps(readApps(answer)),
        () => undefined,
      ),
    ]);
  }

  /** Runs one action: its toast and a fresh status on success, the mapped error as a warning otherwise. */
  async function act(run: () => Promise<unknown>, doneKey?: TextKey): Promise<boolean> {
    if (busy()) return false;
    setBusy(true);
    try {
      await run();
      if (doneKey) toast(t(doneKey), "success");
      await refreshStatus();
      return true;
    } catch (error) {
      toast(t(storageErrorKey(error instanceof Error ? error.message : String(error))), "warning");
      return false;
    } finally {
      setBusy(false);
    }
  }

  return {
    load,
    status,
    freeBytes,
    apps,
    view,
    busy,
    reload,
    askToMove: () => setConfirming(true),
    cancelConfirm: () => setConfirming(false),
    async move(destination) {
      setConfirming(false);
      return act(() => client.move(destination.trim()));
    },
    cancel: async () => void (await act(() => client.cancel(), "storage.move.cancelledToast")),
    resume: async () => void (await act(() => client.resume(), "storage.move.resumedToast")),
    discard: async () => void (await act(() => client.cancel())),
    clearCache: async (appId) => void (await act(() => client.clearCache(appId), "storage.advanced.cacheClearedToast")),
    purge: (appId) => act(() => client.purge(appId), "storage.advanced.purgedToast"),
    dispose() {
      disposed = true;
      if (poll !== undefined) clock.clearTimeout(poll);
      poll = undefined;
    },
  };
}
