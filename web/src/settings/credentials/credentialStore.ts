import { createStore, produce } from "solid-js/store";
import type { TextStorage } from "../../native/storage";
import type { Clock } from "../../shared/clock";
import { isRecord } from "../../shared/json";

// Every provider's credentials for the whole page: OAuth accounts, the API-key pool and the
// rotation records. Each kind of load runs at most once at a time per provider; a probe (which
// contacts the provider) is reused for a minute. Only the engine's preview of a key is ever held.

export const PROBE_FRESH_MS = 60_000;
export const ROTATION_SEEN_KEY = "vask_rotation_history_seen";

export interface LimitBar {
  label: string;
  windowLabel?: string;
  resetsAt?: number | string;
  used?: number;
  limit?: number;
  usedFraction: number;
  status: string;
}

export interface Account {
  id: string;
  nickname?: string;
  identityKey?: string;
  disabledCause: string | null;
  expiresAt?: number;
  reason?: string;
  ok?: boolean;
  limits: LimitBar[];
}

export interface ApiKey {
  id: string;
  label: string;
  preview: string;
  isCurrent: boolean;
  addedAt?: number;
}

export interface RotationRecord {
  ts: number;
  outcome: string;
  from?: string;
  to?: string;
  tried?: number;
  total?: number;
  code?: string;
}

export interface ProviderCredentials {
  accounts?: { accounts: Account[]; probed: boolean; probedAt?: number };
  accountsFailed: boolean;
  pool?: { current: string | null; keys: ApiKey[] };
  keysFailed: boolean;
  rotation?: RotationRecord[];
}

export interface CredentialClient {
  getProviderAccounts(providerId: string, opts?: { probe?: boolean }): Promise<unknown>;
  getApiKeyPool(providerId: string): Promise<unknown>;
  getCredentialRotationHistory(providerId: string): Promise<unknown>;
  addApiKey(providerId: string, key: Record<string, unknown>): Promise<unknown>;
}

export interface CredentialStoreDeps {
  client: CredentialClient;
  clock: Clock;
  storage: TextStorage;
}

export type ServingSource = "key" | "oauth" | "none";

export interface CredentialStore {
  of(providerId: string): ProviderCredentials;
  loadAccounts(providerId: string): Promise<void>;
  loadPool(providerId: string): Promise<void>;
  loadRotation(providerId: string): Promise<void>;
  /** Quick accounts, a forced probe and the key pool. */
  refreshAll(providerId: string): Promise<void>;
  servingSource(providerId: string): ServingSource;
  unseenRotations(providerId: string): number;
  /** Marks every record up to the newest (or now, without any) as seen. */
  markRotationsSeen(providerId: string): void;
  /** Adds a key the user typed; a refused one is never sent. Resolves to whether it was the first. */
  addKey(providerId: string, label: string, key: string): Promise<{ first: boolean }>;
}

const text = (value: unknown): string | undefined => (typeof value === "string" && value ? value : undefined);
const num = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined;

function decodeLimits(report: unknown): LimitBar[] {
  const limits = isRecord(report) && Array.isArray(report.limits) ? report.limits : [];
  return limits.flatMap((raw) => {
    if (!isRecord(raw)) return [];
    const amount = isRecord(raw.amount) ? raw.amount : {};
    const window = isRecord(raw.window) ? raw.window : {};
    const limit = num(amount.limit);
    if (limit === undefined) return [];
    return [
      {
        label: text(raw.label) ?? "",
        windowLabel: text(window.label),
        resetsAt: num(window.resetsAt) ?? text(window.resetsAt),
        used: num(amount.used),
        limit,
        usedFraction: Math.min(Math.max(num(amount.usedFraction) ?? 0, 0), 1),
        status: text(raw.status) ?? "",
      },
    ];
  });
}

export function decodeAccounts(answer: unknown): Account[] {
  const list = isRecord(answer) && Array.isArray(answer.accounts) ? answer.accounts : [];
  return list.flatMap((raw) => {
    if (!isRecord(raw) || typeof raw.id !== "string") return [];
    return [
      {
        id: raw.id,
        nickname: text(raw.nickname),
        identityKey: text(raw.identityKey),
        disabledCause: typeof raw.disabledCause === "string" ? raw.disabledCause : null,
        expiresAt: num(raw.expiresAt),
        reason: text(raw.reason),
        ok: typeof raw.ok === "boolean" ? raw.ok : undefined,
        limits: decodeLimits(raw.report),
      },
    ];
  });
}

export function decodePool(answer: unknown): { current: string | null; keys: ApiKey[] } {
  const raw = isRecord(answer) ? answer : {};
  const keys = (Array.isArray(raw.keys) ? raw.keys : []).flatMap((k) =>
    isRecord(k) && typeof k.id === "string"
      ? [
          {
            id: k.id,
            label: typeof k.label === "string" ? k.label : "",
            // Only the engine's preview; whatever else a key record carries stays out of the page.
            preview: typeof k.preview === "string" ? k.preview : "",
            isCurrent: k.isCurrent === true,
            addedAt: num(k.addedAt),
          },
        ]
      : [],
  );
  return { current: typeof raw.current === "string" ? raw.current : null, keys };
}

export function decodeRotation(answer: unknown): RotationRecord[] {
  const list = isRecord(answer) && Array.isArray(answer.records) ? answer.records : [];
  return list.flatMap((raw) =>
    isRecord(raw) && num(raw.ts) !== undefined
      ? [
          {
            ts: raw.ts as number,
            outcome: text(raw.outcome) ?? "",
            from: text(raw.from),
            to: text(raw.to),
            tried: num(raw.tried),
            total: num(raw.total),
            code: text(raw.code),
          },
        ]
      : [],
  );
}

