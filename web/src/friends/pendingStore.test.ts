// @vitest-environment node
import { IDBFactory } from "fake-indexeddb";
import { describe, expect, it } from "vitest";
import type { SealedRecord } from "./pendingSeal";
import { MAX_PENDING_BYTES, PENDING_DB, createPendingStore } from "./pendingStore";

const SCOPE = JSON.stringify(["https://account.example", "1000042"]);
const record = (id: string, scope = SCOPE, size = 40): SealedRecord => ({
  version: 1,
  id,
  scope,
  keyId: "key-1",
  iv: "AAAAAAAAAAAAAAAA",
  ciphertext: "A".repeat(size),
});
const bytesOf = (r: SealedRecord) => Buffer.byteLength(JSON.stringify(r));

async function readUsage(factory: IDBFactory, scope = SCOPE): Promise<unknown> {
  const db = await new Promise<IDBDatabase>((resolve) => {
    const open = factory.open(PENDING_DB, 1);
    open.onsuccess = () => resolve(open.result);
  });
  const usage = await new Promise((resolve) => {
    const get = db.transaction("usage").objectStore("usage").get(scope);
    get.onsuccess = () => resolve(get.result);
  });
  db.close();
  return usage;
}

async function writeUsage(factory: IDBFactory, value: object): Promise<void> {
  const db = await new Promise<IDBDatabase>((resolve) => {
    const open = factory.open(PENDING_DB, 1);
    open.onsuccess = () => resolve(open.result);
  });
  await new Promise((resolve) => {
    const tx = db.transaction("usage", "readwrite");
    tx.objectStore("usage").put(value);
    tx.oncomplete = resolve;
  });
  db.close();
}

const unavailable = { code: "friend_pending_storage_unavailable", status: 503 };

describe("pending store", () => {
  it("keeps each scope's records and usage, replacing by id and listing without the byte count", async () => {
    const factory = new IDBFactory();
    const store = createPendingStore(factory);
    const other = JSON.stringify(["https://account.example", "1000043"]);
    await store.put(record("a"));
    await store.put(record("b"));
    await store.put(record("a", SCOPE, 80));
    await store.put(record("a", other));
    expect(await store.list(SCOPE)).toEqual([record("a", SCOPE, 80), record("b")]);
    expect(await readUsage(factory)).toEqual({
      scope: SCOPE,
      count: 2,
      bytes: bytesOf(record("a", SCOPE, 80)) + bytesOf(record("b")),
    });

    await store.remove(SCOPE, "a");
    await store.remove(SCOPE, "missing");
    expect(await store.list(SCOPE)).toEqual([record("b")]);
    expect(await readUsage(factory)).toEqual({ scope: SCOPE, count: 1, bytes: bytesOf(record("b")) });
    expect(await store.list(other)).toEqual([record("a", other)]);
  });

  it("aborts a put that would pass 100 intents, leaving usage as it was; a replacement still fits", async () => {
    const factory = new IDBFactory();
    const store = createPendingStore(factory);
    for (let i = 0; i < 100; i++) await store.put(record(`r${i}`));
    const before = await readUsage(factory);
    await expect(store.put(record("r100"))).rejects.toMatchObject(unavailable);
    expect(await readUsage(factory)).toEqual(before);
    await store.put(record("r7", SCOPE, 60));
    expect(await readUsage(factory)).toMatchObject({ count: 100 });
    expect(await store.list(SCOPE)).toHaveLength(100);
  });

  it("holds the count limit across windows putting at the same time", async () => {
    const factory = new IDBFactory();
    const first = createPendingStore(factory);
    for (let i = 0; i < 99; i++) await first.put(record(`r${i}`));
    const results = await Promise.allSettled([first.put(record("x")), createPendingStore(factory).put(record("y"))]);
    expect(results.map((r) => r.status).sort()).toEqual(["fulfilled", "rejected"]);
    expect(await readUsage(factory)).toMatchObject({ count: 100 });
  });

  it("holds the 16 MiB limit on the scope's total", async () => {
    const factory = new IDBFactory();
    const store = createPendingStore(factory);
    await store.list(SCOPE); // makes the database
    await writeUsage(factory, { scope: SCOPE, count: 3, bytes: MAX_PENDING_BYTES - bytesOf(record("z")) + 1 });
    await expect(store.put(record("z"))).rejects.toMatchObject(unavailable);
    await writeUsage(factory, { scope: SCOPE, count: 3, bytes: MAX_PENDING_BYTES - bytesOf(record("z")) });
    await store.put(record("z"));
    expect(await readUsage(factory)).toEqual({ scope: SCOPE, count: 4, bytes: MAX_PENDING_BYTES });
  });

  it("removes a record whose usage went missing without going below zero", async () => {
    const factory = new IDBFactory();
    const store = createPendingStore(factory);
    await store.put(record("a"));
    await store.put(record("b"));
    await writeUsage(factory, { scope: SCOPE, count: 0, bytes: 5 });
    await store.remove(SCOPE, "a");
    expect(await readUsage(factory)).toEqual({ scope: SCOPE, count: 0, bytes: 0 });
  });

  it("fails as unavailable without IndexedDB", async () => {
    await expect(createPendingStore(undefined).list(SCOPE)).rejects.toMatchObject(unavailable);
  });
});
