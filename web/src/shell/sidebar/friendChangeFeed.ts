import type { Clock, TimerHandle } from "../../shared/clock";
import { isRecord } from "../../shared/json";

// The window's one poll of the friend service's change revision. Whoever shows friend data
// listens here instead of polling on their own; the poll runs only while someone listens and a
// friend identity is signed in, ten times a second at most, and backs off while it fails.

export const CHANGE_POLL_MS = 100;
export const CHANGE_BACKOFF_CAP_MS = 30_000;
const REVISION = /^[0-9a-f-]{36}$/;

export interface FriendIdentity {
  owner(): string | null;
  revision(): number;
  onChange(listener: () => void): () => void;
}

export interface FriendChangeFeedDeps {
  chat(path: string, body: unknown, signal?: AbortSignal): Promise<unknown>;
  identity: FriendIdentity;
  clock: Clock;
}

export interface FriendChangeListener {
  onChange(): void;
  onError?(error: unknown): void;
}

export interface FriendChangeFeed {
  subscribe(listener: FriendChangeListener): () => void;
}

export function createFriendChangeFeed(deps: FriendChangeFeedDeps): FriendChangeFeed {
  const { clock } = deps;
  const listeners = new Set<FriendChangeListener>();
  let run: { stop(): void } | null = null;

  function notify(kind: "onChange" | "onError", error?: unknown): void {
    for (const listener of [...listeners]) {
      try {
        if (kind === "onChange") listener.onChange();
        else listener.onError?.(error);
      } catch (failure) {
        console.error("[friend-changes] listener failed", failure);
      }
    }
  }

  function start(): void {
    if (run || listeners.size === 0 || !deps.identity.owner()) return;
    const controller = new AbortController();
    let timer: TimerHandle | undefined;
    let revision: string | undefined;
    let failures = 0;
    let previousFailed = false;
    const poll = async () => {
      const startedAt = clock.now();
      try {
        const answer = await deps.chat("changes", revision === undefined ? {} : { revision }, controller.signal);
        if (controller.signal.aborted) return;
        const next = isRecord(answer) ? answer.revision : undefined;
        if (typeof next !== "string" || !REVISION.test(next)) throw new Error("invalid_change_revision");
        const changed = next !== revision || previousFailed;
        revision = next;
        previousFailed = false;
        failures = 0;
        if (changed) notify("onChange");
        timer = clock.setTimeout(poll, Math.max(0, startedAt + CHANGE_POLL_MS - clock.now()));
      } catch (error) {
        if (controller.signal.aborted) return;
        if (!previousFailed) notify("onError", error);
        previousFailed = true;
        const delay = Math.min(CHANGE_BACKOFF_CAP_MS, 1_000 * 2 ** Math.min(failures, 5));
        failures += 1;
        timer = clock.setTimeout(poll, delay);
      }
    };
    run = {
      stop() {
        controller.abort();
        clock.clearTimeout(timer);
      },
    };
    void poll();
  }

  function stop(): void {
    run?.stop();
    run = null;
  }

  // Another identity (or a new sign-in of the same one) starts from no revision.
  deps.identity.onChange(() => {
    stop();
    start();
  });

  return {
    subscribe(listener) {
      listeners.add(listener);
      start();
      return () => {
        if (!listeners.delete(listener)) return;
        if (listeners.size === 0) stop();
      };
    },
  };
}
