import type { Board } from "./boards";

// Where boards are kept: the page's IndexedDB, or memory when the page has none. Every operation
// opens the database, runs one transaction and closes it again, so no connection is left to block
// a later version change from another window.

export interface BoardStorage {
  list(): Promise<Board[]>;
  get(id: string): Promise<Board | undefined>;
  put(board: Board): Promise<void>;
  remove(id: string): Promise<void>;
}

export const BOARD_DATABASE = "tond-sketchpad";
const STORE = "boards";

function settle<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("IndexedDB request failed"));
  });
}

export function indexedDbBoardStorage(factory: IDBFactory): BoardStorage {
  function open(): Promise<IDBDatabase> {
    const request = factory.open(BOARD_DATABASE, 1);
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE, { keyPath: "id" });
    };
    return settle(request);
  }
  async function run<T>(mode: IDBTransactionMode, operation: (store: IDBObjectStore) => IDBRequest<T>): Promise<T> {
    const db = await open();
    try {
      const transaction = db.transaction(STORE, mode);
      const done = new Promise<void>((resolve, reject) => {
        transaction.oncomplete = () => resolve();
        transaction.onerror = () => reject(transaction.error ?? new Error("IndexedDB transaction failed"));
        transaction.onabort = () => reject(transaction.error ?? new Error("IndexedDB transaction aborted"));
      });
      const result = await settle(operation(transaction.objectStore(STORE)));
      await done;
      return result;
    } finally {
      db.close();
    }
  }
  return {
    list: () => run("readonly", (store) => store.getAll() as IDBRequest<Board[]>),
    get: async (id) => (await run("readonly", (store) => store.get(id) as IDBRequest<Board | undefined>)) ?? undefined,
    put: async (board) => void (await run("readwrite", (store) => store.put(board))),
    remove: async (id) => void (await run("readwrite", (store) => store.delete(id))),
  };
}

export function memoryBoardStorage(): BoardStorage {
  const boards = new Map<string, Board>();
  return {
    list: async () => [...boards.values()].map((board) => structuredClone(board)),
    get: async (id) => (boards.has(id) ? structuredClone(boards.get(id)) : undefined),
    put: async (board) => void boards.set(board.id, structuredClone(board)),
    remove: async (id) => void boards.delete(id),
  };
}

let pageMemory: BoardStorage | undefined;

/** The page's storage: IndexedDB where the page has it, else one memory store for the page's life. */
export function pageBoardStorage(): BoardStorage {
  if (typeof indexedDB !== "undefined") return indexedDbBoardStorage(indexedDB);
  pageMemory ??= memoryBoardStorage();
  return pageMemory;
}
