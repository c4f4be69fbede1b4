import { isLoopbackHostname } from "../../native/runtime";
import { listKeysWithPrefix, readText, removeKey, writeText } from "../../native/storage";
import { isRecord } from "../../shared/json";
import { JOURNEY_IDS, JOURNEY_VERSION } from "./catalogue";

// What the home activity remembers per account and backend: the starter tasks tried, the guide
// choice, and what the attention card already showed. Several windows share it through local
// storage; beside the ledger, one marker key per clicked journey and per consumed evidence survives
// a ledger write that lost a race with another window.

export const LEDGER_PREFIX = "vask:home-activity:v1:";
export const MAP_LIMIT = 500;
const MERGE_LIMIT = 64;
/** Older builds marked these three journeys without the version. */
const UNVERSIONED_MARKERS = ["ask-vask", "travel-plan", "bilibili-bot"];

export type GuideChoice = "master" | "understand";

export interface Ledger {
  v: 1;
  journeyVersion: number;
  guideChoice: GuideChoice | null;
  clickedIds: string[];
  cursor: number;
  /** Session id -> when the user last saw it (ms). */
  readSessions: Record<string, number>;
  /** Evidence key -> when it was shown (ms). */
  consumed: Record<string, number>;
  /** Item id -> revision. */
  acknowledged: Record<string, string>;
  opened: Record<string, string>;
  /** App id -> the download count the user acknowledged. */
  downloads: Record<string, number>;
}

export function emptyLedger(): Ledger {
  return {
    v: 1,
    journeyVersion: JOURNEY_VERSION,
    guideChoice: null,
    clickedIds: [],
    cursor: 0,
    readSessions: {},
    consumed: {},
    acknowledged: {},
    opened: {},
    downloads: {},
  };
}

/** Local storage as the ledger needs it: a write says whether it was kept. */
export interface LedgerStorage {
  read(key: string): string | undefined;
  write(key: string, value: string): boolean;
  remove(key: string): void;
  keys(prefix: string, limit: number): string[];
}

export const webLedgerStorage: LedgerStorage = {
  read: (key) => readText(key),
  write(key, value) {
    let kept = true;
    writeText(key, value, () => (kept = false));
    return kept;
  },
  remove: (key) => removeKey(key),
  keys: (prefix, limit) => listKeysWithPrefix(prefix, limit),
};

function normaliseUrl(url: string): string {
  const text = url.trim();
  try {
    const parsed = new URL(text);
    if (isLoopbackHostname(parsed.hostname)) parsed.hostname = "127.0.0.1";
    return parsed.href.replace(/\/+$/, "");
  } catch {
    return text.replace(/\/+$/, "");
  }
}

export interface Environment {
  daemon: string;
  engine: string;
  account: string;
}

/** The backend the progress belongs to, the same however a loopback address was spelled. */
export function normaliseEnvironment(env: Environment): string {
  return [env.daemon, env.engine, env.account].map(normaliseUrl).join("|");
}

export function accountScope(environment: string, userId: string): string {
  return `${environment}|${userId}`;
}

export const ledgerKey = (scope: string) => LEDGER_PREFIX + encodeURIComponent(scope);
export const journeyMarker = (key: string, id: string) => `${key}:journey:${JOURNEY_VERSION}:clicked:${id}`;
export const consumedMarker = (key: string, evidence: string) => `${key}:consumed:${encodeURIComponent(evidence)}`;

function numberMap(value: unknown): Record<string, number> {
  const out: Record<string, number> = {};
  if (isRecord(value)) {
    for (const [k, v] of Object.entries(value)) if (typeof v === "number" && Number.isFinite(v)) out[k] = v;
  }
  return out;
}

function textMap(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (isRecord(value)) for (const [k, v] of Object.entries(value)) if (typeof v === "string") out[k] = v;
  return out;
}

