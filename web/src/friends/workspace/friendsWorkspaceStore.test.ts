// @vitest-environment node
import { IDBFactory } from "fake-indexeddb";
import { createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import type { TextStorage } from "../../native/storage";
import { type FriendOwnerSource, createFriendClient } from "../../services/friends/client";
import { createFakeClock } from "../../test-support/fakeClock";
import { useStandin } from "../../test-support/standin";
import { systemClock } from "../../shared/clock";
import { createFriendChangeFeed } from "../../shell/sidebar/friendChangeFeed";
import { friendErrorKey } from "../friendErrorText";
import { createPendingStore } from "../pendingStore";
import { createFriendSendState } from "../sendQueue";
import { createFriendsWorkspaceStore } from "./friendsWorkspaceStore";
import { createReadingStore, readingScope } from "./readingStore";
import type { ReadingPosition } from "./types";

const ACCOUNT_URL = "https://accounts.example";
const FRIEND = "20001";
const QUIET_FRIEND = "20002";
const STUDIO = "lzx-studio";
const HOUR = 3_600_000;

let nextAccount = 1_000_100;

function ownerSource(initial: string) {
  let owner: string | null = initial;
  let revision = 1;
  const listeners = new Set<() => void>();
  const source: FriendOwnerSource = {
    owner: () => owner,
    revision: () => revision,
    onChange: (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
  return {
    source,
    switchTo(next: string | null) {
      owner = next;
      revision += 1;
      for (const listener of [...listeners]) listener();
    },
  };
}

function memoryStorage(): TextStorage {
  const map = new Map<string, string>();
  return { readText: (key) => map.get(key), writeText: (key, value) => void map.set(key, value) };
}

/** Waits for a condition the stand-in's answers bring about (real sockets, so real turns). */
async function until(condition: () => boolean, what: string): Promise<void> {
  const started = performance.now();
  while (!condition()) {
    if (performance.now() - started > 10_000) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

describe("friends workspace controller", () => {
  const daemon = useStandin("daemon");
  const world = () => daemon.role.friends.world;

  async function signIn(account: string): Promise<void> {
    const login = (await (await fetch(`${daemon.url}/auth/login`, { method: "POST", body: "{}" })).json()) as {
      url: string;
    };
    await fetch(`${login.url}&user=${account}`);
  }

  /** A fresh account signed in on the stand-in desktop, with a workspace over it. */
  async function harness(
    options: {
      storage?: TextStorage;
      onCommand?: (operation: string, params: any) => void;
      watch?: boolean;
      humanCheck?: (purpose: string, target: string) => Promise<string | null>;
    } = {},
  ) {
    const account = String(nextAccount++);
    await signIn(account);
    const clock = createFakeClock(Date.now());
    const owner = ownerSource(account);
    const commands: Array<{ operation: string; params: any }> = [];
    const client = createFriendClient({
      owner: owner.source,
      baseUrl: () => daemon.url,
      fetch: (url, init) => {
        if (url.endsWith("/frends/command")) {
          const { operation, params } = JSON.parse(init.body as string);
          commands.push({ operation, params });
          options.onCommand?.(operation, params);
        }
        return fetch(url, init);
      },
    });
    const sends = createFriendSendState({
      clock,
      store: createPendingStore(new IDBFactory()),
      owner: owner.source,
      accountServiceUrl: () => ACCOUNT_URL,
      fetchPendingKey: () => client.reception("pending-key"),
      receptionSend: (body) => client.reception("send", body),
      command: (operation, params) => client.command(operation, params),
      errorTextKey: friendErrorKey,
    });
    const storage = options.storage ?? memoryStorage();
    const events = new EventTarget();
    const changes = options.watch
      ? createFriendChangeFeed({
          chat: (path, body, signal) => client.chat(path, body, signal),
          identity: owner.source,
          clock: systemClock,
        })
      : undefined;
    let ids = 0;
    const store = createRoot(() =>
      createFriendsWorkspaceStore({
        client,
        owner: owner.source,
        clock,
        storage,
        accountServiceUrl: () => ACCOUNT_URL,
        sends,
        errorKey: friendErrorKey,
        changes,
        events,
        humanCheck: options.humanCheck,
        randomId: () => `0b6f3c1e-8d2a-4f57-9e11-${String(++ids).padStart(12, "0")}`,
      }),
    );
    const scope = readingScope(ACCOUNT_URL, account);
    return { account, clock, owner, commands, store, sends, storage, scope, events };
  }

  const opened = async (h: Awaited<ReturnType<typeof harness>>) => {
    await h.store.open();
    await until(() => !h.store.messagesLoading(), "the messages");
  };

  /** `count` texts from a quiet friend, the newest last; answers their request ids, oldest first. */
  function history(account: string, count: number): Array<{ requestId: string; seq: number }> {
    const thread = { kind: "person" as const, a: QUIET_FRIEND, b: account };
    const posted = Array.from({ length: count }, (_, i) => world().post(thread, QUIET_FRIEND, "person.text", `m${i}`));
    world().commit(account, QUIET_FRIEND);
    return posted.map(({ requestId, seq }) => ({ requestId, seq }));
  }

  it("opens on the remembered conversation with friends, requests, names and conversations loaded", async () => {
    const storage = memoryStorage();
    const first = await harness({ storage });
    // What a previous visit left: the friend's conversation was the last one open.
    createReadingStore(storage).save(
      first.scope,
      `person:${FRIEND}`,
      { atBottom: true, key: "", seq: 0, offset: 0 },
      1,
    );
    await opened(first);
    const { store } = first;
    expect(store.state().selected).toBe(`person:${FRIEND}`);
    expect(store.ready()).toBe(true);
    expect(store.friends().map((f) => f.userId)).toEqual(expect.arrayContaining([FRIEND, QUIET_FRIEND]));
    expect(store.requests().map((r) => r.requesterId)).toEqual(["20003"]);
    expect(store.names()["20003"]).toBeTruthy();
    expect(store.notificationCursor()).toBeTruthy();
    expect(store.conversations().map((r) => r.conversation)).toContain(`person:${FRIEND}`);
    expect(store.messages()).toHaveLength(3);
    expect(store.ownDevices().filter((d) => d.local)).toHaveLength(1);
    // Read at the bottom of a visible, focused workspace: the conversation is marked read.
    // Once: the full refresh's reload reaches the same point, and marking it again would only wake
    // the change feed into another refresh.
    const read = first.commands.filter((c) => c.operation === "messages.read");
    expect(read).toEqual([
      { operation: "messages.read", params: { conversation: `person:${FRIEND}`, throughSeq: expect.any(Number) } },
    ]);
    await until(
      () => store.conversationRows().find((r) => r.conversation === `person:${FRIEND}`)?.unread === 0,
      "unread zeroed",
    );
    // The friend's shared studio was loaded in the background, and offers agent sessions.
    await until(() => !!store.deviceLists()[FRIEND], "the friend's devices");
    store.select(`device:${FRIEND}:${FRIEND}:${STUDIO}`);
    expect(store.canSend()).toBe(true);
    expect(store.canRunTasks()).toBe(true);
    // No conversation with the studio yet, so no mode was reported: the text mailbox, until its page says.
    expect(store.connectionMode(`${FRIEND}/${STUDIO}`)).toBe("fallback");
    await until(() => store.connectionMode(`${FRIEND}/${STUDIO}`) === "direct", "the studio's direct link");
  });

  it("runs exactly one more full refresh when the metadata revision moves during one, and none otherwise", async () => {
    let moveOnce = true;
    const h: Awaited<ReturnType<typeof harness>> = await harness({
      onCommand: (operation) => {
        // Between noting the revision (a one-row list) and listing the friends, a friendship is added.
        if (operation === "list" && moveOnce) {
          moveOnce = false;
          world().befriend(h.account, "20003");
          world().commit(h.account);
        }
      },
    });
    const fullRuns = () =>
      h.commands.filter((c) => c.operation === "conversations.list" && c.params.limit === 1).length;
    await h.store.refresh(true);
    expect(fullRuns()).toBe(2);
    await h.store.refresh(false);
    expect(fullRuns()).toBe(3);
  });

  describe("loading around a saved reading position", () => {
    it.each<[string, (posted: Array<{ requestId: string; seq: number }>) => ReadingPosition, "anchor" | "bottom"]>([
      [
        "500 messages back restores that message at its offset",
        (posted) => ({ atBottom: false, key: `request:${posted[30].requestId}`, seq: posted[30].seq, offset: -37 }),
        "anchor",
      ],
      [
        "a message no longer there shows the newest at the bottom",
        (posted) => ({ atBottom: false, key: "request:gone", seq: posted[30].seq, offset: -37 }),
        "bottom",
      ],
      [
        "a seq the service refuses shows the newest at the bottom",
        (posted) => ({ atBottom: false, key: `request:${posted[0].requestId}`, seq: posted[0].seq - 1, offset: 5 }),
        "bottom",
      ],
    ])("%s", async (_name, saved, outcome) => {
      const storage = memoryStorage();
      const h = await harness({ storage });
      await signIn(h.account);
      const posted = history(h.account, 530);
      const conversation = `person:${QUIET_FRIEND}`;
      const position = saved(posted);
      createReadingStore(storage).save(h.scope, conversation, position, 1);
      await opened(h);
      const { store } = h;
      const lists = h.commands.filter((c) => c.operation === "messages.list" && c.params.conversation === conversation);
      expect(lists[0].params).toEqual({ conversation, limit: 30, around: position.seq });
      const newest = posted[posted.length - 1];
      if (outcome === "anchor") {
        expect(store.messages().some((m) => m.requestId === posted[30].requestId)).toBe(true);
        expect(store.position()).toEqual(position);
        expect(store.scrollToBottom()).toBe(false);
        expect(store.awayFromLatest()).toBe(true);
        expect(h.commands.some((c) => c.operation === "messages.read")).toBe(false);
      } else {
        expect(lists.at(-1)!.params).toEqual({ conversation, limit: 30 });
        expect(store.messages().at(-1)!.requestId).toBe(newest.requestId);
        expect(store.position().atBottom).toBe(true);
        expect(store.scrollToBottom()).toBe(true);
        expect(createReadingStore(storage).position(h.scope, conversation)?.atBottom).toBe(true);
      }
    });
  });

  it("falls back to the conversation list alone when a full refresh fails, showing offline", async () => {
    const h = await harness();
    daemon.setFaults([{ method: "POST", path: "/frends/chat/prepare", status: 503 }]);
    await h.store.refresh(true);
    expect(h.store.ready()).toBe(false);
    expect(h.store.error()).toBe("friends.offline");
    expect(h.store.conversationRows().map((r) => r.conversation)).toContain(`person:${FRIEND}`);
    expect(h.store.friends()).toEqual([]);
    daemon.setFaults([]);
    await h.store.refresh(true);
    expect([h.store.ready(), h.store.error()]).toEqual([true, ""]);
  });

  it("keeps what a reader in older pages sees when newer messages arrive, and offers the latest", async () => {
    const h = await harness();
    const posted = history(h.account, 100);
    h.store.select(`person:${QUIET_FRIEND}`);
    await until(() => h.store.messages().length === 30 && !h.store.messagesLoading(), "the newest page");
    await h.store.loadHistory("older");
    await h.store.loadHistory("older");
    expect(h.store.messages()).toHaveLength(90);
    const shown = h.store.messages();
    h.store.setPosition({ atBottom: false, key: `request:${posted[15].requestId}`, seq: posted[15].seq, offset: 0 });
    history(h.account, 40);
    await h.store.loadHistory("refresh");
    expect(h.store.messages()).toEqual(shown);
    expect(h.store.newerCursor()).toBe(shown.at(-1)!.seq);
    expect(h.store.awayFromLatest()).toBe(true);
    await h.store.loadHistory("latest");
    expect(h.store.messages().at(-1)!.text).toBe("m39");
    expect(h.store.newerCursor()).toBeNull();
  });

  it("keeps the place a reader scrolled to while a refresh was on its way", async () => {
    let scrollDuringList: (() => void) | null = null;
    const h = await harness({
      onCommand: (operation) => {
        if (operation === "messages.list") scrollDuringList?.();
      },
    });
    const posted = history(h.account, 60);
    h.store.select(`person:${QUIET_FRIEND}`);
    await until(() => h.store.messages().length === 30 && !h.store.messagesLoading(), "the newest page");
    expect(h.store.position().atBottom).toBe(true);
    const up: ReadingPosition = {
      atBottom: false,
      key: `request:${posted[45].requestId}`,
      seq: posted[45].seq,
      offset: 10,
    };
    scrollDuringList = () => {
      scrollDuringList = null;
      h.store.setPosition(up);
    };
    history(h.account, 1);
    await h.store.loadHistory("refresh");
    expect(h.store.messages().at(-1)!.text).toBe("m0");
    expect(h.store.position()).toEqual(up);
    expect(h.store.scrollToBottom()).toBe(false);
  });

  it("sends one intent for two quick presses, and clears the draft only when it was not edited meanwhile", async () => {
    const h = await harness();
    await opened(h);
    const { store } = h;
    store.select(`person:${FRIEND}`);
    store.writeDraft("hello there");
    const first = store.send();
    const second = store.send();
    await Promise.all([first, second]);
    const mine = () =>
      world().data.messages.filter(
        (m) => m.from === h.account && m.thread.includes(FRIEND) && m.text.startsWith("hello"),
      );
    expect(mine().map((m) => m.text)).toEqual(["hello there"]);
    expect(store.draft()).toBe("");

    store.writeDraft("hello again");
    const sending = store.send();
    store.writeDraft("hello again, edited");
    await sending;
    expect(mine().map((m) => m.text)).toEqual(["hello there", "hello again"]);
    expect(store.draft()).toBe("hello again, edited");

    // 7,501 two-byte characters: 15,002 bytes, over the limit though far under it in characters.
    store.writeDraft("é".repeat(7_501));
    await store.send();
    expect(store.error()).toBe("friends.messageTooLong");
    expect(h.sends.localFriendSends().filter((r) => r.text.startsWith("é"))).toEqual([]);
  });

  it("shows a failed send in its conversation's place until a retry gets it out", async () => {
    const h = await harness();
    await opened(h);
    const { store } = h;
    store.select(`person:${QUIET_FRIEND}`);
    store.writeDraft("first words");
    // The page's clock stood still while the stand-in wrote the seeded messages: catch up past them.
    h.clock.jumpWall(Date.now() - h.clock.now() + 1_000);
    // The friend has blocked the user for now: the service refuses the send.
    const block = { by: QUIET_FRIEND, peer: h.account, createdAt: Date.now() };
    world().data.blocks.push(block);
    await store.send();
    world().data.blocks = world().data.blocks.filter((b) => b !== block);
    const row = () => store.conversations().find((r) => r.conversation === `person:${QUIET_FRIEND}`);
    expect(row()).toMatchObject({ synthetic: true, localPhase: "failed", text: "first words", state: "pending" });
    expect(store.conversations()[0].conversation).toBe(`person:${QUIET_FRIEND}`);
    const [failed] = store.pendingSends();
    expect(failed).toMatchObject({ phase: "failed", error: "friends.shareUnavailable" });
    // Viewing as a device lists device conversations only, and leaves the person conversation.
    store.setViewAs(store.ownDevices()[0].deviceId);
    expect(store.conversations().some((r) => r.conversation.startsWith("person:"))).toBe(false);
    expect(store.state().selected).toBeNull();
    store.setViewAs("me");

    store.select(`person:${QUIET_FRIEND}`);
    await store.retrySubmission(failed.id);
    await until(() => store.pendingSends().length === 0 && row()?.synthetic === undefined, "the sent message listed");
    expect(row()).toMatchObject({ direction: "out", text: "first words" });
  });

  it("answers a friend writing to the user's device only within 24 hours, as a reply to that text", async () => {
    const h = await harness();
    await opened(h);
    const { store, account } = h;
    const device = store.ownDevices().find((d) => d.local)!;
    world()
      .device(account, device.deviceId)!
      .shares.push({
        peer: FRIEND,
        createdAt: Date.now(),
        validUntil: Date.now() + 48 * HOUR,
        id: "share-1",
        revision: 1,
      });
    // The friend writes to the user's device.
    const thread = { kind: "device" as const, client: FRIEND, owner: account, deviceId: device.deviceId };
    const text = world().post(thread, FRIEND, "device.text", "please run the tests");
    world().commit(account, FRIEND);
    await store.reloadOwnDevices();
    await store.refreshList();
    const conversation = `device:${FRIEND}:${account}:${device.deviceId}`;
    store.select(conversation);
    await until(() => store.messages().some((m) => m.requestId === text.requestId), "the device text");
    expect(store.isOwned()).toBe(true);
    expect(store.canSend()).toBe(true);
    expect(store.attachmentReason()).toBe("unshared");
    store.writeDraft("done, all green");
    await store.send();
    const reply = world().data.messages.find((m) => m.from === account && m.text === "done, all green");
    expect(reply?.replyTo).toBe(text.requestId);

    h.clock.jumpWall(25 * HOUR);
    expect(store.canSend()).toBe(false);
  });

  it("sends a task to the friend's device with the chosen model and lists the session its receipts came from", async () => {
    const h = await harness();
    await opened(h);
    const { store } = h;
    const conversation = `device:${FRIEND}:${FRIEND}:${STUDIO}`;
    store.select(conversation);
    await until(() => store.catalog() !== null, "the execution catalog");
    const model = store.catalog()!.catalog.models.find((m) => m.reasoningLevels.includes("high"))!;
    store.setExecution({ modelRef: model.id, thinkingLevel: "high" });
    expect(store.executionSelection()).toEqual({
      catalogRevision: store.catalog()!.revision,
      workspaceId: null,
      modelRef: model.id,
      thinkingLevel: "high",
    });
    const other = store.catalog()!.catalog.models.find((m) => m.reasoningLevels.length === 0)!;
    store.setExecution({ modelRef: other.id });
    expect(store.executionSelection().thinkingLevel).toBeNull();
    expect(store.notice()).toBe("friends.reasoningReset");
    store.setExecution({ modelRef: model.id, thinkingLevel: "high" });
    store.writeDraft("summarise the weekly report");
    await store.send();
    const task = world().data.messages.find((m) => m.text === "summarise the weekly report")!;
    expect(task.route).toEqual({
      target: { conversationKind: "agent", mode: "new", workspaceId: null, sessionId: null, onMissing: "error" },
      execution: store.executionSelection(),
    });
    await store.loadHistory("latest");
    await until(() => {
      void store.loadHistory("latest");
      return store.messages().filter((m) => m.kind === "agent.receipt").length === 4;
    }, "the four receipts");
    const sessions = store.targetSessions();
    expect(sessions).toHaveLength(1);
    expect(sessions[0].label).toMatch(/^工作室 · \d\d:\d\d$/);

    // Continuing that session sends its route and no model choice.
    store.setTargetSession(sessions[0].sessionId);
    store.writeDraft("and the next part");
    await store.send();
    const next = world().data.messages.find((m) => m.text === "and the next part")!;
    expect(next.route).toEqual({
      target: {
        conversationKind: "agent",
        mode: "continue",
        workspaceId: sessions[0].workspaceId,
        sessionId: sessions[0].sessionId,
        onMissing: "error",
      },
      execution: undefined,
    });
  });

  it("refreshes the list on every friend change and on focus while open, and stops when closed", async () => {
    const h = await harness({ watch: true });
    await opened(h);
    const lists = () => h.commands.filter((c) => c.operation === "conversations.list").length;
    world().messageFromPeer(QUIET_FRIEND, h.account, "are you there?");
    await until(
      () =>
        h.store.conversations().some((r) => r.conversation === `person:${QUIET_FRIEND}` && r.text === "are you there?"),
      "the new conversation",
    );
    const before = lists();
    h.events.dispatchEvent(new Event("focus"));
    await until(() => lists() > before, "a list refresh on focus");
    h.store.close();
    const closed = lists();
    h.events.dispatchEvent(new Event("focus"));
    world().messageFromPeer(QUIET_FRIEND, h.account, "hello?");
    await h.store.refreshList();
    expect(lists()).toBe(closed + 1);
  });

  it("accepts a friend request, and invites by phone after the slider check or by link without it", async () => {
    const checks: string[][] = [];
    const h = await harness({
      // The slider solved as the user would: the stand-in tells where its gap is.
      humanCheck: async (purpose, target) => {
        checks.push([purpose, target]);
        const params = { purpose, target };
        await fetch(`${daemon.url}/frends/command`, {
          method: "POST",
          headers: { "content-type": "application/json", "x-vask-friend-owner": h.account },
          body: JSON.stringify({ operation: "human.begin", params }),
        });
        const { id, x } = await (await fetch(`${daemon.url}/__standin/friends/human`)).json();
        const verified = await fetch(`${daemon.url}/frends/command`, {
          method: "POST",
          headers: { "content-type": "application/json", "x-vask-friend-owner": h.account },
          body: JSON.stringify({ operation: "human.verify", params: { ...params, id, x } }),
        });
        return ((await verified.json()) as { data: { proof: string } }).data.proof;
      },
    });
    await opened(h);
    const { store } = h;
    await store.respond(store.requests()[0].id, true);
    expect(store.friends().map((f) => f.userId)).toContain("20003");
    expect(store.requests()).toEqual([]);

    const stranger = world().ensureAccount(String(nextAccount++));
    await store.inviteFriend(` ${stranger.phone} `);
    expect(checks).toEqual([["friend.phone", stranger.phone]]);
    expect(store.notice()).toBe("friends.phoneRequestSubmitted");
    const asked = () =>
      world()
        .data.requests.filter((r) => r.requesterId === h.account && r.status === "pending")
        .map((r) => r.recipientId);
    expect(asked()).toEqual([stranger.id]);

    const inviter = world().ensureAccount(String(nextAccount++));
    const token = "Q".repeat(42) + "A";
    world().data.invites.push({
      id: crypto.randomUUID(),
      ownerId: inviter.id,
      token,
      createdAt: Date.now(),
      expiresAt: Date.now() + HOUR,
      revokedAt: null,
      claimedBy: "0",
    });
    await store.inviteFriend(`vaskapp://invite/${token}`);
    expect(checks).toHaveLength(1);
    expect(h.commands.filter((c) => c.operation === "add").map((c) => c.params)).toEqual([{ invite: token }]);
    expect(store.notice()).toBe("friends.requestSent");
    expect(asked()).toEqual([stranger.id, inviter.id]);
  });

  it("forgets everything of the previous owner when the account changes", async () => {
    const h = await harness();
    await opened(h);
    h.store.select(`person:${FRIEND}`);
    h.store.writeDraft("unsent");
    h.owner.switchTo("1000999");
    expect(h.store.friends()).toEqual([]);
    expect(h.store.state().selected).toBeNull();
    expect(h.store.state().drafts).toEqual({});
    expect(h.store.ready()).toBe(false);
  });
});
