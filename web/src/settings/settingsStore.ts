import { type Accessor, createSignal } from "solid-js";
import type { TextStorage } from "../native/storage";
import { isRecord } from "../shared/json";
import { createStoreContext } from "../shared/storeContext";

// The engine's settings object, the user's preferences: cached in web storage so the first screen
// already uses the last known values, read by dotted path by every area, and written back whole.

export type SettingsObject = Record<string, unknown>;

export const SETTINGS_LOCAL_CACHE_KEY = "vask:agent-settings";

/** The engine routes the store reads and writes. */
export interface SettingsClient {
  getSettings(): Promise<unknown>;
  putSettings(settings: SettingsObject): Promise<unknown>;
  putToolGroupStyle(style: string): Promise<unknown>;
}

export interface SettingsStoreDeps {
  client: SettingsClient;
  storage: TextStorage;
}

export type SettingPair = readonly [path: string, value: unknown];

/**
 * The pairs to write, or a function that makes them from the settings as read inside the queued
 * write: a change derived from a list (dropping one rule, say) then keeps what other writers added
 * since the page last read it.
 */
export type SettingChange = readonly SettingPair[] | ((current: SettingsObject) => readonly SettingPair[]);

export interface SettingsStore {
  /** The reactive settings object; every change is mirrored into web storage for the next start. */
  settings: Accessor<SettingsObject>;
  /** Whether the engine has answered once; reactive, so a screen waiting for the first answer follows it. */
  loaded: Accessor<boolean>;
  /** The engine's settings (once unless forced); never fails, keeping the cache on errors. */
  loadSettings(force?: boolean): Promise<SettingsObject>;
  /** The value at a dotted path, or undefined as soon as a step is missing, not an object, or an array. */
  getSetting<T = unknown>(path: string, from?: SettingsObject): T | undefined;
  putSettingsBatch(change: SettingChange, options?: { strict?: boolean }): Promise<SettingsObject>;
  putSetting(path: string, value: unknown, options?: { strict?: boolean }): Promise<SettingsObject>;
  /** Sets how tool groups are drawn; the engine answers the whole new settings object. */
  setToolGroupStyle(style: string): Promise<SettingsObject>;
  displayTheme(): string;
  displayLanguage(): "zh" | "en";
}

/** Sets each dotted path in `target`, turning missing, non-object or array steps into objects. */
export function applySettingPairs(target: SettingsObject, pairs: readonly SettingPair[]): SettingsObject {
  for (const [path, value] of pairs) {
    const segments = path.split(".");
    let node = target;
    for (const segment of segments.slice(0, -1)) {
      const next = node[segment];
      if (!isRecord(next)) node[segment] = {};
      node = node[segment] as SettingsObject;
    }
    node[segments[segments.length - 1]] = value;
  }
  return target;
}

export function createSettingsStore(deps: SettingsStoreDeps): SettingsStore {
  const { client, storage } = deps;

  function readCache(): SettingsObject {
    const text = storage.readText(SETTINGS_LOCAL_CACHE_KEY);
    if (!text) return {};
    try {
      const parsed: unknown = JSON.parse(text);
      return isRecord(parsed) ? parsed : {};
    } catch {
      return {};
    }
  }

  const [settings, setSettingsSignal] = createSignal<SettingsObject>(readCache(), { equals: false });
  const [loaded, setLoaded] = createSignal(false);
  let inFlight: Promise<SettingsObject> | undefined;
  // Each write reads, patches and puts the whole object, so writes run one after another: two that
  // overlapped would otherwise each drop the other's paths.
  let writeQueue: Promise<unknown> = Promise.resolve();

  function setCurrent(next: SettingsObject): void {
    setSettingsSignal(next);
    storage.writeText(SETTINGS_LOCAL_CACHE_KEY, JSON.stringify(next));
  }

  function loadSettings(force = false): Promise<SettingsObject> {
    if (loaded() && !force) return Promise.resolve(settings());
    if (inFlight && !force) return inFlight;
    const request: Promise<SettingsObject> = client.getSettings().then(
      (answer) => {
        setCurrent(isRecord(answer) ? answer : {});
        setLoaded(true);
        return settings();
      },
      () => settings(),
    );
    inFlight = request;
    void request.finally(() => {
      if (inFlight === request) inFlight = undefined;
    });
    return request;
  }

  function getSetting<T = unknown>(path: string, from: SettingsObject = settings()): T | undefined {
    let node: unknown = from;
    for (const segment of path.split(".")) {
      if (!isRecord(node)) return undefined;
      node = node[segment];
      if (node === undefined) return undefined;
    }
    return node as T;
  }

  async function writeNow(change: SettingChange, strict: boolean): Promise<SettingsObject> {
    let current: unknown;
    try {
      current = await client.getSettings();
    } catch (error) {
      if (strict) throw error;
      current = settings();
    }
    const base = isRecord(current) ? (JSON.parse(JSON.stringify(current)) as SettingsObject) : {};
    const pairs = typeof change === "function" ? change(JSON.parse(JSON.stringify(base)) as SettingsObject) : change;
    const copy = applySettingPairs(base, pairs);
    try {
      const answer: unknown = await client.putSettings(copy);
      setCurrent(isRecord(answer) ? answer : copy);
      setLoaded(true);
    } catch (error) {
      if (strict) throw error;
      console.warn("[agent] settings PUT 失败，仅本地生效:", error);
      setCurrent(copy);
    }
    return settings();
  }

  function putSettingsBatch(change: SettingChange, options: { strict?: boolean } = {}): Promise<SettingsObject> {
    const run = writeQueue.then(() => writeNow(change, options.strict === true));
    writeQueue = run.catch(() => undefined);
    return run;
  }

  return {
    settings,
    loaded,
    loadSettings,
    getSetting,
    putSettingsBatch,
    putSetting: (path, value, options = {}) => putSettingsBatch([[path, value]], options),
    async setToolGroupStyle(style) {
      const answer: unknown = await client.putToolGroupStyle(style);
      setCurrent(isRecord(answer) ? answer : settings());
      return settings();
    },
    displayTheme() {
      const value = getSetting("display.theme");
      return typeof value === "string" && value ? value : "system";
    },
    displayLanguage: () => (getSetting("display.language") === "en" ? "en" : "zh"),
  };
}

export const [SettingsProvider, useSettings] = createStoreContext<SettingsStore>("useSettings");
