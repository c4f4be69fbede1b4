// Web storage that never throws: a full quota, a disabled storage or a getter that throws (some
// embedded contexts) only lose the write or give nothing back.

type OnError = (error: unknown) => void;

/** Texts kept under keys; what a store is given as its storage. */
export interface TextStorage {
  readText(key: string): string | undefined;
  writeText(key: string, value: string): void;
}

export const MAX_PREFIX_KEYS = 1000;
const MAX_SCANNED_KEYS = 10_000;

function local(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : (window.localStorage ?? undefined);
  } catch {
    return undefined;
  }
}

export function readText(key: string, onError?: OnError): string | undefined {
  try {
    const storage = local();
    const value = storage ? storage.getItem(key) : null;
    return value === null ? undefined : value;
  } catch (error) {
    onError?.(error);
    return undefined;
  }
}

export function writeText(key: string, value: string, onError?: OnError): void {
  try {
    local()?.setItem(key, value);
  } catch (error) {
    onError?.(error);
  }
}

export function removeKey(key: string, onError?: OnError): void {
  try {
    local()?.removeItem(key);
  } catch (error) {
    onError?.(error);
  }
}

/** The page's local storage, guarded as above. */
export const webStorage: TextStorage = {
  readText: (key) => readText(key),
  writeText: (key, value) => writeText(key, value),
};

/** The parsed value, or undefined for an absent, empty or unparsable one. */
export function readJson<T = unknown>(key: string): T | undefined {
  const text = readText(key);
  if (!text) return undefined;
  try {
    return JSON.parse(text) as T;
  } catch {
    return undefined;
  }
}

export function writeJson(key: string, value: unknown): void {
  try {
    writeText(key, JSON.stringify(value));
  } catch {
    // not serialisable
  }
}

/** Keys that begin with `prefix`, at most `limit` (0..1000) of them, from the first 10,000 keys. */
export function listKeysWithPrefix(prefix: string, limit = MAX_PREFIX_KEYS): string[] {
  const max = Math.max(0, Math.min(MAX_PREFIX_KEYS, Math.floor(Number.isFinite(limit) ? limit : MAX_PREFIX_KEYS)));
  const found = new Set<string>();
  try {
    const storage = local();
    if (!storage) return [];
    const count = Math.min(storage.length, MAX_SCANNED_KEYS);
    for (let i = 0; i < count && found.size < max; i++) {
      const key = storage.key(i);
      if (key !== null && key.startsWith(prefix)) found.add(key);
    }
  } catch {
    return [];
  }
  return [...found];
}

function session(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : (window.sessionStorage ?? undefined);
  } catch {
    return undefined;
  }
}

/** The tab's session storage, guarded like the local one. */
export const sessionWebStorage: TextStorage = {
  readText(key) {
    try {
      return session()?.getItem(key) ?? undefined;
    } catch {
      return undefined;
    }
  },
  writeText(key, value) {
    try {
      session()?.setItem(key, value);
    } catch {
      // quota or disabled storage
    }
  },
};

export function readJsonIn<T>(storage: Storage | undefined, key: string, fallback: T): T {
  try {
    const text = storage?.getItem(key);
    return text ? (JSON.parse(text) as T) : fallback;
  } catch {
    return fallback;
  }
}

export function writeJsonIn(storage: Storage | undefined, key: string, value: unknown): void {
  try {
    storage?.setItem(key, JSON.stringify(value));
  } catch {
    // quota or disabled storage
  }
}
