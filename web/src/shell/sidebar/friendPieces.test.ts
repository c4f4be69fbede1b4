import { createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { type FriendIdentity, createFriendChangeFeed } from "./friendChangeFeed";
import { badgeText, createUnreadBadge } from "./unreadBadge";

const REV_A = "aaaaaaaa-0000-4000-8000-000000000001";
const REV_B = "bbbbbbbb-0000-4000-8000-000000000002";

function identity(owner: string | null = "1001") {
  const listeners = new Set<() => void>();
  let generation = 1;
  let current = owner;
  const source: FriendIdentity = {
    owner: () => current,
    revision: () => generation,
    onChange: (listener) => (listeners.add(listener), () => void listeners.delete(listener)),
  };
  return {
    source,
    change(next: string | null) {
      current = next;
      generation += 1;
      for (const listener of [...listeners]) listener();
    },
  };
}

describe("friend change feed", () => {
  function setup(answers: Array<() => unknown>) {
    const clock = createFakeClock();
    const polls: Array<{ at: number; body: unknown }> = [];
    const who = identity();
    const feed = createFriendChangeFeed({
      clock,
      identity: who.source,
      chat: async (path, body) => {
        expect(path).toBe("changes");
        polls.push({ at: clock.now() - 1_700_000_000_000, body });
        const next = answers.shift() ?? (() => ({ revision: REV_B }));
        return next();
      },
    });
    return { clock, polls, feed, who };
  }

  const fail = () => {
    throw new Error("down");
  };

  it("polls every 100 ms, runs listeners on a new revision, backs off while failing", async () => {
    const { clock, polls, feed } = setup([
      () => ({ revision: REV_A }),
      () => ({ revision: REV_A }),
      fail,
      fail,
      () => ({ revision: "not-a-revision" }),
      fail,
      fail,
      fail,
      fail,
      () => ({ revision: REV_A }),
      () => ({ revision: REV_A }),
    ]);
    const seen: string[] = [];
    const stop = feed.subscribe({ onChange: () => seen.push("change"), onError: () => seen.push("error") });
    await clock.advance(91_300);
    expect(polls.map((p) => p.at)).toEqual([0, 100, 200, 1_200, 3_200, 7_200, 15_200, 31_200, 61_200, 91_200, 91_300]);
    expect(polls[0].body).toEqual({});
    expect(polls[1].body).toEqual({ revision: REV_A });
    // A change at first, one error for the whole failing streak, and a change when it recovers.
    expect(seen).toEqual(["change", "error", "change"]);
    stop();
    await clock.advance(1_000);
    expect(polls).toHaveLength(11);
  });

  it("runs only while someone listens and a friend is signed in, and starts over for another identity", async () => {
    const { clock, polls, feed, who } = setup([]);
    await clock.advance(500);
    expect(polls).toHaveLength(0);
    const stop = feed.subscribe({ onChange: () => undefined });
    await clock.advance(150);
    expect(polls).toHaveLength(2);
    who.change(null);
    await clock.advance(500);
    expect(polls).toHaveLength(2);
    who.change("2002");
    await clock.settle();
    expect(polls.at(-1)?.body).toEqual({});
    stop();
  });
});

describe("unread badge", () => {
  function setup() {
    const clock = createFakeClock();
    const who = identity();
    const calls: Array<{ resolve(count: unknown): void }> = [];
    let restores = 0;
    let visible = true;
    const feedListeners = new Set<() => void>();
    const badge = createRoot(() =>
      createUnreadBadge({
        clock,
        identity: who.source,
        isVisible: () => visible,
        restoreFriendSends: async () => void (restores += 1),
        feed: {
          subscribe: (listener) => (
            feedListeners.add(listener.onChange),
            () => feedListeners.delete(listener.onChange)
          ),
        },
        command: (operation, params) => {
          expect([operation, params]).toEqual(["conversations.list", { limit: 1 }]);
          return new Promise((resolve) => calls.push({ resolve: (unreadCount) => resolve({ unreadCount }) }));
        },
      }),
    );
    return {
      clock,
      who,
      calls,
      badge,
      restores: () => restores,
      hide: () => (visible = false),
      change: () => feedListeners.forEach((f) => f()),
    };
  }

  it("folds asks made during a read into one rerun", async () => {
    const { clock, calls, badge, restores, change } = setup();
    const stop = badge.subscribe();
    badge.subscribe()();
    change();
    change();
    void badge.refresh();
    expect(calls).toHaveLength(1);
    calls[0].resolve(7);
    await clock.settle();
    expect(calls).toHaveLength(2);
    expect(badge.count()).toBe(7);
    calls[1].resolve(150);
    await clock.settle();
    expect(calls).toHaveLength(2);
    expect(badgeText(badge.count())).toBe("99+");
    expect(restores()).toBe(1);
    stop();
  });

  it("reads every minute while visible, keeps the count on a bad answer and drops to 0 without identity", async () => {
    const { clock, who, calls, badge, hide } = setup();
    const stop = badge.subscribe();
    calls[0].resolve(3);
    await clock.advance(60_000);
    expect(calls).toHaveLength(2);
    calls[1].resolve(-1);
    await clock.settle();
    expect(badge.count()).toBe(3);
    hide();
    await clock.advance(120_000);
    expect(calls).toHaveLength(2);
    who.change(null);
    await clock.settle();
    expect(badge.count()).toBe(0);
    expect(calls).toHaveLength(2);
    stop();
  });
});
