import type { AppCatalogStore } from "../../market/appCatalogStore";
import type { FriendClient, FriendOwnerSource } from "../../services/friends/client";
import { isRecord } from "../../shared/json";
import type { AppRow, AppSource } from "./appPickerStore";
import type { DeviceRecord, FileSource, FriendPage, FriendRecord, FriendSource } from "./mentionPickerStore";

// The pickers' sources as the page has them: the friend service through the friend client, the
// engine's file search, and the marketplace catalogue store. Answers are read defensively: a
// record without the fields a row needs is left out rather than shown half.

const text = (value: unknown): string | null => (typeof value === "string" ? value : null);

function friendOf(item: unknown): FriendRecord | undefined {
  if (!isRecord(item) || typeof item.userId !== "string" || item.userId === "") return undefined;
  return {
    userId: item.userId,
    nickname: text(item.nickname),
    remark: text(item.remark),
    vaskId: text(item.vaskId),
    avatar: text(item.avatar),
  };
}

function deviceOf(item: unknown): DeviceRecord | undefined {
  if (!isRecord(item)) return undefined;
  const bundle = isRecord(item.bundle) ? item.bundle : {};
  const deviceId = text(item.deviceId) ?? text(bundle.deviceId);
  return deviceId ? { deviceId, name: text(item.name) } : undefined;
}

const listOf = (answer: unknown, key: string): unknown[] =>
  Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer[key]) ? answer[key] : [];

const defined = <T>(items: Array<T | undefined>): T[] => items.filter((x): x is T => x !== undefined);

export function friendSourceOf(
  client: Pick<FriendClient, "command" | "reception">,
  owner: FriendOwnerSource,
): FriendSource {
  return {
    self: () => owner.owner(),
    async listFriends(cursor, signal): Promise<FriendPage> {
      const answer = await client.command("list", cursor ? { limit: 100, cursor } : { limit: 100 }, signal);
      const next = isRecord(answer) ? text(answer.nextCursor) : null;
      return { items: defined(listOf(answer, "items").map(friendOf)), nextCursor: next || null };
    },
    async listDevices(peer, signal) {
      // The user's own devices come from the reception, whose answer names its list either way.
      const answer =
        peer === null ? await client.reception("devices") : await client.command("devices.list", { peer }, signal);
      if (signal.aborted) throw signal.reason;
      const items = listOf(answer, "items");
      return defined((items.length ? items : listOf(answer, "devices")).map(deviceOf));
    },
    onConnectionChange: (listener) => owner.onChange(listener),
  };
}

export function fileSourceOf(
  search: (query: string, options: { signal: AbortSignal }) => Promise<unknown>,
): FileSource {
  return {
    async searchFiles(query, signal) {
      const answer = await search(query, { signal });
      return listOf(answer, "files")
        .map((f) => (isRecord(f) ? text(f.path) : null))
        .filter((path): path is string => !!path);
    },
  };
}

export function appSourceOf(
  catalog: Pick<AppCatalogStore, "catalog" | "loadAppCatalog" | "installedPlugins">,
): AppSource {
  const rows = (): AppRow[] => {
    const plugins = new Map(catalog.installedPlugins().map((p) => [p.manifest.id, p]));
    return [...catalog.catalog().values()].map((entry) => ({
      id: entry.id,
      name: entry.name,
      iconUrl: entry.iconUrl ?? null,
      plugin: plugins.get(entry.id) ?? null,
      installed: entry.installed === true,
    }));
  };
  return {
    async search(query) {
      await catalog.loadAppCatalog(query);
      return rows();
    },
    known: rows,
  };
}
