// @vitest-environment node
import { randomBytes } from "node:crypto";
import fc from "fast-check";
import { IDBFactory } from "fake-indexeddb";
import { createRoot } from "solid-js";
import { describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { FriendServiceError, isFriendServiceError } from "../services/friends/serviceError";
import { type SendIntent, openSealedRecord, sealIntent, storageScope } from "./pendingSeal";
import { createPendingStore } from "./pendingStore";
import { type FriendSendDeps, createFriendSendState } from "./sendQueue";

const ACCOUNT_URL = "https://account.example";
const OWNER = "1000042";
const SCOPE = storageScope(ACCOUNT_URL, OWNER);
const KEY = { version: 1, id: "key-1", key: randomBytes(32).toString("base64url") };

interface Call {
  operation: string;
  body: Record<string, unknown>;
  revision: number;
  answer(value: unknown): void;
  fail(error: unknown): void;
}

let serial = 0;
function intent(conversation = "person:1000043", over: Partial<SendIntent> = {}): SendIntent {
  const id = `00000000-0000-4000-8000-${String(++serial).padStart(12, "0")}`;
  const text = `message ${serial}`;
  return {
    id,
    conversation,
    text,
    createdAt: 1_700_000_000_000,
    files: [],
    payload: { kind: "send", body: { to: conversation.split(":")[1], text, idempotencyKey: id } },
    ...over,
  };
}

function harness(options: { onSend?: (call: Call, calls: Call[]) => void } = {}) {
  const clock = createFakeClock(1_700_000_000_000);
  const factory = new IDBFactory();
  const store = createPendingStore(factory);
  let owner: string | null = OWNER;
  let revision = 1;
  const listeners = new Set<() => void>();
  const calls: Call[] = [];
  const open: Call[] = [];
  const call = (operation: string, body: Record<string, unknown>) =>
    new Promise<unknown>((resolve, reject) => {
      const entry: Call = {
        operation,
        body,
        revision,
        answer: (value) => {
          open.splice(open.indexOf(entry), 1);
          resolve(value);
        },
        fail: (error) => {
          open.splice(open.indexOf(entry), 1);
          reject(error);
        },
      };
      calls.push(entry);
      open.push(entry);
      options.onSend?.(entry, open);
    });
  const fetchPendingKey = vi.fn(async () => KEY as unknown);
  const deps: FriendSendDeps = {
    clock,
    store,
    owner: {
      owner: () => owner,
      revision: () => revision,
      onChange: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
    accountServiceUrl: () => ACCOUNT_URL,
    fetchPendingKey,
    receptionSend: (body) => call("reception", body),
    command: (operation, params) => call(operation, params),
    errorTextKey: (error) => (isFriendServiceError(error) ? error.code : "error"),
  };
  const state = createRoot(() => createFriendSendState(deps));
  return {
    ...state,
    clock,
    store,
    calls,
    open,
    fetchPendingKey,
    switchOwner(next: string | null) {
      owner = next;
      revision += 1;
      for (const listener of listeners) listener();
    },
    row: (id: string) => state.localFriendSends().find((row) => row.id === id),
  };
}

const accepted = (requestId = "5c0e1e52-8f7b-4e1a-9b0e-2f1d3c4b5a69") => ({ requestId, state: "accepted" });

describe("send queue", () => {
  it("sends at most four at once, one per conversation, each conversation in staging order, and nothing after an owner change", async () => {
    const conversations = ["person:11", "person:12", "person:13", "person:14", "person:15", "device:11:42:dev-1"];
    const action = fc.oneof(
      fc.record({ stage: fc.constantFrom(...conversations) }),
      fc.record({ answer: fc.nat(), ok: fc.boolean() }),
      fc.constant({ switchOwner: true }),
    );
    await fc.assert(
      fc.asyncProperty(fc.array(action, { minLength: 10, maxLength: 60, size: "large" }), async (actions) => {
        const order = new Map<string, string[]>();
        // Checked after each step: a failed expectation inside a send would only fail that send.
        const violations: string[] = [];
        const h = harness({
          onSend: (call, open) => {
            const current = open.filter((c) => c.revision === call.revision);
            if (current.length > 4) violations.push(`${current.length} sends at once`);
            const conversation = h.row(call.body.idempotencyKey as string)!.conversation;
            const same = current.filter((c) => h.row(c.body.idempotencyKey as string)?.conversation === conversation);
            if (same.length > 1) violations.push(`${same.length} sends to ${conversation}`);
            const key = `${call.revision}:${conversation}`;
            order.set(key, [...(order.get(key) ?? []), call.body.idempotencyKey as string]);
          },
        });
        const staged = new Map<string, string[]>();
        let revision = 1;
        for (const step of actions) {
          if ("stage" in step) {
            const next = intent(step.stage);
            h.friendSendQueue.stage(next);
            const key = `${revision}:${step.stage}`;
            staged.set(key, [...(staged.get(key) ?? []), next.id]);
          } else if ("answer" in step) {
            if (h.open.length === 0) continue;
            const call = h.open[step.answer % h.open.length];
            const before = h.localFriendSends();
            if (step.ok) call.answer(accepted());
            else call.fail(new FriendServiceError("friend_target_unavailable"));
            await h.clock.settle();
            if (call.revision !== revision) expect(h.localFriendSends()).toEqual(before);
            else expect(h.row(call.body.idempotencyKey as string)?.phase).toBe(step.ok ? "accepted" : "failed");
          } else {
            h.switchOwner(OWNER);
            revision += 1;
            expect(h.localFriendSends()).toEqual([]);
          }
          await h.clock.settle();
          expect(violations).toEqual([]);
          // Sent in staging order: what was sent of a conversation is a prefix of what was staged.
          for (const [key, sent] of order) expect(staged.get(key)!.slice(0, sent.length)).toEqual(sent);
          const waiting = h.localFriendSends().filter((row) => row.phase === "queued");
          const sending = new Set(
            h
              .localFriendSends()
              .filter((r) => r.phase === "sending")
              .map((r) => r.conversation),
          );
          // Nothing waits without a reason: each queued row's conversation is busy, or all four slots are.
          for (const row of waiting) expect(sending.has(row.conversation) || sending.size === 4).toBe(true);
        }
        h.dispose();
      }),
      { numRuns: 60 },
    );
  });

  it("starts four sends for five conversations and the fifth when one ends", async () => {
    const h = harness();
    const five = ["person:61", "person:62", "person:63", "person:64", "person:65"].map((c) => intent(c));
    for (const each of five) void h.friendSendQueue.enqueue(each);
    await vi.waitFor(() => expect(h.open).toHaveLength(4));
    await h.clock.settle();
    expect(h.row(five[4].id)?.phase).toBe("queued");
    h.open[2].answer(accepted());
    await vi.waitFor(() => expect(h.calls.map((c) => c.body.idempotencyKey)).toContain(five[4].id));
  });

  it("fails a 101st row at once with the outbox full and leaves the others untouched", async () => {
    const h = harness();
    for (let i = 0; i < 100; i++) h.friendSendQueue.stage(intent(`person:${100 + (i % 3)}`));
    await h.clock.settle();
    const before = h.localFriendSends();
    expect(() => h.friendSendQueue.stage(intent())).toThrow(expect.objectContaining({ code: "friend_outbox_full" }));
    expect(h.localFriendSends()).toEqual(before);
    expect(h.calls).toHaveLength(3);
  });

  it("fails a row on an answer without a request id, and on a rejection with the rejection's code", async () => {
    const h = harness();
    const first = intent("person:21");
    const second = intent("person:22");
    const done = [h.friendSendQueue.enqueue(first), h.friendSendQueue.enqueue(second)];
    await vi.waitFor(() => expect(h.open).toHaveLength(2));
    h.open[0].answer({ requestId: "", state: "accepted" });
    h.open[0].answer({ requestId: "r-2", state: "rejected", rejectionCode: "friend_target_unavailable" });
    await Promise.all(done);
    expect(h.row(first.id)).toMatchObject({ phase: "failed", error: "invalid_response" });
    expect(h.row(second.id)).toMatchObject({ phase: "failed", error: "friend_target_unavailable" });
  });
});

describe("durable pending sends", () => {
  it("seals a staged intent, keeps a failed one marked failed, and removes it once accepted or rejected", async () => {
    const h = harness();
    h.configurePendingStorage(true, "daemon-store-1");
    const failing = intent("person:31");
    const rejected = intent("person:32");
    const stagedA = h.friendSendQueue.stage(failing);
    const stagedB = h.friendSendQueue.stage(rejected);
    await Promise.all([stagedA.saved, stagedB.saved]);
    const stored = await h.store.list(SCOPE);
    expect(await Promise.all(stored.map((r) => openSealedRecord(r, KEY, SCOPE)))).toEqual([failing, rejected]);

    await vi.waitFor(() => expect(h.open).toHaveLength(2));
    h.open[0].fail(new FriendServiceError("friend_target_unavailable"));
    h.open[0].answer({ requestId: "r-9", state: "expired" });
    await Promise.all([stagedA.finished, stagedB.finished]);
    await vi.waitFor(async () => {
      const left = await h.store.list(SCOPE);
      expect(left.map((r) => r.id)).toEqual([failing.id]);
      expect(await openSealedRecord(left[0], KEY, SCOPE)).toEqual({ ...failing, failed: true });
    });
    expect(h.row(rejected.id)).toMatchObject({ phase: "failed", error: "friend_request_failed" });

    const retried = h.friendSendQueue.retryStage(failing.id);
    await retried.saved;
    expect(await openSealedRecord((await h.store.list(SCOPE))[0], KEY, SCOPE)).toEqual(failing);
    await vi.waitFor(() => expect(h.open).toHaveLength(1));
    expect(h.open[0].body.idempotencyKey).toBe(failing.id);
    h.open[0].answer({ ...accepted("r-10"), createdAt: 1_700_000_000_500 });
    await retried.finished;
    expect(h.row(failing.id)).toMatchObject({ phase: "accepted", requestId: "r-10", createdAt: 1_700_000_000_500 });
    await vi.waitFor(async () => expect(await h.store.list(SCOPE)).toEqual([]));
    expect(h.fetchPendingKey).toHaveBeenCalledTimes(1);
  });

  it("turns a row failed when it cannot be saved, and never sends it", async () => {
    const h = harness();
    h.fetchPendingKey.mockRejectedValue(new FriendServiceError("friend_pending_storage_unavailable", 503));
    h.configurePendingStorage(true, "daemon-store-1");
    const staged = h.friendSendQueue.stage(intent());
    await expect(staged.saved).rejects.toMatchObject({ code: "friend_pending_storage_unavailable" });
    await staged.finished;
    expect(h.localFriendSends()[0]).toMatchObject({ phase: "failed", error: "friend_pending_storage_unavailable" });
    expect(h.calls).toEqual([]);
  });

  it("restores what opens (oldest first), reviews what is stale, and keeps what it cannot open", async () => {
    const h = harness();
    const now = h.clock.now();
    const fresh = intent("person:41", { createdAt: now - 1000 });
    const older = intent("person:41", { createdAt: now - 2000 });
    const old = intent("person:42", { createdAt: now - 25 * 3600_000 });
    const future = intent("person:42", { createdAt: now + 31_000 });
    const failed = { ...intent("person:43", { createdAt: now }), failed: true as const };
    for (const each of [fresh, older, old, future, failed]) await h.store.put(await sealIntent(each, KEY, SCOPE));
    const otherScope = storageScope(ACCOUNT_URL, "1000099");
    const moved = { ...(await sealIntent(intent("person:44"), KEY, otherScope)), scope: SCOPE };
    await h.store.put(moved);

    await h.restoreFriendSends();
    expect(h.pendingStorageError()).toBe("pendingRestoreFailed");
    expect(h.row(old.id)).toMatchObject({ phase: "failed", error: "friends.pendingNeedsReview" });
    expect(h.row(future.id)).toMatchObject({ phase: "failed", error: "friends.pendingNeedsReview" });
    expect(h.row(failed.id)).toMatchObject({ phase: "failed", error: "friends.error" });
    expect(h.row(moved.id)).toBeUndefined();
    await vi.waitFor(() => expect(h.calls).toHaveLength(1));
    expect(h.calls[0].body.idempotencyKey).toBe(older.id);
    h.calls[0].answer(accepted("r-1"));
    await vi.waitFor(() => expect(h.calls).toHaveLength(2));
    expect(h.calls[1].body.idempotencyKey).toBe(fresh.id);
    h.calls[1].answer(accepted("r-2"));

    await vi.waitFor(async () => expect((await h.store.list(SCOPE)).length).toBe(4));
    expect((await h.store.list(SCOPE)).map((r) => r.id)).toContain(moved.id);
    await h.restoreFriendSends(); // already restored for this owner: nothing is sent twice
    await h.restoreFriendSends(true); // forced: the rows already shown are not duplicated
    await h.clock.settle();
    expect(h.calls).toHaveLength(2);
    expect(h.localFriendSends()).toHaveLength(5);
  });

  it("drops a restore whose owner changed before it finished", async () => {
    const h = harness();
    await h.store.put(await sealIntent(intent(), KEY, SCOPE));
    let release!: (value: unknown) => void;
    h.fetchPendingKey.mockReturnValue(new Promise((resolve) => (release = resolve)));
    const restoring = h.restoreFriendSends();
    await vi.waitFor(() => expect(h.fetchPendingKey).toHaveBeenCalled());
    h.switchOwner("1000043");
    release(KEY);
    await restoring;
    expect(h.localFriendSends()).toEqual([]);
    expect(h.pendingStorageError()).toBe("");
  });
});

describe("rate-limited sends", () => {
  const rateLimited = () => new FriendServiceError("friend_message_rate_limited", 429);

  it("come back 30 s later, at most three times in a row, with the same id", async () => {
    const h = harness();
    const message = intent();
    void h.friendSendQueue.enqueue(message);
    await vi.waitFor(() => expect(h.open).toHaveLength(1));
    for (let attempt = 1; attempt <= 4; attempt++) {
      h.open[0].fail(rateLimited());
      await vi.waitFor(() =>
        expect(h.row(message.id)).toMatchObject({ phase: "failed", error: "friend_message_rate_limited" }),
      );
      await h.clock.advance(29_999);
      expect(h.calls).toHaveLength(attempt);
      await h.clock.advance(1);
      if (attempt < 4) await vi.waitFor(() => expect(h.open).toHaveLength(1));
    }
    expect(h.calls.map((c) => c.body.idempotencyKey)).toEqual(Array(4).fill(message.id));
    await h.clock.advance(60_000);
    expect(h.calls).toHaveLength(4);

    // A retry by hand starts a fresh run of automatic retries.
    void h.friendSendQueue.retry(message.id);
    await vi.waitFor(() => expect(h.open).toHaveLength(1));
    h.open[0].fail(rateLimited());
    await h.clock.advance(30_000);
    await vi.waitFor(() => expect(h.calls).toHaveLength(6));
  });

  it("are not retried after the owner changed, a retry by hand, or their row went away", async () => {
    for (const interrupt of ["owner", "manual", "reconciled"] as const) {
      const h = harness();
      const message = intent();
      void h.friendSendQueue.enqueue(message);
      await vi.waitFor(() => expect(h.open).toHaveLength(1));
      h.open[0].fail(rateLimited());
      await vi.waitFor(() => expect(h.row(message.id)?.phase).toBe("failed"));
      if (interrupt === "owner") h.switchOwner(OWNER);
      if (interrupt === "reconciled")
        h.friendSendQueue.reconcile(message.conversation, [{ direction: "out", clientRequestKey: message.id }]);
      const expected = interrupt === "manual" ? 2 : 1;
      if (interrupt === "manual") {
        void h.friendSendQueue.retry(message.id);
        await vi.waitFor(() => expect(h.open).toHaveLength(1));
        h.open[0].answer(accepted());
      }
      await h.clock.advance(120_000);
      expect(h.calls, interrupt).toHaveLength(expected);
    }
  });
});

describe("reconciling a conversation", () => {
  it("drops rows the listing shows, by request id, by client key, or accepted before the oldest listed", async () => {
    const h = harness();
    const conversation = "person:51";
    const [byRequest, byKey, early, late, failed] = [0, 1, 2, 3, 4].map((i) =>
      intent(conversation, { createdAt: 1_700_000_000_000 + i }),
    );
    const other = intent("person:52");
    for (const each of [byRequest, byKey, early, late, failed, other]) void h.friendSendQueue.enqueue(each);
    const answers = [accepted("r-a"), accepted("r-b"), accepted("r-c"), accepted("r-d")];
    for (const answer of answers) {
      await vi.waitFor(() => expect(h.open.some((c) => c.body.idempotencyKey !== other.id)).toBe(true));
      h.open.find((c) => c.body.idempotencyKey !== other.id)!.answer(answer);
    }
    await vi.waitFor(() => expect(h.open.some((c) => c.body.idempotencyKey === failed.id)).toBe(true));
    h.open.find((c) => c.body.idempotencyKey === failed.id)!.fail(new FriendServiceError("friend_target_unavailable"));
    await vi.waitFor(() => expect(h.row(failed.id)?.phase).toBe("failed"));

    h.friendSendQueue.reconcile(conversation, [
      { direction: "out", requestId: "r-a", createdAt: new Date(1_700_000_000_003).toISOString() },
      { direction: "out", clientRequestKey: byKey.id, createdAt: 1_700_000_000_009 },
      { direction: "in", requestId: "r-d", clientRequestKey: late.id, createdAt: 1_700_000_000_009 },
    ]);
    expect(h.localFriendSends().map((row) => row.id)).toEqual([late.id, failed.id, other.id]);
  });
});
