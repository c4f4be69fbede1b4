import type { FriendOwnerSource } from "../services/friends/client";

// What the messages page's stores need of the friend service: its commands and manual routes, and
// whose data they are reading (an owner change empties every list).

export interface FriendPorts {
  command<T = any>(operation: string, params?: Record<string, unknown>): Promise<T>;
  manual<T = any>(path: string, body?: unknown): Promise<T>;
  owner: FriendOwnerSource;
}

/** Runs `work` and hands its answer on only while the owner and `generation` stayed the same. */
export function guarded(owner: FriendOwnerSource, generation: () => unknown) {
  return async <T>(work: () => Promise<T>): Promise<{ current: boolean; value?: T; error?: unknown }> => {
    const revision = owner.revision();
    const started = generation();
    const still = () => owner.revision() === revision && generation() === started;
    try {
      const value = await work();
      return { current: still(), value };
    } catch (error) {
      return { current: still(), error };
    }
  };
}
