import { beforeEach, describe, expect, it } from "vitest";
import {
  type Ledger,
  type LedgerStorage,
  MAP_LIMIT,
  accountScope,
  consumedMarker,
  emptyLedger,
  journeyMarker,
  ledgerKey,
  mergeFromStorage,
  mergeLedgers,
  normaliseEnvironment,
  openLedger,
  readLedger,
  webLedgerStorage,
  writeLedger,
} from "./ledger";

const ENV = normaliseEnvironment({
  daemon: "http://127.0.0.1:4100",
  engine: "http://127.0.0.1:4200",
  account: "https://account.test",
});
const SCOPE = accountScope(ENV, "u-1");
const KEY = ledgerKey(SCOPE);
const ledger = (patch: Partial<Ledger>): Ledger => ({ ...emptyLedger(), ...patch });

/** The page's storage, counting the writes it is asked for. */
function countingStorage(): LedgerStorage & { writes: string[] } {
  const writes: string[] = [];
  return {
    ...webLedgerStorage,
    writes,
    write(key, value) {
      writes.push(key);
      return webLedgerStorage.write(key, value);
    },
  };
}

beforeEach(() => localStorage.clear());

describe("account scope", () => {
  it.each([
    ["localhost", "http://localhost:4100/", "http://127.0.0.1:4100"],
    ["[::1] and several slashes", "http://[::1]:4100//", "http://127.0.0.1:4100"],
    ["a path keeps its segments", "http://localhost:4100/api/", "http://127.0.0.1:4100/api"],
    ["a remote host is kept", "https://Daemon.Example/", "https://daemon.example"],
  ])("folds %s", (_name, daemon, expected) => {
    const env = normaliseEnvironment({ daemon, engine: "http://127.0.0.1:4200/", account: "https://account.test" });
    expect(env).toBe(`${expected}|http://127.0.0.1:4200|https://account.test`);
  });

  it("keys the ledger by the URI-encoded scope", () => {
    expect(KEY).toBe(`vask:home-activity:v1:${encodeURIComponent(`${ENV}|u-1`)}`);
    expect(KEY.slice("vask:home-activity:v1:".length)).not.toContain(":");
  });
});

describe("ledger merge", () => {
  it("takes unions, the later times, and understand from either side", () => {
    const own = ledger({
      guideChoice: "master",
      clickedIds: ["ask-vask"],
      cursor: 1,
      readSessions: { s1: 100, s2: 500 },
      consumed: { a: 10 },
      downloads: { app: 3 },
      acknowledged: { "session:s1": "r1" },
    });
    const other = ledger({
      guideChoice: "understand",
      clickedIds: ["oral-cut", "ask-vask"],
      cursor: 3,
      readSessions: { s1: 300, s2: 200 },
      consumed: { b: 20 },
      downloads: { app: 7 },
      acknowledged: { "session:s1": "r2", "update:x": "r3" },
    });
    const merged = mergeLedgers(own, other);
    expect(merged).toMatchObject({
      guideChoice: "understand",
      clickedIds: ["ask-vask", "oral-cut"],
      cursor: 3,
      readSessions: { s1: 300, s2: 500 },
      consumed: { a: 10, b: 20 },
      downloads: { app: 7 },
      acknowledged: { "session:s1": "r2", "update:x": "r3" },
    });
    expect(mergeLedgers(ledger({ guideChoice: "understand" }), ledger({ guideChoice: "master" })).guideChoice).toBe(
      "understand",
    );
  });

  it("writes back only when the merge changed what is stored, so two windows settle", () => {
    const storage = countingStorage();
    writeLedger(storage, KEY, ledger({ clickedIds: ["ask-vask"], readSessions: { s1: 5 } }));
    storage.writes.length = 0;

    // A window that holds less than what is stored adopts it and writes nothing.
    const first = mergeFromStorage(storage, KEY, ledger({ readSessions: { s1: 1 } }));
    expect(first.wrote).toBe(false);
    expect(storage.writes).toEqual([]);
    expect(first.ledger).toMatchObject({ clickedIds: ["ask-vask"], readSessions: { s1: 5 } });

    // One that holds more writes once; the echo of that write then changes nothing.
    const second = mergeFromStorage(storage, KEY, ledger({ clickedIds: ["ai-news"] }));
    expect(second.wrote).toBe(true);
    expect(storage.read(journeyMarker(KEY, "ai-news"))).toBe("1");
    storage.writes.length = 0;
    expect(mergeFromStorage(storage, KEY, first.ledger).wrote).toBe(false);
    expect(mergeFromStorage(storage, KEY, second.ledger).wrote).toBe(false);
    expect(storage.writes).toEqual([]);
  });
});