/** A stored ledger read leniently: whatever is malformed starts empty. */
export function parseLedger(text: string | undefined): Ledger {
  let raw: unknown;
  try {
    raw = text ? JSON.parse(text) : undefined;
  } catch {
    raw = undefined;
  }
  const ledger = emptyLedger();
  if (!isRecord(raw)) return ledger;
  if (raw.guideChoice === "master" || raw.guideChoice === "understand") ledger.guideChoice = raw.guideChoice;
  if (Array.isArray(raw.clickedIds)) {
    ledger.clickedIds = [...new Set(raw.clickedIds.filter((id): id is string => JOURNEY_IDS.includes(id as never)))];
  }
  if (typeof raw.cursor === "number" && Number.isInteger(raw.cursor)) {
    ledger.cursor = Math.min(JOURNEY_IDS.length - 1, Math.max(0, raw.cursor));
  }
  ledger.readSessions = numberMap(raw.readSessions);
  ledger.consumed = numberMap(raw.consumed);
  ledger.acknowledged = textMap(raw.acknowledged);
  ledger.opened = textMap(raw.opened);
  ledger.downloads = numberMap(raw.downloads);
  return capLedger(ledger);
}

function newest(map: Record<string, number>): Record<string, number> {
  const entries = Object.entries(map);
  if (entries.length <= MAP_LIMIT) return map;
  // Ties are broken by key, so two windows capping the same entries keep the same ones.
  const ranked = [...entries].sort((a, b) => b[1] - a[1] || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
  const kept = new Set(ranked.slice(0, MAP_LIMIT).map(([k]) => k));
  return Object.fromEntries(entries.filter(([k]) => kept.has(k)));
}

function last<T>(map: Record<string, T>): Record<string, T> {
  const entries = Object.entries(map);
  return entries.length <= MAP_LIMIT ? map : Object.fromEntries(entries.slice(-MAP_LIMIT));
}

/** Each map down to its last 500 entries (the newest, for the maps of times). */
export function capLedger(ledger: Ledger): Ledger {
  return {
    ...ledger,
    readSessions: newest(ledger.readSessions),
    consumed: newest(ledger.consumed),
    acknowledged: last(ledger.acknowledged),
    opened: last(ledger.opened),
    downloads: last(ledger.downloads),
  };
}

function maxMerge(a: Record<string, number>, b: Record<string, number>): Record<string, number> {
  const out = { ...a };
  for (const [k, v] of Object.entries(b)) out[k] = Math.max(out[k] ?? v, v);
  return out;
}

// Where two windows recorded different revisions the other's is taken: the window that merges a
// stored ledger then agrees with it and has nothing to write back.
function preferOther(own: Record<string, string>, other: Record<string, string>): Record<string, string> {
  const out = { ...other };
  for (const [k, v] of Object.entries(own)) if (!(k in out)) out[k] = v;
  return out;
}

/** Both windows' progress: unions, the later times, and "understand" once either chose it. */
export function mergeLedgers(own: Ledger, other: Ledger): Ledger {
  const clicked = new Set([...own.clickedIds, ...other.clickedIds]);
  const choice =
    own.guideChoice === "understand" || other.guideChoice === "understand"
      ? "understand"
      : (own.guideChoice ?? other.guideChoice);
  return capLedger({
    ...own,
    guideChoice: choice,
    clickedIds: JOURNEY_IDS.filter((id) => clicked.has(id)),
    cursor: Math.max(own.cursor, other.cursor),
    readSessions: maxMerge(own.readSessions, other.readSessions),
    consumed: maxMerge(own.consumed, other.consumed),
    acknowledged: preferOther(own.acknowledged, other.acknowledged),
    opened: preferOther(own.opened, other.opened),
    downloads: maxMerge(own.downloads, other.downloads),
  });
}

function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(canonical);
  if (isRecord(value)) {
    return Object.fromEntries(
      Object.keys(value)
        .sort()
        .map((k) => [k, canonical(value[k])]),
    );
  }
  return value;
}

/** Same content, whatever order the maps were written in. */
export function sameLedger(a: Ledger, b: Ledger): boolean {
  return JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
}

