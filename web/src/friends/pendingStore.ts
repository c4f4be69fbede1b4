import { FriendServiceError } from "../services/friends/serviceError";
import { type SealedRecord, utf8Length } from "./pendingSeal";

// The sealed intents at rest. Every put and remove updates the scope's usage record inside the same
// strict read-write transaction, so the count and size limits hold even when several windows,
// each with its own queue, write at once.

export const PENDING_DB = "vask-friends-pending-v1";
export const MAX_PENDING_INTENTS = 100;
export const MAX_PENDING_BYTES = 16 * 1024 * 1024;

export interface PendingUsage {
  scope: string;
  count: number;
  bytes: number;
}

type StoredRecord = SealedRecord & { bytes: number };

export interface PendingStore {
  list(scope: string): Promise<SealedRecord[]>;
  put(record: SealedRecord): Promise<void>;
  remove(scope: string, id: string): Promise<void>;
}

const unavailable = () => new FriendServiceError("friend_pending_storage_unavailable", 503);

function openDatabase(factory: IDBFactory | undefined): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    if (!factory) return reject(unavailable());
    let request: IDBOpenDBRequest;
    try {
      request = factory.open(PENDING_DB, 1);
    } catch {
      return reject(unavailable());
    }
    let blocked = false;
    request.onupgradeneeded = () => {
      const db = request.result;
      const intents = db.createObjectStore("intents", { keyPath: ["scope", "id"] });
      intents.createIndex("scope", "scope");
      db.createObjectStore("usage", { keyPath: "scope" });
    };
    request.onblocked = () => {
      blocked = true;
      reject(unavailable());
    };
    request.onsuccess = () => {
      // A database that opens only after we gave up on it would hold its upgrade lock for nothing.
      if (blocked) request.result.close();
      else resolve(request.result);
    };
    request.onerror = () => reject(unavailable());
  });
}

async function inTransaction<T>(
  factory: IDBFactory | undefined,
  stores: string[],
  mode: IDBTransactionMode,
  body: (tx: IDBTransaction, done: (value: T) => void) => void,
): Promise<T> {
  const db = await openDatabase(factory);
  try {
    return await new Promise<T>((resolve, reject) => {
      let result: T;
      let tx: IDBTransaction;
      try {
        tx =
          mode === "readwrite" ? db.transaction(stores, mode, { durability: "strict" }) : db.transaction(stores, mode);
        body(tx, (value) => (result = value));
      } catch {
        return reject(unavailable());
      }
      tx.oncomplete = () => resolve(result);
      tx.onerror = () => reject(unavailable());
      tx.onabort = () => reject(unavailable());
    });
  } finally {
    db.close();
  }
}

/** Runs `then` once every request has answered (IndexedDB answers in order within a transaction). */
function whenRead<T extends unknown[]>(requests: { [K in keyof T]: IDBRequest<T[K]> }, then: (...values: T) => void) {
  let left = requests.length;
  for (const request of requests)
    request.onsuccess = () => {
      if (--left === 0) then(...(requests.map((r) => r.result) as T));
    };
}

export function createPendingStore(factory: IDBFactory | undefined = globalThis.indexedDB): PendingStore {
  return {
    list: (scope) =>
      inTransaction<SealedRecord[]>(factory, ["intents"], "readonly", (tx, done) => {
        const request = tx
          .objectStore("intents")
          .index("scope")
          .getAll(scope, MAX_PENDING_INTENTS + 1);
        request.onsuccess = () => {
          const rows = request.result as StoredRecord[];
          if (rows.length > MAX_PENDING_INTENTS) return tx.abort();
          done(rows.map(({ bytes: _bytes, ...record }) => record));
        };
      }),

    async put(record) {
      const bytes = utf8Length(JSON.stringify(record));
      if (bytes > MAX_PENDING_BYTES) throw unavailable();
      await inTransaction<void>(factory, ["intents", "usage"], "readwrite", (tx) => {
        const intents = tx.objectStore("intents");
        const usage = tx.objectStore("usage");
        whenRead<[StoredRecord | undefined, PendingUsage | undefined]>(
          [intents.get([record.scope, record.id]), usage.get(record.scope)],
          (old, used) => {
            const count = (used?.count ?? 0) + (old ? 0 : 1);
            const total = (used?.bytes ?? 0) - (old?.bytes ?? 0) + bytes;
            if (count > MAX_PENDING_INTENTS || total > MAX_PENDING_BYTES) return tx.abort();
            intents.put({ ...record, bytes });
            usage.put({ scope: record.scope, count, bytes: total });
          },
        );
      });
    },

    remove: (scope, id) =>
      inTransaction<void>(factory, ["intents", "usage"], "readwrite", (tx) => {
        const intents = tx.objectStore("intents");
        const usage = tx.objectStore("usage");
        whenRead<[StoredRecord | undefined, PendingUsage | undefined]>(
          [intents.get([scope, id]), usage.get(scope)],
          (old, used) => {
            if (!old) return;
            intents.delete([scope, id]);
            usage.put({
              scope,
              count: Math.max(0, (used?.count ?? 1) - 1),
              bytes: Math.max(0, (used?.bytes ?? old.bytes) - old.bytes),
            });
          },
        );
      }),
  };
}
