import { createSignal } from "solid-js";
import type { TextStorage } from "../native/storage";
import { INVALID_APP_ID_TEXT, isValidAppId } from "../shared/appId";
import { isRecord } from "../shared/json";
import { createStoreContext } from "../shared/storeContext";
import {
  DEFAULT_CATEGORY,
  type FavoritesCommand,
  type FavoritesOperation,
  type FavoritesState,
  applyFavoritesCommand,
  defaultFavoritesState,
  isValidCommand,
  isValidFavoritesState,
  legacyImportBatches,
  normalizedOrder,
} from "./favoritesCommands";

// The favourites are local first: a change is applied to the cache of the signed-in marketplace
// account, written to web storage, and only then sent. Every change of account starts a new epoch,
// and work of an older epoch never lands in the current cache. Recordings and flushes run one at a
// time on one promise chain, so sequences are issued in call order and never sent twice at once.

export const LEGACY_FAVORITES_KEY = "vask_app_favorites";
export const LEGACY_OWNER_KEY = "vask:app-favorites:legacy-owner";
export const favoritesCacheKey = (scope: string) => `vask:app-favorites:${scope}`;
const MAX_COMMANDS_PER_FLUSH = 100;

export const FAVORITES_STORE_TEXT = {
  identityUnknown: "暂时无法确认登录账号，请重试",
  signInToSync: "登录后可同步收藏应用",
  signInToFavorite: "请先登录后收藏应用",
  markerNotSaved: "无法保存收藏迁移记录",
  notSaved: "无法保存收藏，请检查本机存储空间",
  cloudMissing: "云收藏暂不可用，更改已保留在本机",
  syncFailedLater: "收藏同步失败，请稍后重试",
  syncFailed: "收藏同步失败，请重试",
  accountChanged: "登录账号已变化，请重新打开收藏",
} as const;

export interface FavoritesCache {
  clientId: string;
  sequence: number;
  state: FavoritesState;
  pending: FavoritesCommand[];
  imported: boolean;
}

export interface FavoritesIdentity {
  marketplaceUserId: string | null;
  loggedIn: boolean;
}

export interface FavoritesClient {
  whoami(): Promise<FavoritesIdentity | null>;
  exchange(
    expectedUserId: string,
    commands: readonly FavoritesCommand[],
  ): Promise<{ status: number; ok: boolean; body: unknown }>;
}

export interface FavoritesStoreDeps {
  client: FavoritesClient;
  storage: TextStorage;
  /** The marketplace address of this runtime; with the user id it names the cache. */
  marketplaceUrl: () => string;
  toast: (message: string, kind: "warning" | "error" | "success") => void;
  randomId?: () => string;
}

