import { createSignal } from "solid-js";
import type { TextStorage } from "../native/storage";

// The pop-out windows and the tabs each holds, kept in web storage so they come back after a
// restart. Only the main window writes it; pop-out windows learn their state from main's events.

export const REGISTRY_KEY = "vask_popout_registry";

export interface PopoutGeometry {
  x?: number;
  y?: number;
  width?: number;
  height?: number;
}

export interface PopoutRecord extends PopoutGeometry {
  label: string;
  tabIds: string[];
  activeTabId: string | null;
}

const isPopoutLabel = (value: unknown): value is string => typeof value === "string" && value.startsWith("popout:");

function geometryOf(source: Record<string, unknown>): PopoutGeometry {
  const out: PopoutGeometry = {};
  for (const key of ["x", "y", "width", "height"] as const) {
    const value = source[key];
    if (typeof value === "number" && Number.isFinite(value)) out[key] = value;
  }
  return out;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The registry's records from its stored text; anything unreadable is no windows. */
export function parseRegistry(text: string | undefined): PopoutRecord[] {
  if (!text) return [];
  let data: unknown;
  try {
    data = JSON.parse(text);
  } catch {
    return [];
  }
  if (Array.isArray(data)) {
    // The first format: one entry per torn-off tab.
    return data.flatMap((entry): PopoutRecord[] =>
      isObject(entry) && typeof entry.tabId === "string" && isPopoutLabel(entry.label)
        ? [{ label: entry.label, tabIds: [entry.tabId], activeTabId: entry.tabId, ...geometryOf(entry) }]
        : [],
    );
  }
  if (!isObject(data) || data.version !== 2 || !Array.isArray(data.windows)) return [];
  return data.windows.flatMap((entry): PopoutRecord[] => {
    if (!isObject(entry) || !isPopoutLabel(entry.label) || !Array.isArray(entry.tabIds)) return [];
    const tabIds = entry.tabIds.filter((id): id is string => typeof id === "string");
    if (tabIds.length === 0) return [];
    const activeTabId = typeof entry.activeTabId === "string" ? entry.activeTabId : tabIds[0];
    return [{ label: entry.label, tabIds, activeTabId, ...geometryOf(entry) }];
  });
}

/** The records as stored: no empty windows, and each tab only in the first window that holds it. */
export function normalizeRecords(records: PopoutRecord[]): PopoutRecord[] {
  const seen = new Set<string>();
  const out: PopoutRecord[] = [];
  for (const record of records) {
    const tabIds = record.tabIds.filter((id) => !seen.has(id));
    tabIds.forEach((id) => seen.add(id));
    if (tabIds.length === 0) continue;
    const activeTabId = record.activeTabId !== null && tabIds.includes(record.activeTabId) ? record.activeTabId : null;
    out.push({ ...record, tabIds, activeTabId: activeTabId ?? tabIds[0] });
  }
  return out;
}

export function createPopoutRegistry(deps: { storage: TextStorage }) {
  // Bumped on every write so reactive readers read again.
  const [changes, setChanges] = createSignal(0);

  const list = (): PopoutRecord[] => {
    changes();
    return parseRegistry(deps.storage.readText(REGISTRY_KEY));
  };
  const write = (records: PopoutRecord[]): void => {
    deps.storage.writeText(REGISTRY_KEY, JSON.stringify({ version: 2, windows: normalizeRecords(records) }));
    setChanges((n) => n + 1);
  };
  const byLabel = (label: string) => list().find((r) => r.label === label);
  const holding = (tabId: string) => list().find((r) => r.tabIds.includes(tabId));

  /** Takes the tab out of every window; a window whose active tab it was activates its neighbour. */
  const without = (records: PopoutRecord[], tabId: string): PopoutRecord[] =>
    records.map((record) => {
      const at = record.tabIds.indexOf(tabId);
      if (at < 0) return record;
      const tabIds = record.tabIds.filter((id) => id !== tabId);
      const activeTabId =
        record.activeTabId === tabId ? (tabIds[at] ?? tabIds[tabIds.length - 1] ?? null) : record.activeTabId;
      return { ...record, tabIds, activeTabId };
    });

  return {
    changes,
    list,
    byLabel,
    holding,
    replace(record: PopoutRecord): void {
      write([...list().filter((r) => r.label !== record.label), record]);
    },
    putTab(label: string, tabId: string, index: number | null, geometry: PopoutGeometry = {}): void {
      const records = without(list(), tabId);
      let target = records.find((r) => r.label === label);
      if (!target) {
        target = { label, tabIds: [], activeTabId: null, ...geometry };
        records.push(target);
      }
      const at = index === null ? target.tabIds.length : Math.max(0, Math.min(target.tabIds.length, index));
      const tabIds = [...target.tabIds];
      tabIds.splice(at, 0, tabId);
      const updated = { ...target, tabIds, activeTabId: tabId };
      write(records.map((r) => (r.label === label ? updated : r)));
    },
    /** Takes the tab out of every window; answers the labels of the windows it left empty. */
    removeTab(tabId: string): string[] {
      const records = without(list(), tabId);
      const emptied = records.filter((r) => r.tabIds.length === 0).map((r) => r.label);
      write(records);
      return emptied;
    },
    setActive(label: string, tabId: string): void {
      const records = list();
      if (!records.some((r) => r.label === label && r.tabIds.includes(tabId))) return;
      write(records.map((r) => (r.label === label ? { ...r, activeTabId: tabId } : r)));
    },
    mergeGeometry(label: string, geometry: PopoutGeometry): void {
      write(list().map((r) => (r.label === label ? { ...r, ...geometryOf({ ...geometry }) } : r)));
    },
    removeWindow(label: string): void {
      write(list().filter((r) => r.label !== label));
    },
  };
}

export type PopoutRegistry = ReturnType<typeof createPopoutRegistry>;

/** A fresh pop-out window label: the time in base 36 and one random base-36 digit. */
export function newPopoutLabel(now: number, random: () => number = Math.random): string {
  return `popout:w${now.toString(36)}${Math.floor(random() * 36).toString(36)}`;
}
