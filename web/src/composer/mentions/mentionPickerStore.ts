import { type Accessor, createSignal } from "solid-js";
import type { Clock, TimerHandle } from "../../shared/clock";
import { ME_LABEL, type PickerChoice, type PickerStore, type Trigger, stepRound } from "./triggers";

// What the "@" picker lists for the query under the caret: the user, matching friends and
// workspace files, or the devices of one person. It asks its sources 100 ms after the last change,
// keeps the friend list it has paged in until the connection changes, and lets only the newest
// search write.

export const PEOPLE_DELAY_MS = 100;
export const FRIEND_PAGE = 100;
export const MAX_FRIENDS = 30;
export const MAX_FILES = 8;

export interface FriendRecord {
  /** The account id. */
  userId: string;
  nickname?: string | null;
  remark?: string | null;
  vaskId?: string | null;
  avatar?: string | null;
}

export interface DeviceRecord {
  deviceId: string;
  name?: string | null;
}

export interface FriendPage {
  items: FriendRecord[];
  nextCursor: string | null;
}

/** The friend service as the picker needs it. */
export interface FriendSource {
  /** The signed-in account's id, or null. */
  self(): string | null;
  listFriends(cursor: string | undefined, signal: AbortSignal): Promise<FriendPage>;
  /** A friend's devices, or the user's own for null. */
  listDevices(peer: string | null, signal: AbortSignal): Promise<DeviceRecord[]>;
  /** Signed in or out, another account, another daemon: cached friends are no longer right. */
  onConnectionChange(listener: () => void): () => void;
}

export interface FileSource {
  searchFiles(query: string, signal: AbortSignal): Promise<string[]>;
}

export type PeopleRow =
  | { kind: "me" }
  | { kind: "friend"; friend: FriendRecord; label: string }
  | { kind: "device"; account: string; label: string; device: DeviceRecord; name: string }
  | { kind: "file"; path: string };

export type PeopleStatus = "idle" | "loading" | "ready" | "empty" | "unavailable" | "noDevices";

export interface MentionPickerStore extends PickerStore<
  PeopleStatus,
  PeopleRow,
  Extract<Trigger, { kind: "people" | "devices" }>
> {
  /** The friends part could not be read (the files may still be listed). */
  friendsUnavailable: Accessor<boolean>;
}

export interface MentionPickerDeps {
  friends: FriendSource;
  files: FileSource;
  clock: Clock;
  /** The name shown for a device without one. */
  unnamedDevice(): string;
}

const triggerKey = (t: Trigger) => `${t.kind}:${t.start}:${t.query}`;

export const friendLabel = (f: FriendRecord) => f.remark?.trim() || f.nickname?.trim() || f.userId;

const lower = (s: string) => s.toLocaleLowerCase();
const matchesFriend = (f: FriendRecord, q: string) =>
  [f.remark, f.nickname, f.userId].some((field) => !!field && lower(field).includes(q));