export interface FavoritesStore {
  syncFavorites(): Promise<void>;
  favoritesError(): string;
  favoriteCategory(): string;
  setFavoriteCategory(value: string): Promise<void>;
  moveFavorite(id: string, before: string | null): Promise<void>;
  setFavorite(id: string, favorite: boolean): Promise<void>;
  favoriteIds(): string[];
  isFavorite(id: string): boolean;
  toggleFavorite(id: string): boolean;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

function defaultRandomId(): string {
  const uuid = globalThis.crypto?.randomUUID?.();
  return uuid ? `desktop-${uuid}` : Math.random().toString(36).slice(2, 14);
}

function readLegacy(storage: TextStorage): string[] {
  try {
    const value = JSON.parse(storage.readText(LEGACY_FAVORITES_KEY) ?? "[]") as unknown;
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string" && id !== "") : [];
  } catch {
    return [];
  }
}

function isValidCache(value: unknown): value is FavoritesCache {
  if (!isRecord(value) || !isValidAppId(value.clientId) || typeof value.imported !== "boolean") return false;
  const sequence = value.sequence;
  if (!Number.isSafeInteger(sequence) || (sequence as number) < 0 || !isValidFavoritesState(value.state)) return false;
  return (
    Array.isArray(value.pending) &&
    value.pending.every((c) => isValidCommand(c) && c.clientId === value.clientId && c.sequence <= (sequence as number))
  );
}

export function createFavoritesStore(deps: FavoritesStoreDeps): FavoritesStore {
  const randomId = deps.randomId ?? defaultRandomId;
  const [legacy, setLegacy] = createSignal(readLegacy(deps.storage));
  const [cache, setCache] = createSignal<FavoritesCache | undefined>();
  const [error, setError] = createSignal("");
  let connection: { scope: string; userId: string } | undefined;
  let epoch = 0;
  let connecting: Promise<void> | undefined;
  let chain: Promise<unknown> = Promise.resolve();

  /** Runs after everything queued before it, whatever became of that. */
  function serial<T>(step: () => Promise<T>): Promise<T> {
    const run = chain.then(step, step);
    chain = run.catch(() => undefined);
    return run;
  }

  const freshCache = (): FavoritesCache => ({
    clientId: randomId(),
    sequence: 0,
    state: defaultFavoritesState(),
    pending: [],
    imported: false,
  });

  function readCache(scope: string): FavoritesCache | undefined {
    try {
      const value = JSON.parse(deps.storage.readText(favoritesCacheKey(scope)) ?? "null") as unknown;
      return isValidCache(value) ? value : undefined;
    } catch {
      return undefined;
    }
  }

  function writeCache(scope: string, next: FavoritesCache): boolean {
    const text = JSON.stringify(next);
    deps.storage.writeText(favoritesCacheKey(scope), text);
    return deps.storage.readText(favoritesCacheKey(scope)) === text;
  }

  function disconnect(): void {
    if (!connection) return;
    epoch += 1;
    connection = undefined;
    setCache(undefined);
  }

  async function attach(): Promise<void> {
    const identity = await deps.client.whoami();
    if (!identity) throw new Error(FAVORITES_STORE_TEXT.identityUnknown);
    if (!identity.loggedIn || !identity.marketplaceUserId) {
      disconnect();
      throw new Error(FAVORITES_STORE_TEXT.signInToSync);
    }
    const userId = identity.marketplaceUserId;
    const scope = `${deps.marketplaceUrl()}/${userId}`;
    if (connection?.scope !== scope || connection.userId !== userId) {
      epoch += 1;
      const mine = epoch;
      connection = { scope, userId };
      setCache(freshCache());
      setError("");
      const stored = readCache(scope);
      if (stored && epoch === mine) setCache(stored);
    }
    if (!cache()?.imported) await importLegacy(scope);
  }

  async function importLegacy(scope: string): Promise<void> {
    let owner = deps.storage.readText(LEGACY_OWNER_KEY);
    if (owner === undefined) {
      deps.storage.writeText(LEGACY_OWNER_KEY, scope);
      owner = deps.storage.readText(LEGACY_OWNER_KEY);
      if (owner !== scope) throw new Error(FAVORITES_STORE_TEXT.markerNotSaved);
    }
    const ids = owner === scope ? readLegacy(deps.storage) : [];
    try {
      await record(legacyImportBatches(ids).map((batch) => ({ kind: "import", ids: batch })));
    } catch (failure) {
      if (!cache()?.imported) throw failure;
    }
  }

  /** Connects to the signed-in account's cache; callers at the same time share one attempt. */
  function connect(): Promise<void> {
    connecting ??= attach().finally(() => {
      connecting = undefined;
    });
    return connecting;
  }

  /** Applies the operations as commands of this device and stores them as pending, in one write. */
  function record(operations: FavoritesOperation[]): Promise<void> {
    const called = epoch;
    return serial(async () => {
      const current = cache();
      if (epoch !== called || !connection || !current) throw new Error(FAVORITES_STORE_TEXT.signInToFavorite);
      const scope = connection.scope;
      let next = current;
      for (const operation of operations) {
        const sequence = Math.max(next.sequence, next.state.clients[next.clientId] ?? 0) + 1;
        const command: FavoritesCommand = { clientId: next.clientId, sequence, operation };
        next = {
          ...next,
          sequence,
          state: applyFavoritesCommand(next.state, command),
          pending: [...next.pending, command],
          imported: next.imported || operation.kind === "import",
        };
      }
      if (!writeCache(scope, next)) throw new Error(FAVORITES_STORE_TEXT.notSaved);
      if (epoch === called) setCache(next);
    });
  }

  function answerProblem(answer: { status: number; ok: boolean; body: unknown }, userId: string): string | undefined {
    const { body } = answer;
    if (body === undefined)
      return answer.status === 404 ? FAVORITES_STORE_TEXT.cloudMissing : FAVORITES_STORE_TEXT.syncFailedLater;
    if (!answer.ok || !isRecord(body) || body.ok !== true)
      return (isRecord(body) && typeof body.error === "string" && body.error) || FAVORITES_STORE_TEXT.syncFailed;
    if (body.userId !== userId) return FAVORITES_STORE_TEXT.accountChanged;
    if (!isValidFavoritesState(body.state)) return FAVORITES_STORE_TEXT.syncFailed;
    return undefined;
  }

  /** Sends the pending commands, 100 at a time; with none pending it reads the marketplace's state. */
  function flush(): Promise<void> {
    const called = epoch;
    return serial(async () => {
      if (epoch !== called || !connection) return;
      const { scope, userId } = connection;
      try {
        do {
          const batch = cache()!.pending.slice(0, MAX_COMMANDS_PER_FLUSH);
          const answer = await deps.client.exchange(userId, batch);
          if (epoch !== called) return;
          const problem = answerProblem(answer, userId);
          if (problem) throw new Error(problem);
          const server = (answer.body as { state: FavoritesState }).state;
          const latest = cache()!;
          const sent = new Set(batch.map((c) => `${c.clientId}\n${c.sequence}`));
          const pending = latest.pending.filter((c) => !sent.has(`${c.clientId}\n${c.sequence}`));
          const next: FavoritesCache = {
            ...latest,
            state: pending.reduce(applyFavoritesCommand, server),
            pending,
            sequence: Math.max(latest.sequence, server.clients[latest.clientId] ?? 0),
          };
          writeCache(scope, next);
          setCache(next);
          setError("");
        } while (cache()!.pending.length > 0);
      } catch (failure) {
        if (epoch !== called) return;
        setError(messageOf(failure));
        throw failure;
      }
    });
  }

  const connected = () => connection !== undefined && cache() !== undefined;
  const favoriteIds = () => {
    const current = cache();
    return connection && current ? normalizedOrder(current.state) : legacy();
  };
  const isFavorite = (id: string) => id !== "" && favoriteIds().includes(id);

  async function setFavorite(id: string, favorite: boolean): Promise<void> {
    if (!isValidAppId(id)) throw new Error(INVALID_APP_ID_TEXT);
    await connect();
    await record([{ kind: "set", id, favorite }]);
    await flush();
  }

  return {
    async syncFavorites() {
      await connect();
      await flush();
    },
    favoritesError: error,
    favoriteCategory: () => (connected() ? cache()!.state.category : DEFAULT_CATEGORY),
    async setFavoriteCategory(value) {
      await connect();
      await record([{ kind: "category", value }]);
      await flush();
    },
    async moveFavorite(id, before) {
      await connect();
      await record([{ kind: "move", id, before }]);
      await flush();
    },
    setFavorite,
    favoriteIds,
    isFavorite,
    toggleFavorite(id) {
      if (!id) return false;
      const next = !isFavorite(id);
      if (connected()) {
        setFavorite(id, next).catch((failure: unknown) =>
          deps.toast(`收藏已保留在本机，待同步：${messageOf(failure)}`, "warning"),
        );
        return next;
      }
      const list = next ? [...legacy(), id] : legacy().filter((other) => other !== id);
      deps.storage.writeText(LEGACY_FAVORITES_KEY, JSON.stringify(list));
      setLegacy(list);
      return next;
    },
  };
}

export const [FavoritesProvider, useFavorites] = createStoreContext<FavoritesStore>("useFavorites");
