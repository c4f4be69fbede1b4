import { type Accessor, createSignal } from "solid-js";
import type { TextStorage } from "../../native/storage";
import type { MarketEntry } from "../../services/daemon/extTypes";
import { isRecord } from "../../shared/json";

// The account row: who is signed in (nickname, else account id), the avatar with its cache-busting
// counter, and the assistant menu of the account popover.

export const AVATAR_VERSION_KEY = "vask:avatar-version";
export const PRODUCT_INITIAL = "V";

export interface ProfileDisplay {
  nickname?: string;
  avatar?: string;
}

/** The avatar address with v=<n> (replacing any v there) when the counter is above 0. */
export function avatarUrl(url: string, version: number): string {
  if (!url || !(version > 0)) return url;
  const hash = url.indexOf("#");
  const fragment = hash === -1 ? "" : url.slice(hash);
  const rest = hash === -1 ? url : url.slice(0, hash);
  const query = rest.indexOf("?");
  const path = query === -1 ? rest : rest.slice(0, query);
  const params = (query === -1 ? "" : rest.slice(query + 1)).split("&").filter((p) => p && !/^v(=|$)/.test(p));
  params.push(`v=${version}`);
  return `${path}?${params.join("&")}${fragment}`;
}

export function readAvatarVersion(storage: TextStorage): number {
  const text = storage.readText(AVATAR_VERSION_KEY) ?? "";
  const n = /^\d+$/.test(text) ? Number(text) : 0;
  return Number.isSafeInteger(n) ? n : 0;
}

export interface AssistantApp {
  entry: MarketEntry;
  installed: boolean;
}

export interface AccountDeps {
  storage: TextStorage;
  accountId: Accessor<string | null>;
  getProfile(): Promise<unknown>;
  assistant: {
    list(): Promise<{ items: MarketEntry[] }>;
    installedIds(): Promise<string[]>;
    foreground(id: string): Promise<unknown>;
    install(id: string): Promise<{ ok: boolean; error?: string }>;
  };
}

export function createAccountStore(deps: AccountDeps) {
  const [profile, setProfile] = createSignal<ProfileDisplay>({});
  const [avatarVersion, setAvatarVersion] = createSignal(readAvatarVersion(deps.storage));
  const [assistantApps, setAssistantApps] = createSignal<AssistantApp[] | null>(null);

  const displayName = () => profile().nickname || deps.accountId() || "";

  return {
    profile,
    displayName,
    initial: () => (displayName().charAt(0) || PRODUCT_INITIAL).toUpperCase(),
    avatar: () => avatarUrl(profile().avatar ?? "", avatarVersion()),
    /** Any avatar address of this account with the cache-busting counter; follows the counter. */
    versionedAvatar: (url: string) => avatarUrl(url, avatarVersion()),
    async loadProfile(): Promise<void> {
      if (!deps.accountId()) return void setProfile({});
      try {
        const answer = await deps.getProfile();
        if (!isRecord(answer)) return;
        const next: ProfileDisplay = {};
        if (typeof answer.nickname === "string" && answer.nickname) next.nickname = answer.nickname;
        if (typeof answer.avatar === "string" && answer.avatar) next.avatar = answer.avatar;
        setProfile(next);
      } catch (error) {
        console.warn("[account-row] profile failed", error);
      }
    },
    /** "vask:profile-display-updated": what the profile page changed; a new avatar bumps the counter. */
    mergeDisplay(detail: unknown): void {
      if (!isRecord(detail)) return;
      const next = { ...profile() };
      if (typeof detail.nickname === "string") next.nickname = detail.nickname;
      if (typeof detail.avatar === "string" && detail.avatar !== profile().avatar) {
        next.avatar = detail.avatar;
        const version = avatarVersion() + 1;
        setAvatarVersion(version);
        deps.storage.writeText(AVATAR_VERSION_KEY, String(version));
      }
      setProfile(next);
    },
    assistantApps,
    async loadAssistantApps(): Promise<void> {
      setAssistantApps(null);
      const [list, installed] = await Promise.all([
        deps.assistant.list(),
        deps.assistant.installedIds().catch(() => [] as string[]),
      ]);
      const have = new Set(installed);
      setAssistantApps(list.items.map((entry) => ({ entry, installed: have.has(entry.id) })));
    },
    /** Opens an installed assistant app in front, else installs it; throws with the failure. */
    async openAssistant(app: AssistantApp): Promise<"opened" | "installed"> {
      if (app.installed) {
        await deps.assistant.foreground(app.entry.id);
        return "opened";
      }
      const result = await deps.assistant.install(app.entry.id);
      if (!result.ok) throw new Error(result.error || "install failed");
      setAssistantApps(
        (apps) => apps?.map((a) => (a.entry.id === app.entry.id ? { ...a, installed: true } : a)) ?? null,
      );
      return "installed";
    },
  };
}

export type AccountStore = ReturnType<typeof createAccountStore>;