describe("markers", () => {
  it("honours the older clicked form for its three journeys only", () => {
    localStorage.setItem(`${KEY}:clicked:travel-plan`, "1");
    localStorage.setItem(`${KEY}:clicked:build-tasks`, "1");
    localStorage.setItem(journeyMarker(KEY, "oral-cut"), "1");
    expect(readLedger(webLedgerStorage, KEY).clickedIds).toEqual(["travel-plan", "oral-cut"]);
  });

  it("keeps a marker per consumed evidence, and removes it when its entry leaves the 500 window", () => {
    const consumed: Record<string, number> = {};
    for (let i = 0; i < MAP_LIMIT; i++) consumed[JSON.stringify(["item", `session:s${i}`, "r"])] = 1000 + i;
    expect(writeLedger(webLedgerStorage, KEY, ledger({ consumed, clickedIds: ["ask-vask"] }))).toBe(true);
    const oldest = JSON.stringify(["item", "session:s0", "r"]);
    expect(localStorage.getItem(consumedMarker(KEY, oldest))).toBe("1");

    const newer = JSON.stringify(["context", "s9", "fp"]);
    const next = { ...readLedger(webLedgerStorage, KEY) };
    next.consumed = { ...next.consumed, [newer]: 5000 };
    writeLedger(webLedgerStorage, KEY, next);

    const markers = Object.keys(localStorage).filter((k) => k.startsWith(`${KEY}:consumed:`));
    expect(markers).toHaveLength(MAP_LIMIT);
    expect(localStorage.getItem(consumedMarker(KEY, oldest))).toBeNull();
    expect(localStorage.getItem(consumedMarker(KEY, newer))).toBe("1");
    expect(Object.keys(readLedger(webLedgerStorage, KEY).consumed)).not.toContain(oldest);
    // Journey markers stay.
    expect(localStorage.getItem(journeyMarker(KEY, "ask-vask"))).toBe("1");
  });

  it("counts a marker whose ledger write was lost as consumed", () => {
    const evidence = JSON.stringify(["item", "timer:t1", "abc"]);
    localStorage.setItem(consumedMarker(KEY, evidence), "1");
    expect(readLedger(webLedgerStorage, KEY).consumed).toEqual({ [evidence]: 0 });
  });

  it("reports a write the storage did not keep", () => {
    const full: LedgerStorage = { ...webLedgerStorage, write: () => false };
    expect(writeLedger(full, KEY, ledger({ clickedIds: ["ask-vask"] }))).toBe(false);
  });
});

describe("first use", () => {
  it("merges the ledgers of the same user on the same backend spelled differently, and no others", () => {
    const spelled = (daemon: string, user: string) =>
      ledgerKey(accountScope(`${daemon}|http://localhost:4200/|https://account.test/`, user));
    writeLedger(webLedgerStorage, spelled("http://localhost:4100", "u-1"), ledger({ clickedIds: ["ai-news"] }));
    writeLedger(webLedgerStorage, spelled("http://[::1]:4100/", "u-1"), ledger({ guideChoice: "understand" }));
    writeLedger(webLedgerStorage, spelled("http://localhost:4100", "u-2"), ledger({ clickedIds: ["oral-cut"] }));
    writeLedger(webLedgerStorage, spelled("http://localhost:9999", "u-1"), ledger({ clickedIds: ["ask-vask"] }));

    const opened = openLedger(webLedgerStorage, SCOPE);
    expect(opened.ledger).toMatchObject({ clickedIds: ["ai-news"], guideChoice: "understand" });
    expect(readLedger(webLedgerStorage, KEY)).toMatchObject({ clickedIds: ["ai-news"], guideChoice: "understand" });

    // Later uses read their own ledger only.
    writeLedger(webLedgerStorage, spelled("http://localhost:4100", "u-1"), ledger({ clickedIds: ["oral-cut"] }));
    expect(openLedger(webLedgerStorage, SCOPE).ledger.clickedIds).toEqual(["ai-news"]);
  });
});