/** The ledger under `key` together with its marker keys. */
export function readLedger(storage: LedgerStorage, key: string): Ledger {
  const ledger = parseLedger(storage.read(key));
  const clicked = new Set(ledger.clickedIds);
  for (const id of JOURNEY_IDS) {
    const marked =
      storage.read(journeyMarker(key, id)) === "1" ||
      (UNVERSIONED_MARKERS.includes(id) && storage.read(`${key}:clicked:${id}`) === "1");
    if (marked) clicked.add(id);
  }
  ledger.clickedIds = JOURNEY_IDS.filter((id) => clicked.has(id));
  // A marker whose entry is missing (its ledger write was lost) counts as consumed long ago, so it
  // is the first to leave the window again.
  const markerPrefix = `${key}:consumed:`;
  for (const marker of storage.keys(markerPrefix, MAP_LIMIT * 2)) {
    let evidence: string;
    try {
      evidence = decodeURIComponent(marker.slice(markerPrefix.length));
    } catch {
      continue;
    }
    if (!(evidence in ledger.consumed)) ledger.consumed = { [evidence]: 0, ...ledger.consumed };
  }
  return capLedger(ledger);
}

/**
 * Writes the ledger and its markers; false when anything was not kept. The consumed markers of
 * entries that left the 500-entry window are removed: the ledger has forgotten them, and left in
 * place they would grow until the origin's storage quota fails every other area's writes too.
 */
export function writeLedger(storage: LedgerStorage, key: string, ledger: Ledger): boolean {
  const capped = capLedger(ledger);
  let kept = true;
  for (const id of capped.clickedIds) {
    const marker = journeyMarker(key, id);
    if (storage.read(marker) !== "1") kept = storage.write(marker, "1") && kept;
  }
  const markerPrefix = `${key}:consumed:`;
  const existing = new Set(storage.keys(markerPrefix, MAP_LIMIT * 2));
  for (const evidence of Object.keys(capped.consumed)) {
    const marker = consumedMarker(key, evidence);
    if (existing.delete(marker)) continue;
    kept = storage.write(marker, "1") && kept;
  }
  for (const stale of existing) storage.remove(stale);
  return storage.write(key, JSON.stringify(capped)) && kept;
}

/**
 * Another window changed the ledger: merge what is stored into `current`. Writes back only when
 * the merge holds something the stored ledger lacks; writing an unchanged merge would raise a
 * storage event in the other window, which would answer in kind forever.
 */
export function mergeFromStorage(
  storage: LedgerStorage,
  key: string,
  current: Ledger,
): { ledger: Ledger; wrote: boolean; kept: boolean } {
  const stored = readLedger(storage, key);
  const merged = mergeLedgers(current, stored);
  if (sameLedger(merged, stored) && sameLedger(stored, parseLedger(storage.read(key)))) {
    return { ledger: merged, wrote: false, kept: true };
  }
  return { ledger: merged, wrote: true, kept: writeLedger(storage, key, merged) };
}

function splitScope(scope: string): { environment: string; user: string } | null {
  const parts = scope.split("|");
  if (parts.length < 4) return null;
  const user = parts.pop()!;
  const [daemon, engine, account] = [parts[0], parts[1], parts.slice(2).join("|")];
  return { environment: normaliseEnvironment({ daemon, engine, account }), user };
}

/**
 * The account's ledger; on first use for the scope, the progress of up to 64 ledgers of the same
 * user on the same backend (written under another spelling of its addresses) is merged in and
 * written back.
 */
export function openLedger(storage: LedgerStorage, scope: string): { ledger: Ledger; kept: boolean } {
  const key = ledgerKey(scope);
  if (storage.read(key) !== undefined) return { ledger: readLedger(storage, key), kept: true };
  const own = splitScope(scope);
  let ledger = readLedger(storage, key);
  let merged = 0;
  for (const other of storage.keys(LEDGER_PREFIX, 1000)) {
    if (merged >= MERGE_LIMIT) break;
    const encoded = other.slice(LEDGER_PREFIX.length);
    if (other === key || encoded.includes(":")) continue;
    let theirs: ReturnType<typeof splitScope>;
    try {
      theirs = splitScope(decodeURIComponent(encoded));
    } catch {
      continue;
    }
    if (!own || !theirs || theirs.user !== own.user || theirs.environment !== own.environment) continue;
    ledger = mergeLedgers(ledger, readLedger(storage, other));
    merged += 1;
  }
  return { ledger, kept: writeLedger(storage, key, ledger) };
}
