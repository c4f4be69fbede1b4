import { createSignal } from "solid-js";
import { readText, writeText } from "../native/storage";
import { agentApi } from "../services/agent";
import { isRecord } from "../shared/json";

export type SettingsObject = Record<string, unknown>;

export const SETTINGS_LOCAL_CACHE_KEY = "vask:agent-settings";

function readCache(): SettingsObject {
  const text = readText(SETTINGS_LOCAL_CACHE_KEY);
  if (!text) return {};
  try {
    const parsed: unknown = JSON.parse(text);
    return isRecord(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

const [settings, setSettingsSignal] = createSignal<SettingsObject>(readCache(), { equals: false });
let loaded = false;
let inFlight: Promise<SettingsObject> | undefined;

/** The reactive settings object; every change is mirrored into web storage for the next start. */
export { settings };

function setCurrent(next: SettingsObject): void {
  setSettingsSignal(next);
  writeText(SETTINGS_LOCAL_CACHE_KEY, JSON.stringify(next));
}

export function settingsLoaded(): boolean {
  return loaded;
}

/** The engine's settings (once per page unless forced); never fails, keeping the cache on errors. */
export function loadSettings(force = false): Promise<SettingsObject> {
  if (loaded && !force) return Promise.resolve(settings());
  if (inFlight && !force) return inFlight;
  const request: Promise<SettingsObject> = agentApi.getSettings().then(
    (answer) => {
      loaded = true;
      setCurrent(isRecord(answer) ? answer : {});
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

/** The value at a dotted path, or undefined as soon as a step is missing, not an object, or an array. */
export function getSetting<T = unknown>(path: string, from: SettingsObject = settings()): T | undefined {
  let node: unknown = from;
  for (const segment of path.split(".")) {
    if (!isRecord(node)) return undefined;
    node = node[segment];
    if (node === undefined) return undefined;
  }
  return node as T;
}

export type SettingPair = readonly [path: string, value: unknown];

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

// Each write reads, patches and puts the whole object, so writes run one after another: two that
// overlapped would otherwise each drop the other's paths.
let writeQueue: Promise<unknown> = Promise.resolve();

async function writeNow(pairs: readonly SettingPair[], strict: boolean): Promise<SettingsObject> {
  let current: unknown;
  try {
    current = await agentApi.getSettings();
  } catch (error) {
    if (strict) throw error;
    current = settings();
  }
  const copy = applySettingPairs(isRecord(current) ? (JSON.parse(JSON.stringify(current)) as SettingsObject) : {}, pairs);
  try {
    const answer: unknown = await agentApi.putSettings(copy);
    loaded = true;
    setCurrent(isRecord(answer) ? answer : copy);
  } catch (error) {
    if (strict) throw error;
    console.warn("[agent] settings PUT 失败，仅本地生效:", error);
    setCurrent(copy);
  }
  return settings();
}

export function putSettingsBatch(pairs: readonly SettingPair[], options: { strict?: boolean } = {}): Promise<SettingsObject> {
  const run = writeQueue.then(() => writeNow(pairs, options.strict === true));
  writeQueue = run.catch(() => undefined);
  return run;
}

export function putSetting(path: string, value: unknown, options: { strict?: boolean } = {}): Promise<SettingsObject> {
  return putSettingsBatch([[path, value]], options);
}

/** Sets how tool groups are drawn; the engine answers the whole new settings object. */
export async function setToolGroupStyle(style: string): Promise<SettingsObject> {
  const answer: unknown = await agentApi.putToolGroupStyle(style);
  setCurrent(isRecord(answer) ? answer : settings());
  return settings();
}

export function displayTheme(): string {
  const value = getSetting("display.theme");
  return typeof value === "string" && value ? value : "system";
}

export function displayLanguage(): "zh" | "en" {
  return getSetting("display.language") === "en" ? "en" : "zh";
}

/** Forgets the page's state; for tests that start from a fresh page. */
export function resetSettingsStoreForTests(): void {
  loaded = false;
  inFlight = undefined;
  writeQueue = Promise.resolve();
  setSettingsSignal(readCache());
}
