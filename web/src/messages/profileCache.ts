// Profiles of other users, kept for the page by user id: cards and name links opened at once share
// one load, and a later opening shows the known name at once.

export interface Profile {
  user_id?: string;
  nickname?: string;
  avatar?: string;
  vask_id?: string;
  following_count?: number;
  follower_count?: number;
}

export function createProfileCache(load: (id: string) => Promise<Profile>) {
  const known = new Map<string, Profile>();
  const loading = new Map<string, Promise<Profile>>();
  const listeners = new Set<() => void>();
  function get(id: string, fresh = false): Promise<Profile> {
    if (!fresh && known.has(id)) return Promise.resolve(known.get(id)!);
    const pending = loading.get(id);
    if (pending) return pending;
    const started = load(id).then(
      (profile) => {
        known.set(id, profile);
        loading.delete(id);
        for (const listener of listeners) listener();
        return profile;
      },
      (error) => {
        loading.delete(id);
        throw error;
      },
    );
    loading.set(id, started);
    return started;
  }
  return {
    get,
    peek: (id: string) => known.get(id),
    onChange(listener: () => void): () => void {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

export type ProfileCache = ReturnType<typeof createProfileCache>;

/** How a user is named without a profile: the last 6 characters of a longer id. */
export function shortId(id: string): string {
  return id.length > 6 ? id.slice(-6) : id;
}
