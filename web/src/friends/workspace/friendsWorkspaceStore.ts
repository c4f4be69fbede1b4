import { type Accessor, batch, createEffect, createSignal, on } from "solid-js";
import type { TextStorage } from "../../native/storage";
import type { FriendOwnerSource } from "../../services/friends/client";
import {
  type ExecutionCatalog,
  type ExecutionSelection,
  EMPTY_SELECTION,
  checkExecutionCatalog,
  checkExecutionSelection,
  defaultRoute,
} from "../../services/friends/execution";
import { inviteToken, isAccountId, isMainlandMobile } from "../../services/friends/scalars";
import { FriendServiceError, isFriendServiceError } from "../../services/friends/serviceError";
import type { Clock } from "../../shared/clock";
import { isRecord } from "../../shared/json";
import type { FileComposer } from "../fileComposer";
import type { FriendSendState, SendRow } from "../sendQueue";
import { anchorKey, deviceTarget, parseAddress, recipientOf } from "./address";
import {
  type ConversationFacts,
  attachmentBlock,
  canRunTasks as canRunTasksOf,
  canSend as canSendOf,
  isDeviceConversation,
  isOwnedConversation,
  maxFileBytes as maxFileBytesOf,
  peerKnown,
  replyableDeviceText,
} from "./checks";
import { applyPage } from "./messagePages";
import { appendPage, mergeConversations, mergeFriends } from "./merge";
import { buildPayload } from "./payload";
import { createReadingStore, readingScope } from "./readingStore";
import { createStoreContext } from "../../shared/storeContext";
import {
  type CapturedRoute,
  type CatalogAnswer,
  type ConnectionMode,
  type ConversationRow,
  type Friend,
  type FriendDevice,
  type FriendMessage,
  type FriendRequestRow,
  type LoadMode,
  type OwnDevice,
  type Prepare,
  type Profile,
  type ReadingPosition,
  type TargetSession,
  type WorkspaceState,
} from "./types";

// The friends workspace's controller: what it knows of the owner's friends, conversations and
// messages, how it keeps that in step with the friend service, and how a send is composed and
// handed to the send queue. The views only read it and call its actions.

const MAX_TEXT_BYTES = 15_000;
const EVENT_PAGES = 10;
const BACKGROUND_DEVICE_PEERS = 8;
const MAX_TARGET_SESSIONS = 20;

export interface FriendsWorkspaceClient {
  command<T = unknown>(operation: string, params?: Record<string, unknown>): Promise<T>;
  chat(path: string, body?: unknown): Promise<unknown>;
  reception(path: string, body?: unknown): Promise<unknown>;
}

export interface FileComposerInputs {
  conversation: Accessor<string | null>;
  allowed: Accessor<boolean>;
  reason: Accessor<string>;
  maxBytes: Accessor<number>;
}

export interface FriendsWorkspaceDeps {
  client: FriendsWorkspaceClient;
  owner: FriendOwnerSource;
  clock: Clock;
  storage: TextStorage;
  /** The account service's base URL: half of the reading scope. */
  accountServiceUrl(): string;
  sends: Pick<
    FriendSendState,
    "friendSendQueue" | "localFriendSends" | "configurePendingStorage" | "restoreFriendSends"
  >;
  /** The text key ("friends.…") an error is shown with. */
  errorKey(error: unknown): string;
  /** The chosen files of the selected conversation, made with the workspace's checks. */
  createFiles?(inputs: FileComposerInputs): FileComposer;
  /** The account service's profile of the signed-in user. */
  fetchProfile?(): Promise<Profile | null>;
  /** The slider check before a phone invitation: a proof, or null when cancelled. */
  humanCheck?(purpose: string, target: string): Promise<string | null>;
  copyText?(text: string): Promise<boolean>;
  /** The window's one poll of the friend service's change revision. */
  changes?: { subscribe(listener: { onChange(): void; onError?(error: unknown): void }): () => void };
  /** The window, for "focus" and "pagehide" while the workspace is open. */
  events?: Pick<EventTarget, "addEventListener" | "removeEventListener">;
  /** Whether the workspace is shown and its window focused and not hidden. */
  attention?(): { visible: boolean; focused: boolean };
  randomId?(): string;
}

export interface ShareBegin {
  id: string;
  url: string;
  expiresAt: number;
}

export interface FriendsWorkspaceStore {
  state: Accessor<WorkspaceState>;
  setTab(tab: WorkspaceState["tab"]): void;
  setDetail(detail: boolean): void;
  /** Opens (true) or closes the user's own pane. */
  showMe(open: boolean): void;
  search: Accessor<string>;
  setSearch(text: string): void;

  ready: Accessor<boolean>;
  prepare: Accessor<Prepare | null>;
  me: Accessor<string | null>;
  friends: Accessor<Friend[]>;
  requests: Accessor<FriendRequestRow[]>;
  /** The service's conversation rows, as last merged. */
  conversationRows: Accessor<ConversationRow[]>;
  /** The list shown: rows with queued sends in place, filtered by search and view. */
  conversations: Accessor<ConversationRow[]>;
  messages: Accessor<FriendMessage[]>;
  /** The queued sends of the selected conversation. */
  pendingSends: Accessor<SendRow[]>;
  ownDevices: Accessor<OwnDevice[]>;
  deviceLists: Accessor<Record<string, FriendDevice[]>>;
  deviceListLoading: (account: string) => boolean;
  names: Accessor<Record<string, string>>;
  profile: Accessor<Profile | null>;
  friendsCursor: Accessor<string | null>;
  conversationsCursor: Accessor<number | null>;
  olderCursor: Accessor<number | null>;
  newerCursor: Accessor<number | null>;
  unreadCount: Accessor<number>;
  notificationCursor: Accessor<string | null>;
  loading: Accessor<boolean>;
  messagesLoading: Accessor<boolean>;
  actionRunning: Accessor<boolean>;
  /** A text key of the friends table ("friends.…"), or "". */
  error: Accessor<string>;
  notice: Accessor<string>;
  setNotice(key: string): void;
  /** The reader is away from the latest messages: offer "latestMessages". */
  awayFromLatest: Accessor<boolean>;
  connectionMode(target: string): ConnectionMode;

  peerKnown: Accessor<boolean>;
  isDevice: Accessor<boolean>;
  isOwned: Accessor<boolean>;
  canRunTasks: Accessor<boolean>;
  canSend: Accessor<boolean>;
  attachmentsAllowed: Accessor<boolean>;
  /** "" when allowed, else "unavailable", "reply" or "unshared". */
  attachmentReason: Accessor<string>;
  maxFileBytes: Accessor<number>;
  files: FileComposer | null;