export function createMentionPickerStore(deps: MentionPickerDeps): MentionPickerStore {
  const [trigger, setTrigger] = createSignal<Extract<Trigger, { kind: "people" | "devices" }>>();
  const [status, setStatus] = createSignal<PeopleStatus>("idle");
  const [rows, setRows] = createSignal<PeopleRow[]>([]);
  const [friendsUnavailable, setFriendsUnavailable] = createSignal(false);
  const [active, setActive] = createSignal(0);
  // Escape or leaving the input closes the picker until the trigger or its query changes.
  let dismissed: string | undefined;

  let timer: TimerHandle | undefined;
  let search: AbortController | undefined;
  let pages: FriendRecord[] = [];
  let nextCursor: string | null | undefined;
  let paging: Promise<void> | undefined;

  // Friend pages outlive the search that asked for them (the next keystroke would waste them);
  // only a connection change throws them away.
  let pageController = new AbortController();

  function dropFriends(): void {
    pageController.abort(new DOMException("connection changed", "AbortError"));
    pageController = new AbortController();
    pages = [];
    nextCursor = undefined;
    paging = undefined;
  }

  function loadPage(): Promise<void> {
    const controller = pageController;
    const loading: Promise<void> = deps.friends
      .listFriends(nextCursor ?? undefined, controller.signal)
      .then((page) => {
        if (controller !== pageController) return;
        pages = [...pages, ...page.items];
        nextCursor = page.nextCursor || null;
      })
      .finally(() => {
        if (paging === loading) paging = undefined;
      });
    return loading;
  }

  /** Pages friends in until `enough` holds or the list ends. */
  async function friendsUntil(enough: (all: FriendRecord[]) => boolean, signal: AbortSignal): Promise<FriendRecord[]> {
    while (nextCursor !== null && !enough(pages)) {
      paging ??= loadPage();
      await paging;
      if (signal.aborted) throw signal.reason;
    }
    return pages;
  }

  function deviceRows(account: string, label: string, devices: DeviceRecord[], query: string): PeopleRow[] {
    const q = lower(query);
    return devices
      .map((device) => ({ device, name: device.name?.trim() || deps.unnamedDevice() }))
      .filter(({ device, name }) => !q || lower(name).includes(q) || lower(device.deviceId).includes(q))
      .map(({ device, name }) => ({ kind: "device", account, label, device, name }));
  }

  async function listDevices(account: string | null, label: string, query: string, signal: AbortSignal): Promise<void> {
    const self = deps.friends.self();
    const own = account === null || account === self;
    if (own && !self) {
      setStatus("unavailable");
      return;
    }
    let devices: DeviceRecord[];
    try {
      devices = await deps.friends.listDevices(own ? null : account, signal);
    } catch {
      if (!signal.aborted) setStatus("unavailable");
      return;
    }
    if (signal.aborted) return;
    const found = deviceRows(own ? self! : account!, label, devices, query);
    setRows(found);
    setStatus(found.length ? "ready" : devices.length ? "empty" : "noDevices");
  }

  async function run(t: NonNullable<ReturnType<typeof trigger>>, signal: AbortSignal): Promise<void> {
    setFriendsUnavailable(false);
    if (t.kind === "devices") {
      const { account, device } = t.mention.friend!;
      const known = pages.find((f) => f.userId === account);
      const shown = t.mention.display.replace(/^@/, "");
      // A device mention reads "friend.device": the devices listed next belong to the friend.
      const label =
        account === deps.friends.self()
          ? ME_LABEL
          : known
            ? friendLabel(known)
            : device && shown.includes(".")
              ? shown.slice(0, shown.lastIndexOf("."))
              : shown;
      return listDevices(account, label, t.query, signal);
    }
    const dot = t.query.indexOf(".");
    if (dot > 0) {
      const name = lower(t.query.slice(0, dot));
      const rest = t.query.slice(dot + 1);
      if (name === lower(ME_LABEL)) return listDevices(null, ME_LABEL, rest, signal);
      const named = (all: FriendRecord[]) =>
        all.find((f) => [f.remark, f.nickname, f.userId].some((field) => !!field && lower(field.trim()) === name));
      const friend = await friendsUntil((all) => !!named(all), signal).then(named, () => undefined);
      if (signal.aborted) return;
      if (friend) return listDevices(friend.userId, friendLabel(friend), rest, signal);
    }

    const q = lower(t.query);
    const filesFound = deps.files.searchFiles(t.query, signal).then(
      (paths) => paths.slice(0, MAX_FILES),
      () => [] as string[],
    );
    let friends: FriendRecord[] = [];
    let unavailable = false;
    try {
      const matching = (all: FriendRecord[]) => all.filter((f) => matchesFriend(f, q));
      friends = matching(await friendsUntil((all) => matching(all).length >= MAX_FRIENDS, signal)).slice(
        0,
        MAX_FRIENDS,
      );
    } catch {
      unavailable = true;
    }
    const files = await filesFound;
    if (signal.aborted) return;
    const found: PeopleRow[] = [];
    if (!q || lower(ME_LABEL).includes(q)) found.push({ kind: "me" });
    for (const friend of friends) found.push({ kind: "friend", friend, label: friendLabel(friend) });
    for (const path of files) found.push({ kind: "file", path });
    setFriendsUnavailable(unavailable);
    setRows(found);
    setStatus(found.length ? "ready" : unavailable ? "unavailable" : "empty");
  }

  function cancel(): void {
    if (timer !== undefined) deps.clock.clearTimeout(timer);
    timer = undefined;
    search?.abort(new DOMException("superseded", "AbortError"));
    search = undefined;
  }

  function reset(): void {
    cancel();
    setTrigger(undefined);
    setStatus("idle");
    setRows([]);
    setActive(0);
  }

  function update(next: Trigger | undefined): void {
    const t = next && next.kind !== "apps" ? next : undefined;
    const before = trigger();
    if (t && before && triggerKey(t) === triggerKey(before)) return;
    if (!t || triggerKey(t) !== dismissed) dismissed = undefined;
    if (!t || dismissed !== undefined) return reset();
    cancel();
    setTrigger(t);
    setActive(0);
    setStatus("loading");
    timer = deps.clock.setTimeout(() => {
      timer = undefined;
      const controller = new AbortController();
      search = controller;
      void run(t, controller.signal).catch(() => {
        if (!controller.signal.aborted) setStatus("unavailable");
      });
    }, PEOPLE_DELAY_MS);
  }

  function close(): void {
    const t = trigger();
    if (t) dismissed = triggerKey(t);
    reset();
  }

  function choose(index = active()): PickerChoice | undefined {
    const row = rows()[index];
    if (!row || status() !== "ready") return undefined;
    reset();
    switch (row.kind) {
      case "me":
        return { kind: "me" };
      case "friend":
        return { kind: "friend", account: row.friend.userId, label: row.label };
      case "device":
        return {
          kind: "device",
          account: row.account,
          label: row.label,
          device: row.device.deviceId,
          deviceName: row.name,
        };
      case "file":
        return { kind: "file", path: row.path };
    }
  }

  function move(delta: number): void {
    const count = rows().length;
    if (count) setActive((i) => stepRound(i, delta, count));
  }

  const stopListening = deps.friends.onConnectionChange(() => {
    dropFriends();
    close();
  });

  return {
    open: () => trigger() !== undefined,
    status,
    rows,
    friendsUnavailable,
    active,
    trigger,
    update,
    move,
    setActive,
    choose,
    close,
    dispose() {
      cancel();
      stopListening();
      pageController.abort(new DOMException("disposed", "AbortError"));
    },
  };
}
