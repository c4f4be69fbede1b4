// Web storage written under the product's former name moves to the current one, once per origin.

export const LEGACY_MIGRATED_KEY = "vask:legacy-storage-migrated";
export const LEGACY_MIGRATED_V2_KEY = "vask:legacy-storage-migrated-v2";

const MOVED_KEYS = ["tond:agent-settings", "tond:agent-home-selection"];
const MOVED_PREFIXES = [
  "tond:agent-input-history:",
  "tond:agent-commands:",
  "tond:agent-verbosity:",
  "tond:agent-groups:",
  "tond:agent-toolcards:",
  "tond:agent-queue:",
];

/** Only the three usual spellings are renamed; any other mix of cases stays as it is. */
export function renamedKey(key: string): string {
  return key.replaceAll("tond", "vask").replaceAll("Tond", "Vask").replaceAll("TOND", "VASK");
}

function keys(storage: Storage): string[] {
  const out: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const key = storage.key(i);
    if (key !== null) out.push(key);
  }
  return out;
}

function nowIso(now: () => Date): string {
  return now().toISOString();
}

export function migrateLegacyStorage(storage: Storage | undefined, now: () => Date = () => new Date()): void {
  if (!storage) return;
  try {
    if (storage.getItem(LEGACY_MIGRATED_KEY) === null) {
      for (const key of keys(storage).filter((k) => k.toLowerCase().includes("tond"))) {
        const next = renamedKey(key);
        if (next === key || storage.getItem(next) !== null) continue;
        let value = storage.getItem(key);
        if (value === null) continue;
        if (next.includes("prompt-configs")) value = value.replaceAll("update-tond", "update-vask");
        storage.setItem(next, value);
      }
      storage.setItem(LEGACY_MIGRATED_KEY, nowIso(now));
    }
    if (storage.getItem(LEGACY_MIGRATED_V2_KEY) === null) {
      const moved = keys(storage).filter((k) => MOVED_KEYS.includes(k) || MOVED_PREFIXES.some((p) => k.startsWith(p)));
      for (const key of moved) {
        const value = storage.getItem(key);
        if (value !== null) storage.setItem(renamedKey(key), value);
        storage.removeItem(key);
      }
      storage.setItem(LEGACY_MIGRATED_V2_KEY, nowIso(now));
    }
  } catch {
    // a storage failure ends the migration; it runs again on the next load
  }
}
