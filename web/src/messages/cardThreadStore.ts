import { createSignal } from "solid-js";
import type { CardRecord } from "./cardPayload";
import type { FriendEntry } from "./deviceTextStore";
import type { MessagesDeps } from "./messagesDeps";

// The cards exchanged with one user, the header's name and presence.

export function createCardThreadStore(deps: MessagesDeps, peer: string) {
  const [cards, setCards] = createSignal<CardRecord[]>([]);
  const [loading, setLoading] = createSignal(false);
  const [failed, setFailed] = createSignal(false);
  const [friend, setFriend] = createSignal<FriendEntry | null>(null);
  const [shown, setShown] = createSignal<boolean | null>(null);
  const [online, setOnline] = createSignal<boolean | undefined>(undefined);
  const [busy, setBusy] = createSignal(false);
  let first = true;

  async function load(): Promise<void> {
    setLoading(true);
    try {
      const answer = await deps.cloud.getCardsWith(peer);
      setCards(Array.isArray(answer?.items) ? answer.items : []);
      setFailed(false);
    } catch {
      setFailed(true);
      return;
    } finally {
      setLoading(false);
    }
    if (first) {
      first = false;
      try {
        await deps.cloud.markCardsReadWith(peer);
        await load();
      } catch {
        // Unread marks stay; the thread is shown anyway.
      }
    }
  }

  /** The friend service's record of the peer; false when it has none (a deactivated account). */
  async function show(): Promise<boolean> {
    try {
      setFriend(await deps.friends.command<FriendEntry>("show", { peer }));
      setShown(true);
      return true;
    } catch {
      setFriend(null);
      setShown(false);
      return false;
    }
  }

  async function presence(): Promise<void> {
    try {
      const answer = await deps.cloud.getPresence(peer);
      setOnline(answer?.visible ? !!answer.online : undefined);
    } catch {
      setOnline(undefined);
    }
  }

  /** One action at a time. */
  async function exclusive(work: () => Promise<void>): Promise<void> {
    if (busy()) return;
    setBusy(true);
    try {
      await work();
    } finally {
      setBusy(false);
    }
    await load();
  }

  return { peer, cards, loading, failed, friend, shown, online, busy, load, show, presence, exclusive };
}

export type CardThreadStore = ReturnType<typeof createCardThreadStore>;