/** The key as it will be sent, or undefined when it must be refused without a request. */
export function acceptableApiKey(typed: string): string | undefined {
  const key = typed.trim();
  if (!key || /[\r\n]/.test(key) || key.startsWith("$") || key.startsWith("!")) return undefined;
  return key;
}

export class ApiKeyRefused extends Error {
  constructor() {
    super("api key refused");
    this.name = "ApiKeyRefused";
  }
}

const blank = (): ProviderCredentials => ({ accountsFailed: false, keysFailed: false });

export function createCredentialStore(deps: CredentialStoreDeps): CredentialStore {
  const [byProvider, setByProvider] = createStore<Record<string, ProviderCredentials>>({});
  const running = new Map<string, Promise<void>>();

  const update = (providerId: string, change: (entry: ProviderCredentials) => void) =>
    setByProvider(
      produce((all) => {
        all[providerId] ??= blank();
        change(all[providerId]);
      }),
    );

  /** One load of a kind per provider at a time: a second caller shares the running one. */
  function once(providerId: string, kind: string, load: () => Promise<void>): Promise<void> {
    const key = `${providerId}\n${kind}`;
    const current = running.get(key);
    if (current) return current;
    const started = load().finally(() => running.delete(key));
    running.set(key, started);
    return started;
  }

  const freshProbe = (providerId: string) => {
    const accounts = byProvider[providerId]?.accounts;
    return accounts?.probed === true && deps.clock.now() - (accounts.probedAt ?? 0) <= PROBE_FRESH_MS;
  };

  const quickAccounts = (providerId: string) =>
    once(providerId, "quick", async () => {
      try {
        const accounts = decodeAccounts(await deps.client.getProviderAccounts(providerId, { probe: false }));
        update(providerId, (entry) => {
          if (!freshProbe(providerId)) entry.accounts = { accounts, probed: false };
          entry.accountsFailed = false;
        });
      } catch {
        update(providerId, (entry) => void (entry.accountsFailed = true));
      }
    });

  const probeAccounts = (providerId: string, force: boolean) =>
    once(providerId, "probe", async () => {
      if (!force && freshProbe(providerId)) return;
      try {
        const accounts = decodeAccounts(await deps.client.getProviderAccounts(providerId));
        update(providerId, (entry) => {
          entry.accounts = { accounts, probed: true, probedAt: deps.clock.now() };
        });
      } catch {
        // a failed probe leaves the quick answer in place
      }
    });

  const loadPool = (providerId: string) =>
    once(providerId, "keys", async () => {
      try {
        const pool = decodePool(await deps.client.getApiKeyPool(providerId));
        update(providerId, (entry) => {
          entry.pool = pool;
          entry.keysFailed = false;
        });
      } catch {
        update(providerId, (entry) => void (entry.keysFailed = true));
      }
    });

  const loadRotation = (providerId: string) =>
    once(providerId, "rotation", async () => {
      try {
        const records = decodeRotation(await deps.client.getCredentialRotationHistory(providerId));
        update(providerId, (entry) => void (entry.rotation = records));
      } catch {
        // the history is a side view; without it the panel works as before
      }
    });

  function readSeen(): Record<string, number> {
    try {
      const parsed: unknown = JSON.parse(deps.storage.readText(ROTATION_SEEN_KEY) ?? "{}");
      if (!isRecord(parsed)) return {};
      return Object.fromEntries(Object.entries(parsed).filter(([, v]) => num(v) !== undefined)) as Record<
        string,
        number
      >;
    } catch {
      return {};
    }
  }
  const [seen, setSeen] = createStore<Record<string, number>>(readSeen());

  const of = (providerId: string) => byProvider[providerId] ?? blank();

  async function refreshAll(providerId: string) {
    await Promise.all([quickAccounts(providerId).then(() => probeAccounts(providerId, true)), loadPool(providerId)]);
  }

  return {
    of,
    async loadAccounts(providerId) {
      await quickAccounts(providerId);
      await probeAccounts(providerId, false);
    },
    loadPool,
    loadRotation,
    refreshAll,
    servingSource(providerId) {
      const entry = of(providerId);
      if (entry.pool?.current) return "key";
      if (entry.accounts?.accounts.some((a) => a.disabledCause === null)) return "oauth";
      return "none";
    },
    unseenRotations(providerId) {
      const mark = seen[providerId] ?? 0;
      return (of(providerId).rotation ?? []).filter((r) => r.ts > mark).length;
    },
    markRotationsSeen(providerId) {
      const records = of(providerId).rotation ?? [];
      const newest = records.length > 0 ? Math.max(...records.map((r) => r.ts)) : deps.clock.now();
      setSeen(providerId, newest);
      deps.storage.writeText(ROTATION_SEEN_KEY, JSON.stringify({ ...readSeen(), [providerId]: newest }));
    },
    async addKey(providerId, label, typed) {
      const key = acceptableApiKey(typed);
      if (key === undefined) throw new ApiKeyRefused();
      const first = (of(providerId).pool?.keys.length ?? 0) === 0;
      await deps.client.addApiKey(providerId, { ...(label.trim() ? { label: label.trim() } : {}), key });
      await refreshAll(providerId);
      return { first };
    },
  };
}
