import { type Accessor, createSignal } from "solid-js";
import type { Clock, TimerHandle } from "../../shared/clock";
import { isRecord } from "../../shared/json";
import type { FriendChangeFeed, FriendIdentity } from "./friendChangeFeed";

// The unread count on the messages button. One read at a time: asks that come while one runs are
// folded into a single rerun after it, so a burst of change notices costs two reads, not twenty.

export const UNREAD_REFRESH_MS = 60_000;

export interface UnreadBadgeDeps {
  command(operation: string, params: Record<string, unknown>): Promise<unknown>;
  identity: FriendIdentity;
  feed: FriendChangeFeed;
  clock: Clock;
  isVisible(): boolean;
  /** Puts back the friend messages that were not sent before the page went away. */
  restoreFriendSends(): Promise<void>;
}

export interface UnreadBadge {
  count: Accessor<number>;
  refresh(): Promise<void>;
  /** Held while the button is shown: reads at once, every minute while visible and on changes. */
  subscribe(): () => void;
}

export const badgeText = (count: number) => (count > 99 ? "99+" : String(count));

export function createUnreadBadge(deps: UnreadBadgeDeps): UnreadBadge {
  const [count, setCount] = createSignal(0);
  let running: Promise<void> | null = null;
  let again = false;
  let restored = false;
  let holders = 0;
  let stopHolding: (() => void) | null = null;

  async function readOnce(): Promise<void> {
    if (!deps.identity.owner()) return void setCount(0);
    const generation = deps.identity.revision();
    try {
      const answer = await deps.command("conversations.list", { limit: 1 });
      const unread = isRecord(answer) ? answer.unreadCount : undefined;
      if (deps.identity.revision() !== generation) return;
      if (Number.isSafeInteger(unread) && (unread as number) >= 0) setCount(unread as number);
    } catch (error) {
      console.warn("[unread-badge] read failed", error);
    }
  }

  function refresh(): Promise<void> {
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      do {
        again = false;
        await readOnce();
      } while (again);
      running = null;
    })();
    return running;
  }

  function hold(): () => void {
    let timer: TimerHandle | undefined;
    const tick = () => {
      if (deps.isVisible()) void refresh();
    };
    timer = deps.clock.setInterval(tick, UNREAD_REFRESH_MS);
    const stops = [
      deps.feed.subscribe({ onChange: () => void refresh() }),
      deps.identity.onChange(() => {
        setCount(0);
        void refresh();
      }),
    ];
    return () => {
      deps.clock.clearInterval(timer);
      timer = undefined;
      for (const stop of stops) stop();
    };
  }

  return {
    count,
    refresh,
    subscribe() {
      if (!restored) {
        restored = true;
        void deps.restoreFriendSends().catch((error) => console.warn("[unread-badge] restore failed", error));
      }
      holders += 1;
      if (holders === 1) stopHolding = hold();
      void refresh();
      let held = true;
      return () => {
        if (!held) return;
        held = false;
        holders -= 1;
        if (holders === 0) {
          stopHolding?.();
          stopHolding = null;
        }
      };
    },
  };
}
