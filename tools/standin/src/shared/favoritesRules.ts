import { isValidAppId } from "./appId.js";
import { isRecord } from "./json.js";

// The favourites are an operation log: every device records commands under its own client id and
// sequence, and the same rules fold them into a state here and on the marketplace. A command at or
// below a client's recorded sequence is a replay and changes nothing, so a flush that is sent twice
// (an answer lost on the way back) is harmless. (Why this lives here: see appId.ts.)

export const DEFAULT_CATEGORY = "全部";
export const MAX_ENTRIES = 10_000;
export const MAX_CLIENTS = 1_000;
export const MAX_IMPORT_IDS = 1_000;

export interface FavoritesState {
  entries: Record<string, boolean>;
  order: string[];
  category: string;
  clients: Record<string, number>;
}

export type FavoritesOperation =
  | { kind: "set"; id: string; favorite: boolean }
  | { kind: "import"; ids: string[] }
  | { kind: "move"; id: string; before: string | null }
  | { kind: "category"; value: string };

export interface FavoritesCommand {
  clientId: string;
  sequence: number;
  operation: FavoritesOperation;
}

export const FAVORITES_TEXT = {
  malformed: "收藏操作格式错误",
  badSequence: "收藏操作序号无效",
  noOperation: "缺少收藏操作",
  unsupported: "不支持的收藏操作",
  full: "收藏存储已达上限",
} as const;

export function defaultFavoritesState(): FavoritesState {
  return { entries: {}, order: [], category: DEFAULT_CATEGORY, clients: {} };
}

function isValidOperation(op: Record<string, unknown>): op is FavoritesOperation {
  switch (op.kind) {
    case "set":
      return isValidAppId(op.id) && typeof op.favorite === "boolean";
    case "import":
      return Array.isArray(op.ids) && op.ids.length <= MAX_IMPORT_IDS && op.ids.every(isValidAppId);
    case "move":
      return isValidAppId(op.id) && (op.before === null || isValidAppId(op.before));
    case "category":
      return typeof op.value === "string" && op.value.length >= 1 && op.value.length <= 64;
    default:
      return false;
  }
}

/** The failure text of a command that cannot be applied to any state, or undefined when it is well formed. */
export function commandProblem(command: unknown): string | undefined {
  if (!isRecord(command)) return FAVORITES_TEXT.malformed;
  if (!isValidAppId(command.clientId) || !Number.isSafeInteger(command.sequence) || (command.sequence as number) < 1)
    return FAVORITES_TEXT.badSequence;
  if (!isRecord(command.operation)) return FAVORITES_TEXT.noOperation;
  if (!isValidOperation(command.operation)) return FAVORITES_TEXT.unsupported;
  return undefined;
}

export function isValidCommand(command: unknown): command is FavoritesCommand {
  return commandProblem(command) === undefined;
}

/** The favourites in their shown order: the ordered ones that are still true, then any other true ones. */
export function normalizedOrder(state: Pick<FavoritesState, "entries" | "order">): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  const take = (id: string) => {
    if (state.entries[id] === true && !seen.has(id)) {
      seen.add(id);
      out.push(id);
    }
  };
  state.order.forEach(take);
  Object.keys(state.entries).forEach(take);
  return out;
}

/** The state after the command; throws the command's failure text. The given state is never changed. */
export function applyFavoritesCommand(state: FavoritesState, command: unknown): FavoritesState {
  const problem = commandProblem(command);
  if (problem) throw new Error(problem);
  const { clientId, sequence, operation } = command as FavoritesCommand;
  if ((state.clients[clientId] ?? 0) >= sequence) return state;
  const entries = { ...state.entries };
  let category = state.category;
  const clients = { ...state.clients, [clientId]: sequence };
  switch (operation.kind) {
    case "set":
      entries[operation.id] = operation.favorite;
      break;
    case "import":
      for (const id of operation.ids) if (!(id in entries)) entries[id] = true;
      break;
    case "category":
      category = operation.value;
      break;
    case "move":
      break;
  }
  // Normalised before and after the change: an id that an old order still lists while false does
  // not jump back to its old place when it becomes a favourite again.
  let order = normalizedOrder({ entries, order: normalizedOrder({ entries: state.entries, order: state.order }) });
  if (operation.kind === "move" && entries[operation.id] === true && operation.id !== operation.before) {
    order = order.filter((id) => id !== operation.id);
    const at = operation.before === null ? -1 : order.indexOf(operation.before);
    order.splice(at < 0 ? order.length : at, 0, operation.id);
  }
  if (Object.keys(entries).length > MAX_ENTRIES || Object.keys(clients).length > MAX_CLIENTS)
    throw new Error(FAVORITES_TEXT.full);
  return { entries, order, category, clients };
}

/** Whether a stored or received value has the state's shape with valid ids and client sequences. */
export function isValidFavoritesState(value: unknown): value is FavoritesState {
  if (!isRecord(value) || !isRecord(value.entries) || !isRecord(value.clients)) return false;
  if (!Array.isArray(value.order) || typeof value.category !== "string") return false;
  return (
    Object.entries(value.entries).every(([id, on]) => isValidAppId(id) && typeof on === "boolean") &&
    value.order.every(isValidAppId) &&
    Object.entries(value.clients).every(
      ([id, seq]) => isValidAppId(id) && Number.isSafeInteger(seq) && (seq as number) >= 1,
    )
  );
}

/**
 * The import commands' lists for a legacy list. The legacy list only ever required non-empty
 * texts, so it may hold ids the command refuses, and it may be longer than one command carries:
 * sent as it is, the import would fail forever and the cache would never count as imported.
 */
export function legacyImportBatches(legacy: readonly string[]): string[][] {
  const ids = [...new Set(legacy.filter(isValidAppId))];
  const batches: string[][] = [];
  for (let at = 0; at < ids.length; at += MAX_IMPORT_IDS) batches.push(ids.slice(at, at + MAX_IMPORT_IDS));
  return batches.length ? batches : [[]];
}
