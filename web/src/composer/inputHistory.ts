import type { TextStorage } from "../native/storage";

// Prompts the user sent, per workspace, so ArrowUp brings back what was typed before.

export const HISTORY_PREFIX = "vask:agent-input-history:";
export const MAX_HISTORY = 100;

export function historyKey(scope: string | null | undefined): string {
  return `${HISTORY_PREFIX}${scope || "default"}`;
}

export function readHistory(storage: TextStorage, key: string): string[] {
  try {
    const value: unknown = JSON.parse(storage.readText(key) ?? "[]");
    return Array.isArray(value) ? value.filter((e): e is string => typeof e === "string" && e !== "") : [];
  } catch {
    return [];
  }
}

/** Remembers a sent prompt unless it repeats the last one; writes are best effort. */
export function appendHistory(storage: TextStorage, key: string, text: string): void {
  const entry = text.trim();
  if (!entry) return;
  const list = readHistory(storage, key);
  if (list[list.length - 1] === entry) return;
  storage.writeText(key, JSON.stringify([...list, entry].slice(-MAX_HISTORY)));
}

/**
 * Browsing through the history with the arrow keys. `up` and `down` answer the text to show, or
 * undefined when the key is not the browser's (not browsing and the input holds text).
 */
export function createHistoryBrowser(entries: () => string[]) {
  let index = -1;
  let saved = "";
  let list: string[] = [];
  return {
    get browsing() {
      return index >= 0;
    },
    up(current: string): string | undefined {
      if (index < 0) {
        if (current !== "") return undefined;
        list = entries();
        if (list.length === 0) return undefined;
        saved = current;
        index = list.length - 1;
      } else if (index > 0) index -= 1;
      return list[index];
    },
    down(): string | undefined {
      if (index < 0) return undefined;
      if (index < list.length - 1) return list[++index];
      index = -1;
      return saved;
    },
    reset() {
      index = -1;
    },
  };
}