  draft: Accessor<string>;
  writeDraft(text: string): void;
  replyRequest: Accessor<string | null>;
  quoteReply(requestId: string): void;
  clearReply(): void;

  catalog: Accessor<CatalogAnswer | null>;
  executionSelection: Accessor<ExecutionSelection>;
  setExecution(change: Partial<Pick<ExecutionSelection, "workspaceId" | "modelRef" | "thinkingLevel">>): void;
  refreshCatalog(): Promise<void>;
  targetSessions: Accessor<TargetSession[]>;
  targetSession: Accessor<string>;
  setTargetSession(sessionId: string): void;

  /** The reading position the views capture and restore. */
  position: Accessor<ReadingPosition>;
  setPosition(position: ReadingPosition): void;
  savePosition(): void;
  /** Whether the views should scroll to the bottom after the last load (else restore `position`). */
  scrollToBottom: Accessor<boolean>;

  open(): Promise<void>;
  close(): void;
  openFriend(peerId: string): void;
  select(address: string | null): void;
  setViewAs(viewAs: string): void;
  loadDevices(account: string, force?: boolean): Promise<void>;
  loadHistory(mode: LoadMode): Promise<void>;
  refresh(force?: boolean): Promise<void>;
  refreshList(): Promise<void>;
  moreFriends(): Promise<void>;
  moreConversations(): Promise<void>;
  send(): Promise<void>;
  retrySubmission(id: string): Promise<void>;
  markAllRead(): Promise<void>;
  requery(requestId: string): Promise<void>;
  inviteFriend(input: string): Promise<void>;
  copyInvite(): Promise<void>;
  respond(requestId: string, accept: boolean): Promise<void>;
  renameDevice(deviceId: string, name: string): Promise<void>;
  beginShare(body: Record<string, unknown>): Promise<ShareBegin>;
  shareStatus(id: string): Promise<string>;
  revokeShare(id: string, revision: number): Promise<void>;
  reloadOwnDevices(): Promise<void>;
  askDirectLink(): void;
  dispose(): void;
}

const num = (value: unknown): number | null =>
  typeof value === "number" && Number.isSafeInteger(value) ? value : null;
const str = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);
const items = <T>(answer: unknown): T[] =>
  isRecord(answer) && Array.isArray(answer.items) ? (answer.items as T[]) : [];
const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

function readPrepare(answer: unknown): Prepare {
  const a = isRecord(answer) ? answer : {};
  return {
    accountId: typeof a.accountId === "string" ? a.accountId : "",
    ready: a.ready === true,
    ...(typeof a.attachments === "boolean" ? { attachments: a.attachments } : {}),
    ...(typeof a.maxAttachmentBytes === "number" ? { maxAttachmentBytes: a.maxAttachmentBytes } : {}),
    ...(typeof a.durablePending === "boolean" ? { durablePending: a.durablePending } : {}),
    ...(typeof a.pendingStorageIdentity === "string" ? { pendingStorageIdentity: a.pendingStorageIdentity } : {}),
  };
}

const INITIAL_STATE = (): WorkspaceState => ({
  tab: "messages",
  selected: null,
  me: false,
  detail: false,
  viewAs: "me",
  drafts: {},
  execution: {},
  targetSessions: {},
  replyRequests: {},
});

const BOTTOM: ReadingPosition = { atBottom: true, key: "", seq: 0, offset: 0 };

