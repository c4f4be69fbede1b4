import type { TextStorage } from "../native/storage";
import type { Clock } from "../shared/clock";
import { isRecord } from "../shared/json";
import type { BillingPool } from "./billingPool";

// The usage section's remembered answers. Every value lives in web storage under "vask.usage." and in a
// page-wide map in front of it; a stored value that fails its check reads as absent, so a value written
// by another version or edited by hand never reaches the section.

export const USAGE_PREFIX = "vask.usage.";

export type UsageRange = "day" | "week" | "month";
export const USAGE_RANGES: readonly UsageRange[] = ["day", "week", "month"];

export type ClockName = `stats.${UsageRange}` | "billing-first" | "billing-backfill" | "rates" | "usage-sync";

const MINUTE = 60_000;

/** The least time between two fetches a clock allows. */
export function clockInterval(name: ClockName): number {
  if (name.startsWith("stats.")) return 5 * MINUTE;
  if (name === "billing-first") return MINUTE;
  return 60 * MINUTE;
}

export interface UsageStorage extends TextStorage {
  removeKey(key: string): void;
}

type Check = (value: unknown) => boolean;

const isArray = Array.isArray;
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function isPool(value: unknown): boolean {
  return (
    isRecord(value) &&
    isArray(value.rows) &&
    value.rows.every((row) => isRecord(row) && finite(row.statement_id)) &&
    typeof value.tailCursor === "string" &&
    typeof value.hasMore === "boolean" &&
    (value.coveredUntil === null || finite(value.coveredUntil))
  );
}

/** The check a key's value must pass; undefined for a key the section never writes. */
export function checkFor(suffix: string): Check | undefined {
  if (suffix.startsWith("clock.")) return finite;
  if (suffix.startsWith("stats."))
    return (v) => isRecord(v) && isArray(v.byModel) && isArray(v.byDayModel) && isRecord(v.totals);
  if (suffix === "rates.price-list") return (v) => isRecord(v) && isRecord(v.rates) && isArray(v.services);
  if (suffix === "rates.model-pricing") return (v) => isRecord(v) && isArray(v.models) && isArray(v.audioModels);
  if (suffix === "billing-uids") return (v) => isArray(v) && v.every((id) => typeof id === "string");
  if (suffix === "billing-uid-last") return (v) => typeof v === "string" && v !== "";
  if (suffix.startsWith("billing.")) return isPool;
  return undefined;
}

export interface UsageCache {
  read<T>(suffix: string): T | undefined;
  write(suffix: string, value: unknown): void;
  remove(suffix: string): void;
  /** True (and the clock set to now) when the clock allows a fetch. */
  takeClock(name: ClockName): boolean;
  /** The next attempt is allowed. */
  releaseClock(name: ClockName): void;
  /**
   * Whether a source is fetched now: when forced, when nothing is cached for it, or when its clock
   * allows. A fetch always starts the clock's interval again.
   */
  mayFetch(name: ClockName, force: boolean, cached: boolean): boolean;
  readPool(userId: string): BillingPool | undefined;
  /** Stores a user's pool, remembering the user as the last one seen. */
  writePool(userId: string, pool: BillingPool): void;
  lastUserId(): string | undefined;
  /** Forgets every pool and user id, and lets the next billing loads through at once. */
  clearBilling(): void;
  /** Rises on every clearing, so a load begun before it does not store into the fresh caches. */
  billingEpoch(): number;
}

export function createUsageCache(deps: { storage: UsageStorage; clock: Clock }): UsageCache {
  const { storage, clock } = deps;
  const memory = new Map<string, unknown>();
  let epoch = 0;

  function read<T>(suffix: string): T | undefined {
    const check = checkFor(suffix);
    if (memory.has(suffix)) return memory.get(suffix) as T | undefined;
    let value: unknown;
    const text = storage.readText(USAGE_PREFIX + suffix);
    if (text) {
      try {
        value = JSON.parse(text);
      } catch {
        value = undefined;
      }
    }
    const valid = check !== undefined && value !== undefined && check(value) ? value : undefined;
    memory.set(suffix, valid);
    return valid as T | undefined;
  }

  function write(suffix: string, value: unknown): void {
    memory.set(suffix, value);
    storage.writeText(USAGE_PREFIX + suffix, JSON.stringify(value));
  }

  function remove(suffix: string): void {
    memory.set(suffix, undefined);
    storage.removeKey(USAGE_PREFIX + suffix);
  }

  function takeClock(name: ClockName): boolean {
    const last = read<number>(`clock.${name}`);
    const now = clock.now();
    if (last !== undefined && now - last < clockInterval(name)) return false;
    write(`clock.${name}`, now);
    return true;
  }

  return {
    read,
    write,
    remove,
    takeClock,
    releaseClock(name) {
      remove(`clock.${name}`);
    },
    mayFetch(name, force, cached) {
      if (takeClock(name)) return true;
      if (!force && cached) return false;
      write(`clock.${name}`, clock.now());
      return true;
    },
    readPool: (userId) => read<BillingPool>(`billing.${userId}`),
    writePool(userId, pool) {
      write(`billing.${userId}`, pool);
      const ids = read<string[]>("billing-uids") ?? [];
      if (!ids.includes(userId)) write("billing-uids", [...ids, userId]);
      write("billing-uid-last", userId);
    },
    lastUserId: () => read<string>("billing-uid-last"),
    clearBilling() {
      epoch += 1;
      for (const id of read<string[]>("billing-uids") ?? []) remove(`billing.${id}`);
      // Pools stored under a user missing from the list (a write cut short) go too.
      const last = read<string>("billing-uid-last");
      if (last) remove(`billing.${last}`);
      remove("billing-uids");
      remove("billing-uid-last");
      remove("clock.billing-first");
      remove("clock.billing-backfill");
    },
    billingEpoch: () => epoch,
  };
}
