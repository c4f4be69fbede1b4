import { createSignal } from "solid-js";
import { type FriendPorts, guarded } from "./friendPorts";

// The notifications tab: one page at a time from the friend service, the unread filter, reading one
// or everything up to the list's through-cursor. A failed load keeps the list and marks it stale.

export interface FriendNotification {
  id: string;
  kind: string;
  read: boolean;
  peerId: string;
  peerName?: string;
  peerVaskId?: string;
  createdAt?: string;
}

interface NotificationPage {
  items?: FriendNotification[];
  nextCursor?: string | null;
  throughCursor?: string | null;
}

export type NotificationFilter = "all" | "unread";
const PAGE = 20;

export function notificationPeer(n: FriendNotification): string {
  return n.peerName || n.peerVaskId || n.peerId;
}

export function createNotificationsStore(deps: { friends: FriendPorts }) {
  const [items, setItems] = createSignal<FriendNotification[]>([]);
  const [filter, setFilterSignal] = createSignal<NotificationFilter>("all");
  const [nextCursor, setNextCursor] = createSignal<string | null>(null);
  const [throughCursor, setThroughCursor] = createSignal<string | null>(null);
  const [stale, setStale] = createSignal(false);
  const [loading, setLoading] = createSignal(false);
  const [running, setRunning] = createSignal(false);
  const [selected, setSelected] = createSignal<FriendNotification | null>(null);
  let generation = 0;
  let loads = 0;
  const run = guarded(deps.friends.owner, () => generation);

  async function load(more = false): Promise<void> {
    const cursor = more ? nextCursor() : null;
    if (more && !cursor) return;
    setLoading(true);
    const params: Record<string, unknown> = { limit: PAGE };
    if (filter() === "unread") params.unread = "true";
    if (cursor) params.cursor = cursor;
    const mine = ++loads;
    const result = await run(() => deps.friends.command<NotificationPage>("notifications.list", params));
    if (mine === loads) setLoading(false);
    if (!result.current) return;
    if (result.error !== undefined) {
      setStale(true);
      return;
    }
    const page = result.value ?? {};
    setStale(false);
    setItems((old) => (more ? [...old, ...(page.items ?? [])] : (page.items ?? [])));
    setNextCursor(page.nextCursor ?? null);
    setThroughCursor(page.throughCursor ?? null);
  }

  /** Shows a row's details; an unread row is marked read and the list reloaded. */
  async function open(row: FriendNotification): Promise<void> {
    setSelected(row);
    if (row.read) return;
    const result = await run(() => deps.friends.command("notifications.read", { id: row.id }));
    if (result.current) await load();
  }

  async function readAll(): Promise<void> {
    const through = throughCursor();
    if (!through || running()) return;
    setRunning(true);
    const result = await run(() => deps.friends.command("notifications.read-all", { through }));
    setRunning(false);
    if (result.current) await load();
  }

  function setFilter(next: NotificationFilter): Promise<void> {
    setFilterSignal(next);
    generation += 1;
    return load();
  }

  /** Another account: nothing of the previous one stays on screen. */
  function reset(): Promise<void> {
    generation += 1;
    setItems([]);
    setNextCursor(null);
    setThroughCursor(null);
    setSelected(null);
    setStale(false);
    setRunning(false);
    return load();
  }

  const canReadAll = () => throughCursor() !== null && !running();
  return {
    items,
    filter,
    stale,
    loading,
    selected,
    canReadAll,
    hasMore: () => nextCursor() !== null,
    load,
    open,
    readAll,
    setFilter,
    reset,
    closeDetails: () => setSelected(null),
  };
}

export type NotificationsStore = ReturnType<typeof createNotificationsStore>;
