import { describe, expect, it, vi } from "vitest";
import type { AgentEventsConnection, AgentEventsOptions } from "../events/agentEvents";
import type { EventSink } from "../events/ledgerTypes";
import { createFakeClock } from "../test-support/fakeClock";
import { manualFrames, memoryStorage, scriptedClient, texts } from "../test-support/sessionHarness";
import { createAgentEventHub } from "./eventHub";
import { MAX_STORES, createSessionManager } from "./sessionManager";
import { SUPERVISION_TICK_MS } from "./supervision";

// The window's stores: three kept, least recently used unleased one disposed; a lease binds the
// store to its session's events until released, and keeps it current on the stream's changes,
// gaps, focus and a five-second tick.

const T0 = 1_700_000_000_000;

function setup(answers: Parameters<typeof scriptedClient>[0] = {}) {
  const clock = createFakeClock(T0);
  const streams: AgentEventsOptions[] = [];
  const hub = createAgentEventHub({
    openStream: (options) => {
      streams.push(options);
      return {
        close: () => undefined,
        state: "connecting",
        consumer: undefined as never,
        diagnostics: () => undefined as never,
      } as AgentEventsConnection;
    },
    onIdentityChange: () => () => undefined,
    onEngineAddressChange: () => () => undefined,
    showToast: () => undefined,
    reloadSettings: () => undefined,
  });
  const scripted = scriptedClient(answers);
  let visible = true;
  const attention = new Set<() => void>();
  const toasts: string[] = [];
  const manager = createSessionManager({
    client: scripted.client,
    hub,
    clock,
    storage: memoryStorage(),
    frames: manualFrames,
    currentWorkspace: () => "/current",
    toast: (text) => void toasts.push(text),
    attention: { visible: () => visible, onAttention: (l) => (attention.add(l), () => void attention.delete(l)) },
  });
  /** Delivers an event as the ledger would: every sink the hub names for it, in order. */
  const deliver = async (event: Record<string, unknown>) => {
    const sinks = (streams.at(-1)!.eventSinks as (data: Record<string, unknown>) => EventSink[])(event);
    for (const sink of sinks) await sink.apply({ event: "message", data: event }, undefined as never);
  };
  return {
    clock,
    hub,
    manager,
    calls: scripted.calls,
    answers: scripted.answers,
    streams,
    deliver,
    toasts,
    setVisible: (v: boolean) => (visible = v),
    focus: () => attention.forEach((l) => l()),
  };
}

const countOf = (calls: { op: string; args: unknown[] }[], op: string, arg?: unknown) =>
  calls.filter((c) => c.op === op && (arg === undefined || JSON.stringify(c.args[1]) === JSON.stringify(arg))).length;

describe("the session manager", () => {
  it("keeps three stores: the least recently used unleased one goes, a leased one never", async () => {
    const { manager, clock } = setup();
    const kept = manager.lease("s1");
    const stores = ["s2", "s3", "s4", "s5"].map((id) => {
      const lease = manager.lease(id);
      lease.release();
      return lease.store;
    });
    await clock.settle();
    expect(manager.held()).toEqual(["s1", "s4", "s5"]);
    expect(stores.map((s) => s.disposed)).toEqual([true, true, false, false]);
    kept.release();
    manager.lease("s4").release();
    manager.lease("s6").release();
    expect(manager.held()).toEqual(["s5", "s4", "s6"]);
    expect(manager.held()).toHaveLength(MAX_STORES);
  });

  it("shows a lease's first prompt at once and lets the engine's echo take its place", async () => {
    const echo = {
      id: "u1",
      role: "user",
      createdAt: T0 + 5,
      clientRequestId: "req-1",
      parts: [{ id: "p", kind: "text", text: "build it" }],
    };
    let page: Record<string, unknown> = { messages: [] };
    const { manager, clock, deliver } = setup({
      getMessages: () => page,
      getSession: () => ({ id: "new", workspace: "/current" }),
    });
    const { store } = manager.lease("new", {
      workspace: "/current",
      text: "build it",
      clientRequestId: "req-1",
      since: T0,
    });
    expect(store.pendingZoneUsers().map((m) => [m.parts[0].text, m.clientRequestId])).toEqual([["build it", "req-1"]]);
    expect(store.sending()).toBe(true);
    await clock.settle();
    expect(store.pendingZoneUsers()).toHaveLength(1);
    await deliver({ type: "message.start", sessionId: "new", workspace: "/current", data: { message: echo } });
    page = { messages: [echo] };
    await store.syncGap(true, "gap");
    expect(store.timeline().map((e) => e.id)).toEqual(["u1"]);
    expect(store.pendingZoneUsers()).toEqual([]);
  });

  it("binds to the session's own workspace once the engine names it", async () => {
    const { manager, clock, deliver } = setup({ getSession: () => ({ id: "s1", title: "T", workspace: "/real" }) });
    const { store } = manager.lease("s1", { workspace: "/assumed" });
    const titled = (title: string, workspace: string) =>
      deliver({ type: "session.title", sessionId: "s1", workspace, data: { title } });
    await titled("first", "/assumed");
    expect(store.title()).toBe("first");
    await clock.settle();
    expect(store.workspace()).toBe("/real");
    await titled("second", "/assumed");
    // The record arrived after the first title event: the event's title stays, the workspace is the record's.
    expect(store.title()).toBe("first");
    await titled("third", "/real");
    expect(store.title()).toBe("third");
  });
});