export function createFriendsWorkspaceStore(deps: FriendsWorkspaceDeps): FriendsWorkspaceStore {
  const { client, clock } = deps;
  const randomId = deps.randomId ?? (() => crypto.randomUUID());
  const attention = deps.attention ?? (() => ({ visible: true, focused: true }));
  const reading = createReadingStore(deps.storage);

  const [state, setState] = createSignal<WorkspaceState>(INITIAL_STATE());
  const patch = (change: Partial<WorkspaceState>) => setState((s) => ({ ...s, ...change }));
  const [search, setSearch] = createSignal("");
  const [prepare, setPrepare] = createSignal<Prepare | null>(null);
  const [ready, setReady] = createSignal(false);
  const [friends, setFriends] = createSignal<Friend[]>([]);
  const [friendsCursor, setFriendsCursor] = createSignal<string | null>(null);
  const [requests, setRequests] = createSignal<FriendRequestRow[]>([]);
  const [rows, setRows] = createSignal<ConversationRow[]>([]);
  const [conversationsCursor, setConversationsCursor] = createSignal<number | null>(null);
  const [through, setThrough] = createSignal(0);
  const [unreadCount, setUnreadCount] = createSignal(0);
  const [connections, setConnections] = createSignal<Record<string, { mode: string }> | null>(null);
  const [messages, setMessages] = createSignal<FriendMessage[]>([]);
  const [olderCursor, setOlderCursor] = createSignal<number | null>(null);
  const [newerCursor, setNewerCursor] = createSignal<number | null>(null);
  const [awayFromLatest, setAwayFromLatest] = createSignal(false);
  const [scrollToBottom, setScrollToBottom] = createSignal(true);
  const [ownDevices, setOwnDevices] = createSignal<OwnDevice[]>([]);
  const [deviceLists, setDeviceLists] = createSignal<Record<string, FriendDevice[]>>({});
  const [names, setNames] = createSignal<Record<string, string>>({});
  const [profile, setProfile] = createSignal<Profile | null>(null);
  const [notificationCursor, setNotificationCursor] = createSignal<string | null>(null);
  const [loading, setLoading] = createSignal(false);
  const [messagesLoading, setMessagesLoading] = createSignal(false);
  const [actionRunning, setActionRunning] = createSignal(false);
  const [error, setError] = createSignal("");
  const [notice, setNotice] = createSignal("");
  const [position, setPositionSignal] = createSignal<ReadingPosition>(BOTTOM);
  const [catalog, setCatalog] = createSignal<CatalogAnswer | null>(null);
  const [draftVersions, setDraftVersions] = createSignal<Record<string, number>>({});
  const [loadingDevices, setLoadingDevices] = createSignal<Record<string, true>>({});

  // Per-owner bookkeeping outside the signals.
  let ownerAtStart = deps.owner.revision();
  let lastFullRevision: number | null = null;
  let highestRevision: number | null = null;
  let fullRunning: Promise<void> | null = null;
  let listRunning: Promise<void> | null = null;
  let listRerun = false;
  let loadRunning = false;
  let loadFollowUp: "latest" | "refresh" | null = null;
  let loadGeneration = 0;
  let firstLoadDone = false;
  let prepareSucceeded = false;
  const deviceLoads = new Map<string, Promise<void>>();
  const readThrough = new Map<string, number>();
  const saving = new Set<string>();
  let catalogFetch = 0;
  let friendToOpen: string | null = null;

  const ownerRevision = () => deps.owner.revision();
  const ownerId = () => deps.owner.owner();
  const scope = () => {
    const owner = ownerId();
    return owner === null ? null : readingScope(deps.accountServiceUrl(), owner);
  };

  const facts = (): ConversationFacts => {
    const s = state();
    return {
      selected: s.me ? null : s.selected,
      me: prepare()?.accountId || null,
      ready: ready(),
      friends: friends(),
      ownDevices: ownDevices(),
      deviceLists: deviceLists(),
      messages: messages(),
      prepare: prepare(),
      replying: !!(s.selected && s.replyRequests[s.selected]),
      now: clock.now(),
    };
  };
  const canSend = () => canSendOf(facts());
  const canRunTasks = () => canRunTasksOf(facts());
  const attachmentReason = () => attachmentBlock(facts());
  const attachmentsAllowed = () => attachmentReason() === "";
  const maxFileBytes = () => maxFileBytesOf(facts());
  const selectedConversation = () => (state().me ? null : state().selected);

  const files =
    deps.createFiles?.({
      conversation: selectedConversation,
      allowed: attachmentsAllowed,
      reason: attachmentReason,
      maxBytes: maxFileBytes,
    }) ?? null;

  function connectionMode(target: string): ConnectionMode {
    const [account, deviceId] = target.split("/");
    if (account === prepare()?.accountId && ownDevices().some((d) => d.deviceId === deviceId && d.local))
      return "local";
    const known = connections();
    const reported = known?.[target]?.mode;
    if (reported) return reported;
    return known ? "fallback" : "unknown";
  }

  // ---- prepare and own devices ------------------------------------------------------------------

  async function loadPrepare(revision: number): Promise<Prepare> {
    const answer = readPrepare(await client.chat("prepare", {}));
    if (revision !== ownerRevision()) throw staleError();
    batch(() => {
      setPrepare(answer);
      setReady(answer.ready);
    });
    prepareSucceeded = true;
    return answer;
  }

  async function loadMe(revision: number): Promise<void> {
    const answer = await client.chat("me");
    if (revision !== ownerRevision()) return;
    const devices = isRecord(answer) && Array.isArray(answer.devices) ? (answer.devices as OwnDevice[]) : [];
    setOwnDevices(devices);
  }

  async function reloadOwnDevices(): Promise<void> {
    const revision = ownerRevision();
    await loadPrepare(revision);
    await loadMe(revision);
  }

  // ---- full refresh -----------------------------------------------------------------------------

  class Stale extends Error {}
  const staleError = () => new Stale("stale");

  function mergeRows(answer: unknown): void {
    const a = isRecord(answer) ? answer : {};
    const merged = mergeConversations(items<ConversationRow>(answer), num(a.nextBefore), rows());
    batch(() => {
      setRows(merged.items);
      setConversationsCursor(merged.cursor);
      if (num(a.through) !== null) setThrough(num(a.through)!);
      if (num(a.unreadCount) !== null) setUnreadCount(num(a.unreadCount)!);
      setConnections(isRecord(a.connections) ? (a.connections as Record<string, { mode: string }>) : null);
    });
    const revision = num(a.metadataRevision);
    if (revision !== null && (highestRevision === null || revision > highestRevision)) highestRevision = revision;
  }

  /** One full refresh; true when the metadata revision moved while it ran and it should run again. */
  async function fullRefresh(force: boolean, remembered: number | null): Promise<boolean> {
    const revision = ownerRevision();
    const current = () => {
      if (revision !== ownerRevision()) throw staleError();
    };
    let before: number | null = null;
    let ok = false;
    setLoading(true);
    try {
      await deps.sends.restoreFriendSends(force);
      current();
      await loadPrepare(revision);
      await loadMe(revision);
      current();
      const first = await client.command("conversations.list", { limit: 1 });
      current();
      before = isRecord(first) ? num(first.metadataRevision) : null;
      if (before !== null && (highestRevision === null || before > highestRevision)) highestRevision = before;
      const [list, incoming] = await Promise.all([
        client.command("list", { limit: 100 }),
        client.command("requests.list", { direction: "incoming", limit: 100 }),
      ]);
      current();
      const merged = mergeFriends(items<Friend>(list), isRecord(list) ? str(list.nextCursor) : null, friends());
      batch(() => {
        setFriends(merged.items);
        setFriendsCursor(merged.cursor);
        setRequests(items<FriendRequestRow>(incoming).filter((r) => !r.status || r.status === "pending"));
      });
      const second = await loadPrepare(revision);
      deps.sends.configurePendingStorage(second.durablePending === true, second.pendingStorageIdentity ?? null);
      if (force) {
        try {
          await client.command("sync");
        } catch {
          setNotice("friends.offline");
        }
        current();
      }
      await syncEvents(revision);
      const page = await client.command("conversations.list", { limit: 100 });
      current();
      mergeRows(page);
      void loadDevicePeers();
      await loadPrepare(revision);
      await loadMe(revision);
      const peer = parseAddress(selectedConversation());
      if (peer && isAccountId(peer.peer) && peer.peer !== prepare()?.accountId)
        void loadDevices(peer.peer).catch(() => undefined);
      void loadHistory("refresh");
      if (error() === "friends.offline" || error() === "friends.error") setError("");
      ok = true;
      lastFullRevision = before;
    } catch (failure) {
      if (failure instanceof Stale || revision !== ownerRevision()) return false;
      if (!prepareSucceeded) setReady(false);
      if (!(state().me && prepareSucceeded)) setError(offlineKey(failure));
      try {
        mergeRows(await client.command("conversations.list", { limit: 100 }));
        void loadHistory("refresh");
      } catch {
        if (revision === ownerRevision()) setConnections(null);
      }
    } finally {
      if (revision === ownerRevision()) setLoading(false);
    }
    return ok && highestRevision !== null && highestRevision !== before && highestRevision !== remembered;
  }

  const offlineKey = (failure: unknown) => {
    const key = deps.errorKey(failure);
    return key === "friends.error" ? "friends.offline" : key;
  };

  async function syncEvents(revision: number): Promise<void> {
    let cursor: string | undefined;
    const learned: Record<string, string> = {};
    for (let pageNo = 0; pageNo < EVENT_PAGES; pageNo++) {
      const answer = await client.command("events.sync", cursor === undefined ? {} : { cursor });
      if (revision !== ownerRevision()) throw staleError();
      const a = isRecord(answer) ? answer : {};
      for (const event of Array.isArray(a.events) ? a.events : []) {
        if (!isRecord(event) || typeof event.peerId !== "string") continue;
        const name = str(event.peerName) ?? str(event.peerVaskId);
        if (name) learned[event.peerId] = name;
      }
      if (pageNo === 0) setNotificationCursor(str(a.throughCursor));
      const next = str(a.nextCursor);
      if (!next) break;
      cursor = next;
    }
    if (Object.keys(learned).length > 0) setNames((n) => ({ ...n, ...learned }));
  }

  async function loadDevicePeers(): Promise<void> {
    const me = prepare()?.accountId;
    const peers = [
      ...new Set(
        rows()
          .map((r) => parseAddress(r.conversation))
          .filter((a) => a?.kind === "device" && a.owner !== me)
          .map((a) => a!.owner!),
      ),
    ].slice(0, BACKGROUND_DEVICE_PEERS);
    for (const peer of peers) await loadDevices(peer).catch(() => undefined);
  }

  function refresh(force = false): Promise<void> {
    if (fullRunning) return fullRunning;
    const run = (async () => {
      if (await fullRefresh(force, lastFullRevision)) await fullRefresh(false, lastFullRevision);
    })().finally(() => {
      if (fullRunning === run) fullRunning = null;
    });
    fullRunning = run;
    return run;
  }

  // ---- list refresh -----------------------------------------------------------------------------

  function refreshList(): Promise<void> {
    if (listRunning) {
      listRerun = true;
      return listRunning;
    }
    const run = (async () => {
      do {
        listRerun = false;
        const revision = ownerRevision();
        try {
          const before = highestRevision;
          const answer = await client.command("conversations.list", { limit: 100 });
          if (revision !== ownerRevision()) return;
          mergeRows(answer);
          const moved = isRecord(answer) ? num(answer.metadataRevision) : null;
          if (moved !== null && moved !== lastFullRevision && moved !== before && !fullRunning) void refresh(false);
          void loadHistory("refresh");
        } catch {
          if (revision === ownerRevision()) setConnections(null);
        }
      } while (listRerun);
    })().finally(() => {
      if (listRunning === run) listRunning = null;
    });
    listRunning = run;
    return run;
  }

  async function moreFriends(): Promise<void> {
    const cursor = friendsCursor();
    if (!cursor) return;
    const revision = ownerRevision();
    try {
      const answer = await client.command("list", { limit: 100, cursor });
      if (revision !== ownerRevision()) return;
      batch(() => {
        setFriends((known) => appendPage(known, items<Friend>(answer), (f) => f.userId));
        setFriendsCursor(isRecord(answer) ? str(answer.nextCursor) : null);
      });
    } catch (failure) {
      if (revision === ownerRevision()) setError(deps.errorKey(failure));
    }
  }

  async function moreConversations(): Promise<void> {
    const before = conversationsCursor();
    if (before === null) return;
    const revision = ownerRevision();
    try {
      const answer = await client.command("conversations.list", { limit: 100, before });
      if (revision !== ownerRevision()) return;
      batch(() => {
        setRows((known) => appendPage(known, items<ConversationRow>(answer), (r) => r.conversation));
        setConversationsCursor(isRecord(answer) ? num(answer.nextBefore) : null);
      });
    } catch (failure) {
      if (revision === ownerRevision()) setError(deps.errorKey(failure));
    }
  }

  // ---- devices ----------------------------------------------------------------------------------

  function loadDevices(account: string, force = false): Promise<void> {
    const running = deviceLoads.get(account);
    if (running) return running;
    if (!force && deviceLists()[account]) return Promise.resolve();
    const revision = ownerRevision();
    setLoadingDevices((l) => ({ ...l, [account]: true }));
    const run: Promise<void> = client
      .command("devices.list", { peer: account })
      .then((answer) => {
        if (revision === ownerRevision())
          setDeviceLists((lists) => ({ ...lists, [account]: items<FriendDevice>(answer) }));
      })
      .finally(() => {
        if (deviceLoads.get(account) === run) deviceLoads.delete(account);
        setLoadingDevices(({ [account]: _done, ...rest }) => rest);
      });
    deviceLoads.set(account, run);
    return run;
  }

  // ---- messages ---------------------------------------------------------------------------------

  async function loadHistory(mode: LoadMode): Promise<void> {
    const conversation = selectedConversation();
    if (!conversation) return;
    if (loadRunning) {
      if (mode === "latest") loadFollowUp = "latest";
      else if (mode === "refresh" && loadFollowUp !== "latest") loadFollowUp = "refresh";
      return;
    }
    if (mode === "older" && olderCursor() === null) return;
    if (mode === "newer" && newerCursor() === null) return;
    if (mode === "refresh" && firstLoadDone && newerCursor() !== null) return;

    const generation = ++loadGeneration;
    const revision = ownerRevision();
    const first = !firstLoadDone;
    let anchor: ReadingPosition =
      mode === "latest" ? BOTTOM : first ? (reading.position(scope() ?? "", conversation) ?? BOTTOM) : position();
    if (mode === "older") anchor = { ...anchor, atBottom: false };
    const live = () =>
      generation === loadGeneration && revision === ownerRevision() && selectedConversation() === conversation;

    loadRunning = true;
    setMessagesLoading(true);
    try {
      const base = { conversation, limit: 30 };
      const around = first && !anchor.atBottom && mode !== "latest";
      let request: Record<string, unknown> =
        mode === "older"
          ? { ...base, before: olderCursor() }
          : mode === "newer"
            ? { ...base, after: newerCursor() }
            : around
              ? { ...base, around: anchor.seq }
              : base;
      let page: unknown;
      let fellBack = false;
      try {
        page = await client.command("messages.list", request);
      } catch (failure) {
        const refused = isFriendServiceError(failure) && failure.code === "invalid_request";
        if (!refused || !("around" in request || "after" in request)) throw failure;
        request = base;
        page = await client.command("messages.list", base);
        fellBack = true;
      }
      if (!live()) return;
      if (around && !fellBack && !items<FriendMessage>(page).some((m) => anchorKey(m) === anchor.key)) {
        page = await client.command("messages.list", base);
        fellBack = true;
        if (!live()) return;
      }
      if (fellBack) anchor = BOTTOM;
      // The reader may have scrolled while the page was on its way: the place to keep is where they
      // are now, not where they were when it was asked for.
      else if (!first && mode !== "latest") anchor = mode === "older" ? { ...position(), atBottom: false } : position();
      const p = isRecord(page) ? page : {};
      const pageItems = items<FriendMessage>(page);
      deps.sends.friendSendQueue.reconcile(conversation, pageItems);
      const connection = isRecord(p.connection) ? (p.connection as { mode: string }) : null;
      const target = deviceTarget(conversation);
      if (target && connection) setConnections((c) => ({ ...(c ?? {}), [target]: connection }));

      const applied = applyPage({
        shown: messages(),
        page: pageItems,
        nextBefore: num(p.nextBefore),
        nextAfter: num(p.nextAfter),
        olderCursor: olderCursor(),
        newerCursor: newerCursor(),
        mode: fellBack ? "reset" : first ? "first" : mode,
        atBottom: anchor.atBottom,
      });
      batch(() => {
        setMessages(applied.messages);
        setOlderCursor(applied.olderCursor);
        setNewerCursor(applied.newerCursor);
        setAwayFromLatest(applied.offerLatest || applied.newerCursor !== null || !anchor.atBottom);
        const bottom = anchor.atBottom && applied.newerCursor === null;
        setScrollToBottom(bottom);
        setPositionSignal(bottom ? BOTTOM : anchor);
      });
      firstLoadDone = true;
      if (fellBack) savePosition();
      const pageThrough = num(p.through);
      const seen = attention();
      // Marking read is itself a change the feed reports; asking again for the same point would
      // refresh and mark read for ever.
      if (
        pageThrough !== null &&
        pageThrough > (readThrough.get(conversation) ?? 0) &&
        seen.visible &&
        seen.focused &&
        applied.newerCursor === null &&
        anchor.atBottom &&
        !applied.offerLatest
      ) {
        readThrough.set(conversation, pageThrough);
        const answer = await client.command("messages.read", { conversation, throughSeq: pageThrough });
        if (revision !== ownerRevision()) return;
        const unread = isRecord(answer) ? num(answer.unreadCount) : null;
        batch(() => {
          if (unread !== null) setUnreadCount(unread);
          setRows((list) => list.map((r) => (r.conversation === conversation ? { ...r, unread: 0 } : r)));
        });
      }
    } catch (failure) {
      if (!live()) return;
      const failedTarget = deviceTarget(conversation);
      if (failedTarget) setConnections((c) => dropConnection(c, failedTarget));
      setError(deps.errorKey(failure));
    } finally {
      if (generation === loadGeneration) {
        loadRunning = false;
        setMessagesLoading(false);
        const followUp = loadFollowUp;
        loadFollowUp = null;
        if (followUp && selectedConversation() === conversation) void loadHistory(followUp);
      }
    }
  }
  const dropConnection = (c: Record<string, { mode: string }> | null, key: string) => {
    if (!c) return c;
    const { [key]: _gone, ...rest } = c;
    return rest;
  };

  // ---- reading position -------------------------------------------------------------------------

  function setPosition(next: ReadingPosition): void {
    setPositionSignal(next);
    setAwayFromLatest(newerCursor() !== null || !next.atBottom);
  }

  function savePosition(): void {
    const conversation = selectedConversation();
    const s = scope();
    if (!conversation || !s) return;
    reading.save(s, conversation, position(), clock.now());
  }

  // ---- selection --------------------------------------------------------------------------------

  function leaveConversation(): void {
    savePosition();
    loadGeneration += 1;
    loadRunning = false;
    loadFollowUp = null;
    firstLoadDone = false;
    batch(() => {
      setMessages([]);
      setOlderCursor(null);
      setNewerCursor(null);
      setAwayFromLatest(false);
      setMessagesLoading(false);
      setCatalog(null);
    });
  }

  function enterSelection(): void {
    const s = state();
    if (s.me) {
      setError("");
      void reloadOwnDevices().catch(() => undefined);
      return;
    }
    if (!s.selected) return;
    const saved = reading.position(scope() ?? "", s.selected);
    setPositionSignal(saved ?? BOTTOM);
    savePosition();
    void loadHistory("refresh");
    const peer = parseAddress(s.selected);
    if (peer && peer.peer !== prepare()?.accountId && isAccountId(peer.peer))
      void loadDevices(peer.peer).catch(() => undefined);
    askDirectLink();
  }

  function select(address: string | null): void {
    const s = state();
    const changed = s.selected !== address || s.me;
    if (changed) leaveConversation();
    patch({ selected: address, me: false, detail: address !== null });
    if (changed) enterSelection();
  }

  function showMe(open: boolean): void {
    if (state().me === open) return;
    leaveConversation();
    patch({ me: open, detail: open || state().selected !== null });
    enterSelection();
  }

  function setViewAs(viewAs: string): void {
    const s = state();
    const clearSelection = viewAs !== "me" && s.selected !== null && !isDeviceConversation(s.selected);
    if (clearSelection || s.me) leaveConversation();
    patch({ viewAs, tab: "messages", me: false, ...(clearSelection ? { selected: null, detail: false } : {}) });
  }

  function openFriend(peerId: string): void {
    if (!isAccountId(peerId)) return;
    if (ownerId() === null) {
      friendToOpen = peerId;
      return;
    }
    select(`person:${peerId}`);
  }

  // ---- drafts, replies ----------------------------------------------------------------------------

  const draft = () => {
    const conversation = state().selected;
    return conversation ? (state().drafts[conversation] ?? "") : "";
  };
  function writeDraft(text: string): void {
    const conversation = state().selected;
    if (!conversation) return;
    batch(() => {
      setState((s) => ({ ...s, drafts: { ...s.drafts, [conversation]: text } }));
      setDraftVersions((v) => ({ ...v, [conversation]: (v[conversation] ?? 0) + 1 }));
    });
  }
  const replyRequest = () => {
    const conversation = state().selected;
    return conversation ? (state().replyRequests[conversation] ?? null) : null;
  };
  function quoteReply(requestId: string): void {
    const conversation = state().selected;
    if (conversation) setState((s) => ({ ...s, replyRequests: { ...s.replyRequests, [conversation]: requestId } }));
  }
  function clearReply(): void {
    const conversation = state().selected;
    if (!conversation) return;
    setState((s) => {
      const { [conversation]: _gone, ...rest } = s.replyRequests;
      return { ...s, replyRequests: rest };
    });
  }

  // ---- execution controls -----------------------------------------------------------------------

  const executionTarget = () => deviceTarget(selectedConversation());
  const executionSelection = () => {
    const t = executionTarget();
    return (t && state().execution[t]) || EMPTY_SELECTION;
  };

  async function fetchCatalog(force: boolean): Promise<void> {
    const t = executionTarget();
    if (!t || !canRunTasks()) return;
    const fetchId = ++catalogFetch;
    const revision = ownerRevision();
    try {
      const answer = await client.reception("execution-catalog", { to: t, ...(force ? { refresh: true } : {}) });
      if (fetchId !== catalogFetch || revision !== ownerRevision() || executionTarget() !== t) return;
      const a = isRecord(answer) ? answer : {};
      checkExecutionCatalog(a.catalog);
      setCatalog({ target: t, catalog: a.catalog as ExecutionCatalog, revision: String(a.revision ?? "") });
    } catch (failure) {
      if (fetchId === catalogFetch && revision === ownerRevision()) setError(deps.errorKey(failure));
    }
  }

  function setExecution(change: Partial<Pick<ExecutionSelection, "workspaceId" | "modelRef" | "thinkingLevel">>) {
    const t = executionTarget();
    const answer = catalog();
    if (!t) return;
    const next: ExecutionSelection = { ...executionSelection(), ...change };
    if (change.modelRef !== undefined && next.thinkingLevel !== null) {
      const model = answer?.catalog.models.find((m) => m.id === next.modelRef);
      if (next.modelRef !== null && model && !model.reasoningLevels.includes(next.thinkingLevel)) {
        next.thinkingLevel = null;
        setNotice("friends.reasoningReset");
      }
    }
    const empty = next.workspaceId === null && next.modelRef === null && next.thinkingLevel === null;
    next.catalogRevision = empty ? null : (answer?.revision ?? null);
    try {
      checkExecutionSelection(next);
    } catch (failure) {
      setError(deps.errorKey(failure));
      return;
    }
    setState((s) => ({ ...s, execution: { ...s.execution, [t]: next } }));
  }

  const targetSessions = (): TargetSession[] => {
    const address = parseAddress(selectedConversation());
    if (address?.kind !== "device") return [];
    const seen = new Set<string>();
    const out: TargetSession[] = [];
    for (const m of [...messages()].sort((a, b) => b.seq - a.seq)) {
      const source = m.routing?.source;
      if (m.direction !== "in" || m.agent?.type !== "receipt" || !source) continue;
      if (source.conversationKind !== "agent" || source.accountId !== address.peer) continue;
      if (source.deviceId !== address.deviceId || !source.sessionId || seen.has(source.sessionId)) continue;
      seen.add(source.sessionId);
      const at = new Date(typeof m.createdAt === "string" ? Date.parse(m.createdAt) : Number(m.createdAt));
      const time = `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
      out.push({
        sessionId: source.sessionId,
        workspaceId: source.workspaceId ?? null,
        label: `${source.workspaceName || "Agent"} · ${time}`,
      });
      if (out.length >= MAX_TARGET_SESSIONS) break;
    }
    return out;
  };
  const targetSession = () => {
    const t = executionTarget();
    return (t && state().targetSessions[t]) || "";
  };
  function setTargetSession(sessionId: string): void {
    const t = executionTarget();
    if (t) setState((s) => ({ ...s, targetSessions: { ...s.targetSessions, [t]: sessionId } }));
  }

  function captureRoute(): CapturedRoute {
    const chosen = targetSession();
    if (chosen) {
      const session = targetSessions().find((s) => s.sessionId === chosen);
      if (!session) throw new FriendServiceError("friend_target_session_missing", 409);
      return {
        route: {
          conversationKind: "agent",
          mode: "continue",
          workspaceId: session.workspaceId,
          sessionId: session.sessionId,
          onMissing: "error",
        },
        selection: { ...EMPTY_SELECTION },
      };
    }
    const selection = { ...executionSelection() };
    checkExecutionSelection(selection);
    return { route: defaultRoute(selection.workspaceId), selection };
  }

  // ---- sending ----------------------------------------------------------------------------------

  async function send(): Promise<void> {
    const conversation = selectedConversation();
    if (!conversation) return;
    const chosen = files?.chosen() ?? [];
    const currentDraft = draft();
    const text = currentDraft.trim() === "" ? chosen.map((f) => f.name).join(", ") : currentDraft;
    if (text.trim() === "" || !canSend()) return;
    if (chosen.length > 0 && (!attachmentsAllowed() || !(files?.ready() ?? false))) return;
    if (utf8Bytes(text) > MAX_TEXT_BYTES) {
      setError("friends.messageTooLong");
      return;
    }
    const to = recipientOf(conversation)!;
    const owned = isOwnedConversation(facts());
    const reply = replyRequest() ?? (owned ? (replyableDeviceText(messages(), clock.now())?.requestId ?? null) : null);
    let captured: CapturedRoute | null = null;
    if (isDeviceConversation(conversation) && canRunTasks() && !reply) {
      try {
        captured = captureRoute();
      } catch (failure) {
        setError(deps.errorKey(failure));
        return;
      }
    }
    const version = draftVersions()[conversation] ?? 0;
    const fileKeys = chosen.map((f) => f.key);
    const dedupe = JSON.stringify([conversation, version, fileKeys, reply, captured]);
    if (saving.has(dedupe)) return;
    const id = randomId();
    const sendFiles = {
      paths: chosen.filter((f) => f.path).map((f) => f.path!),
      uploads: chosen.filter((f) => f.uploadId).map((f) => f.uploadId!),
    };
    const payload = reply
      ? buildPayload({ kind: "reply", request: reply, text, id })
      : captured
        ? buildPayload({ kind: "task", to, text, id, ...captured, files: chosen.length ? sendFiles : null })
        : chosen.length > 0
          ? buildPayload({ kind: "files", to, text, id, files: sendFiles })
          : buildPayload({ kind: "send", to, text, id });
    const revision = ownerRevision();
    saving.add(dedupe);
    let staged;
    try {
      staged = deps.sends.friendSendQueue.stage({
        id,
        conversation,
        text,
        createdAt: clock.now(),
        files: chosen.map((f) => ({ name: f.name, size: f.size })),
        payload,
      });
    } catch (failure) {
      saving.delete(dedupe);
      setError(deps.errorKey(failure));
      return;
    }
    batch(() => {
      setError("");
      setScrollToBottom(true);
    });
    try {
      await staged.saved;
      if (revision === ownerRevision()) {
        const s = state();
        if ((draftVersions()[conversation] ?? 0) === version && (s.drafts[conversation] ?? "") === currentDraft)
          setState((st) => ({ ...st, drafts: { ...st.drafts, [conversation]: "" } }));
        if (reply && s.replyRequests[conversation] === reply)
          setState((st) => {
            const { [conversation]: _gone, ...rest } = st.replyRequests;
            return { ...st, replyRequests: rest };
          });
        for (const key of fileKeys) files?.remove(key);
      }
    } catch {
      if (revision === ownerRevision()) setError("friends.storageError");
    } finally {
      saving.delete(dedupe);
    }
    await staged.finished;
    if (revision !== ownerRevision()) return;
    if (selectedConversation() === conversation) void loadHistory("latest");
    void refreshList();
  }

  async function retrySubmission(id: string): Promise<void> {
    const staged = deps.sends.friendSendQueue.retryStage(id);
    try {
      await staged.saved;
    } catch {
      setError("friends.storageError");
    }
    await staged.finished;
    void loadHistory("latest");
    void refreshList();
  }

  // ---- actions ----------------------------------------------------------------------------------

  async function action(run: () => Promise<void>): Promise<void> {
    if (actionRunning()) return;
    setActionRunning(true);
    const revision = ownerRevision();
    try {
      await run();
    } catch (failure) {
      if (revision === ownerRevision()) setError(deps.errorKey(failure));
    } finally {
      setActionRunning(false);
    }
  }

  const markAllRead = () =>
    notificationCursor()
      ? action(async () => {
          await client.command("messages.read-all", { throughSeq: through(), through: notificationCursor() });
          await refresh(false);
        })
      : Promise.resolve();

  async function requery(requestId: string): Promise<void> {
    try {
      await client.command("status", { request: requestId });
    } catch (failure) {
      setError(deps.errorKey(failure));
    }
    await refreshList();
  }

  const inviteFriend = (input: string) =>
    action(async () => {
      const text = input.trim();
      if (!text) return;
      const revision = ownerRevision();
      if (isMainlandMobile(text)) {
        const proof = (await deps.humanCheck?.("friend.phone", text)) ?? null;
        if (!proof || revision !== ownerRevision()) return;
        await client.command("invite.phone", { phone: text, humanProof: proof });
        setNotice("friends.phoneRequestSubmitted");
      } else {
        await client.command("add", { invite: inviteToken(text) ?? text });
        setNotice("friends.requestSent");
      }
      void refresh(true);
    });

  const copyInvite = () =>
    action(async () => {
      const answer = await client.command("invite.create");
      const token = isRecord(answer) ? str(answer.token) : null;
      if (!token) throw new Error("invalid_response");
      const copied = (await deps.copyText?.(`vaskapp://invite/${token}`)) ?? false;
      if (copied) setNotice("friends.copied");
      else setError("friends.error");
    });

  const respond = (requestId: string, accept: boolean) =>
    action(async () => {
      await client.command(accept ? "requests.accept" : "requests.decline", { id: requestId });
      await refresh(true);
      const peer = parseAddress(selectedConversation());
      if (accept && peer && isAccountId(peer.peer)) await loadDevices(peer.peer, true).catch(() => undefined);
    });

  const renameDevice = (deviceId: string, name: string) =>
    action(async () => {
      const current = ownDevices().find((d) => d.deviceId === deviceId);
      await client.chat("device/name", { deviceId, name, expectedName: current?.name ?? "" });
      await reloadOwnDevices();
      setNotice("friends.deviceRenamed");
    });

  async function beginShare(body: Record<string, unknown>): Promise<ShareBegin> {
    const answer = await client.chat("share/begin", body);
    const a = isRecord(answer) ? answer : {};
    return { id: String(a.id ?? ""), url: String(a.url ?? ""), expiresAt: Number(a.expiresAt) };
  }

  async function shareStatus(id: string): Promise<string> {
    const answer = await client.chat(`share/status/${id}`);
    return isRecord(answer) && typeof answer.state === "string" ? answer.state : "";
  }

  const revokeShare = (id: string, revision: number) =>
    action(async () => {
      try {
        await client.chat("share/revoke", { id, revision });
        setNotice("friends.revoked");
        await reloadOwnDevices();
        await refresh(false);
      } catch (failure) {
        await reloadOwnDevices().catch(() => undefined);
        throw failure;
      }
    });

  function askDirectLink(): void {
    const conversation = selectedConversation();
    const t = deviceTarget(conversation);
    const seen = attention();
    if (!ready() || !t || !seen.visible || !seen.focused || connectionMode(t) === "local") return;
    client.reception("connection/open", { to: t }).catch(() => undefined);
  }

  // ---- opening, closing, owner change -----------------------------------------------------------

  // While open: every friend change refreshes the list, focus refreshes it and asks for a direct
  // link, and leaving the page keeps the reading position.
  let stopWatching: (() => void) | null = null;
  function watch(): void {
    stopWatching?.();
    const stopFeed = deps.changes?.subscribe({
      onChange: () => void refreshList(),
      onError: () => setConnections(null),
    });
    const onFocus = () => {
      // With an error shown, the next moved revision brings a full refresh again.
      if (error()) {
        lastFullRevision = null;
        highestRevision = null;
      }
      void refreshList();
      askDirectLink();
    };
    const onPageHide = () => savePosition();
    deps.events?.addEventListener("focus", onFocus);
    deps.events?.addEventListener("pagehide", onPageHide);
    stopWatching = () => {
      stopFeed?.();
      deps.events?.removeEventListener("focus", onFocus);
      deps.events?.removeEventListener("pagehide", onPageHide);
      stopWatching = null;
    };
  }

  async function open(): Promise<void> {
    watch();
    if (ownerId() === null) return;
    const s = scope();
    if (friendToOpen) {
      const peer = friendToOpen;
      friendToOpen = null;
      select(`person:${peer}`);
    } else if (!state().selected && s) {
      const remembered = reading.read(s).selected;
      if (remembered) select(remembered);
    }
    const revision = ownerRevision();
    if (deps.fetchProfile)
      void deps
        .fetchProfile()
        .then((p) => {
          if (p && revision === ownerRevision() && p.id === ownerId()) setProfile(p);
        })
        .catch(() => undefined);
    await refresh(true);
  }

  function close(): void {
    stopWatching?.();
    savePosition();
    files?.close();
  }

  function resetForOwner(): void {
    loadGeneration += 1;
    catalogFetch += 1;
    loadRunning = false;
    loadFollowUp = null;
    firstLoadDone = false;
    fullRunning = null;
    listRunning = null;
    listRerun = false;
    lastFullRevision = null;
    highestRevision = null;
    prepareSucceeded = false;
    deviceLoads.clear();
    readThrough.clear();
    saving.clear();
    friendToOpen = null;
    batch(() => {
      setState(INITIAL_STATE());
      setSearch("");
      setPrepare(null);
      setReady(false);
      setFriends([]);
      setFriendsCursor(null);
      setRequests([]);
      setRows([]);
      setConversationsCursor(null);
      setThrough(0);
      setUnreadCount(0);
      setConnections(null);
      setMessages([]);
      setOlderCursor(null);
      setNewerCursor(null);
      setAwayFromLatest(false);
      setOwnDevices([]);
      setDeviceLists({});
      setNames({});
      setProfile(null);
      setNotificationCursor(null);
      setLoading(false);
      setMessagesLoading(false);
      setActionRunning(false);
      setError("");
      setNotice("");
      setPositionSignal(BOTTOM);
      setCatalog(null);
      setDraftVersions({});
      setLoadingDevices({});
    });
  }

  // The catalog follows the target: fetched when a device that runs tasks is selected, and again
  // when its device list arrives later and shows that it does.
  createEffect(
    on(
      () => (canRunTasks() ? executionTarget() : null),
      (target) => {
        if (target) void fetchCatalog(false);
      },
    ),
  );
  createEffect(
    on(ready, (isReady) => {
      if (isReady) askDirectLink();
    }),
  );

  const stopOwnerWatch = deps.owner.onChange(() => {
    if (deps.owner.revision() === ownerAtStart) return;
    ownerAtStart = deps.owner.revision();
    resetForOwner();
  });

  // ---- the list shown ---------------------------------------------------------------------------

  const pendingSends = () => {
    const conversation = selectedConversation();
    return deps.sends.localFriendSends().filter((r) => r.conversation === conversation);
  };

  const conversations = (): ConversationRow[] => {
    const list = [...rows()];
    const newestShown = new Map(list.map((r) => [r.conversation, r]));
    const queued = new Map<string, SendRow>();
    for (const send of deps.sends.localFriendSends()) {
      const previous = queued.get(send.conversation);
      if (!previous || send.createdAt >= previous.createdAt) queued.set(send.conversation, send);
    }
    for (const [conversation, send] of queued) {
      const shown = newestShown.get(conversation);
      const shownAt = shown ? Date.parse(String(shown.createdAt)) : Number.NEGATIVE_INFINITY;
      if (shown && shownAt > send.createdAt) continue;
      const synthetic: ConversationRow = {
        seq: shown?.seq ?? 0,
        conversation,
        direction: "out",
        kind: isDeviceConversation(conversation) ? "device.request" : "person.text",
        text: send.text,
        createdAt: send.createdAt,
        state: "pending",
        unread: shown?.unread ?? 0,
        synthetic: true,
        localPhase: send.phase,
      };
      const at = list.findIndex((r) => r.conversation === conversation);
      if (at >= 0) list.splice(at, 1);
      list.push(synthetic);
    }
    const time = (r: ConversationRow) =>
      typeof r.createdAt === "number" ? r.createdAt : Date.parse(String(r.createdAt ?? "")) || 0;
    list.sort((a, b) => time(b) - time(a));
    const needle = search().trim().toLowerCase();
    const byDevice = state().viewAs !== "me";
    return list.filter((r) => {
      if (byDevice && !isDeviceConversation(r.conversation)) return false;
      if (!needle) return true;
      return titleWords(r.conversation).some((w) => w.toLowerCase().includes(needle));
    });
  };

  function titleWords(conversation: string): string[] {
    const address = parseAddress(conversation);
    if (!address) return [];
    const friend = friends().find((f) => f.userId === address.peer);
    const words = [friend?.remark, friend?.nickname, friend?.vaskId, names()[address.peer]];
    if (address.kind === "device") {
      const device =
        ownDevices().find((d) => d.deviceId === address.deviceId) ??
        deviceLists()[address.owner!]?.find((d) => d.deviceId === address.deviceId);
      words.push(device?.name);
    }
    return words.filter((w): w is string => typeof w === "string" && w !== "");
  }

  return {
    state,
    setTab: (tab) => patch({ tab }),
    setDetail: (detail) => patch({ detail }),
    showMe,
    search,
    setSearch,
    ready,
    prepare,
    me: () => prepare()?.accountId || null,
    friends,
    requests,
    conversationRows: rows,
    conversations,
    messages,
    pendingSends,
    ownDevices,
    deviceLists,
    deviceListLoading: (account) => !!loadingDevices()[account],
    names,
    profile,
    friendsCursor,
    conversationsCursor,
    olderCursor,
    newerCursor,
    unreadCount,
    notificationCursor,
    loading,
    messagesLoading,
    actionRunning,
    error,
    notice,
    setNotice,
    awayFromLatest,
    connectionMode,
    peerKnown: () => peerKnown(facts()),
    isDevice: () => isDeviceConversation(selectedConversation()),
    isOwned: () => isOwnedConversation(facts()),
    canRunTasks,
    canSend,
    attachmentsAllowed,
    attachmentReason,
    maxFileBytes,
    files,
    draft,
    writeDraft,
    replyRequest,
    quoteReply,
    clearReply,
    catalog,
    executionSelection,
    setExecution,
    refreshCatalog: () => fetchCatalog(true),
    targetSessions,
    targetSession,
    setTargetSession,
    position,
    setPosition,
    savePosition,
    scrollToBottom,
    open,
    close,
    openFriend,
    select,
    setViewAs,
    loadDevices,
    loadHistory,
    refresh,
    refreshList,
    moreFriends,
    moreConversations,
    send,
    retrySubmission,
    markAllRead,
    requery,
    inviteFriend,
    copyInvite,
    respond,
    renameDevice,
    beginShare,
    shareStatus,
    revokeShare,
    reloadOwnDevices,
    askDirectLink,
    dispose: () => {
      stopWatching?.();
      stopOwnerWatch();
      files?.dispose();
    },
  };
}

export const [FriendsWorkspaceProvider, useFriendsWorkspace] =
  createStoreContext<FriendsWorkspaceStore>("useFriendsWorkspace");
