import type { TextStorage } from "../native/storage";
import { LEASE_MS } from "./timerRules";

// One window leads the timers at a time: the one holding a lease in web storage that it renews
// faster than it goes stale. A window whose lease lapses (closed, suspended) hands over to the
// next one that tries.

export const LEASE_KEY = "vask:timers-leader";

export interface LeaseStorage extends TextStorage {
  removeKey(key: string): void;
}

interface Lease {
  owner: string;
  ts: number;
}

function readLease(storage: TextStorage): Lease | undefined {
  try {
    const value = JSON.parse(storage.readText(LEASE_KEY) ?? "null") as Partial<Lease> | null;
    if (value && typeof value.owner === "string" && typeof value.ts === "number" && Number.isFinite(value.ts))
      return { owner: value.owner, ts: value.ts };
  } catch {
    // an unreadable lease is no lease
  }
  return undefined;
}

/** This window's id: random base-36 text and its load time in base 36. */
export const newLeaseOwner = (loadedAt: number, random = Math.random): string =>
  `${random().toString(36).slice(2, 10)}-${loadedAt.toString(36)}`;

export function createLeaderLease(storage: LeaseStorage, owner: string) {
  return {
    owner,
    /** Takes or renews the lease when it is free, stale or ours; true when this window leads now. */
    tryLead(now: number): boolean {
      const lease = readLease(storage);
      if (lease && lease.owner !== owner && now - lease.ts <= LEASE_MS) return false;
      storage.writeText(LEASE_KEY, JSON.stringify({ owner, ts: now }));
      return true;
    },
    /** Gives the lease up, but never another window's. */
    release(): void {
      if (readLease(storage)?.owner === owner) storage.removeKey(LEASE_KEY);
    },
  };
}

export type LeaderLease = ReturnType<typeof createLeaderLease>;