describe("supervision", () => {
  it("ends with the last lease: sinks made before then fail with session_lease_closed", async () => {
    const { manager, clock, streams } = setup();
    const first = manager.lease("s1", { workspace: "/w" });
    const second = manager.lease("s1", { workspace: "/w" });
    await clock.settle();
    const event = { type: "todo.reminder", sessionId: "s1", workspace: "/w", data: { text: "check the list" } };
    const sinks = (streams.at(-1)!.eventSinks as (d: Record<string, unknown>) => EventSink[])(event);
    expect(sinks.map((s) => s.id)).toEqual([
      "global-side-effect",
      "session-exact:registry-1:state",
      "session-exact:registry-1:todo-toast",
    ]);
    first.release();
    second.release();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => sinks[2].apply({ event: "message", data: event }, undefined as never)).toThrow("session_lease_closed");
    vi.restoreAllMocks();
  });

  it("catches up after a reconnect, a gap, a dirty event or focus, and checks in every five seconds while visible", async () => {
    const { manager, clock, calls, streams, deliver, hub, focus, setVisible } = setup({
      getReconcile: () => ({ asOf: T0 }),
    });
    manager.lease("s1", { workspace: "/w" });
    await clock.settle();
    const stream = streams.at(-1)!;
    const count = () => ({
      full: countOf(calls, "getReconcile", "full"),
      light: countOf(calls, "getReconcile", "light"),
      pages: countOf(calls, "getMessages"),
    });
    const base = count();

    stream.onStateChange!("reconnecting");
    stream.onStateChange!("open");
    await clock.settle();
    expect(hub.state()).toBe("open");
    expect(count()).toEqual({ ...base, full: base.full + 1, pages: base.pages + 1 });

    stream.onGap!({ expectedAfter: 1, serverSeq: 3 });
    focus();
    await clock.settle();
    expect(count()).toEqual({ ...base, full: base.full + 3, pages: base.pages + 3 });

    // A subscriber failing on this session's event marks it dirty.
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const off = hub.subscribeSessionWildcard("s1", () => {
      throw new Error("broken row");
    });
    await expect(
      deliver({ type: "session.title", sessionId: "s1", workspace: "/w", data: { title: "x" } }),
    ).rejects.toThrow("broken row");
    off();
    vi.restoreAllMocks();
    await clock.settle();
    expect(count()).toEqual({ ...base, full: base.full + 4, pages: base.pages + 4 });

    await clock.advance(SUPERVISION_TICK_MS * 5);
    expect(count()).toEqual({ ...base, full: base.full + 4, light: 5, pages: base.pages + 4 });
    await clock.advance(SUPERVISION_TICK_MS);
    expect(count()).toEqual({ ...base, full: base.full + 4, light: 6, pages: base.pages + 5 });
    setVisible(false);
    await clock.advance(SUPERVISION_TICK_MS * 6);
    expect(count().light).toBe(6);
  });

  it("answers the hub's recovery, which fails while a load does", async () => {
    const { manager, clock, streams, answers } = setup({ getReconcile: () => ({ asOf: T0 }) });
    const { store } = manager.lease("s1", { workspace: "/w" });
    await clock.settle();
    const resync = streams.at(-1)!.onResync!;
    await expect(Promise.resolve(resync(undefined as never))).resolves.toBeUndefined();
    answers.getMessages = () => {
      throw new Error("engine down");
    };
    await expect(Promise.resolve(resync(undefined as never))).rejects.toThrow("event_recovery_incomplete");
    expect(texts(store)).toEqual([]);
  });
});
