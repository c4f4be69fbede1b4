import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ResyncRequest } from "./ledgerTypes";

const auth = vi.hoisted(() => ({
  issueSSETicket: vi.fn<() => Promise<unknown>>(),
  accessToken: null as string | null,
  friendOwner: null as string | null,
}));
vi.mock("../auth/authClient", () => ({ authClient: { issueSSETicket: () => auth.issueSSETicket() } }));
vi.mock("../auth/pageAccessToken", () => ({ accessTokenStore: { get: () => auth.accessToken } }));
vi.mock("../auth/cloudIdentity", () => ({
  cloudIdentityGeneration: () => 3,
  cloudIdentityKey: () => '["iss","42",""]',
  friendOwnerId: () => auth.friendOwner,
}));
// Marks the data so the tests see that handlers get it after the image URLs were resolved.
vi.mock("../services/agent/storedImages", () => ({
  resolveStoredImageUrls: (value: Record<string, unknown>) => ({ ...value, resolved: true }),
}));

const { connectAgentEvents } = await import("./agentEvents");
const { createSseReconnectBackoff } = await import("./backoff");

type Listener = (event: { data?: unknown; lastEventId?: string }) => void;

class FakeSource {
  static all: FakeSource[] = [];
  listeners = new Map<string, Listener[]>();
  closed = false;
  constructor(readonly url: string) {
    FakeSource.all.push(this);
  }
  addEventListener(type: string, listener: Listener) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }
  close() {
    this.closed = true;
  }
  fire(type: string, event: { data?: unknown; lastEventId?: string } = {}) {
    for (const l of this.listeners.get(type) ?? []) l(event);
  }
  message(data: Record<string, unknown>, id?: number) {
    this.fire("message", { data: JSON.stringify(data), lastEventId: id === undefined ? "" : String(id) });
  }
  ping(data = "") {
    this.fire("ping", { data, lastEventId: "" });
  }
}

const latest = () => FakeSource.all[FakeSource.all.length - 1];
const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

function start(
  options: Partial<Parameters<typeof connectAgentEvents>[0]> = {},
  overrides: Parameters<typeof connectAgentEvents>[1] = {},
) {
  const events: Record<string, unknown>[] = [];
  const resyncs: ResyncRequest[] = [];
  const gaps: unknown[] = [];
  const states: string[] = [];
  const stream = connectAgentEvents(
    {
      onEvent: (data) => void events.push(data),
      onResync: (request) => void resyncs.push(request),
      onGap: (gap) => void gaps.push(gap),
      onStateChange: (state) => void states.push(state),
      ...options,
    },
    {
      baseUrl: "http://127.0.0.1:5231",
      createEventSource: (url) => new FakeSource(url),
      // Midpoint jitter: the delays are exactly 1 s, 2 s, 4 s …
      createBackoff: () => createSseReconnectBackoff(() => 0.5),
      ...overrides,
    },
  );
  return { stream, events, resyncs, gaps, states };
}

/** Opens the global stream at boot "A" with the server at `head`, as the owner's reload would. */
async function openedAt(
  head: number,
  options: Parameters<typeof start>[0] = {},
  overrides: Parameters<typeof start>[1] = {},
) {
  const t = start(options, overrides);
  await flush();
  latest().fire("open");
  latest().ping(JSON.stringify({ baseline: true, boot: "A", seq: head }));
  await flush();
  expect(t.resyncs.map((r) => r.reason)).toEqual(["baseline"]);
  return t;
}

beforeEach(() => {
  FakeSource.all = [];
  auth.issueSSETicket.mockReset();
  auth.accessToken = null;
  auth.friendOwner = null;
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("engine event stream", () => {
  it("follows the server after a baseline, and on a gap reconnects and discards through the server's position", async () => {
    const t = await openedAt(10);
    expect(latest().url).toBe("http://127.0.0.1:5231/agent/events");
    expect(t.stream.state).toBe("open");
    expect(JSON.parse(t.stream.consumer.diagnostics().scope)).toEqual([
      3,
      '["iss","42",""]',
      "http://127.0.0.1:5231",
      "global",
    ]);
    for (const seq of [9, 10, 11, 12]) latest().message({ type: "turn", seq, boot: "A" }, seq);
    await flush();
    // Up to the baseline the owner's reload already holds the state.
    expect(t.events.map((e) => e.seq)).toEqual([11, 12]);
    expect(t.events[0].resolved).toBe(true);
    expect(t.stream.diagnostics().lastBusinessSeq).toBe(12);

    const first = latest();
    first.message({ type: "turn", seq: 15, boot: "A" }, 15);
    await flush();
    expect(t.gaps).toEqual([{ expectedAfter: 12, serverSeq: 15 }]);
    expect(t.resyncs.map((r) => r.reason)).toEqual(["baseline", "gap"]);
    expect(first.closed).toBe(true);
    expect(t.stream.diagnostics()).toMatchObject({
      state: "reconnecting",
      closeReason: "sequence_gap",
      reconnectCount: 1,
    });
    // Frames still arriving on the closed connection are not taken.
    first.message({ type: "turn", seq: 16, boot: "A" }, 16);
    await vi.advanceTimersByTimeAsync(1000);
    expect(FakeSource.all).toHaveLength(2);
    expect(t.stream.consumer.diagnostics()).toMatchObject({ untrustedLive: true, discardedThrough: 15 });

    latest().fire("open");
    for (const seq of [14, 15, 16]) latest().message({ type: "turn", seq, boot: "A" }, seq);
    await flush();
    expect(t.events.map((e) => e.seq)).toEqual([11, 12, 16]);
    t.stream.close();
  });

  it("a session stream tolerates holes and resolves its path", async () => {
    const t = start({ sessionId: "s/1 x" });
    await flush();
    expect(latest().url).toBe("http://127.0.0.1:5231/agent/sessions/s%2F1%20x/events");
    latest().fire("open");
    for (const seq of [1, 5]) latest().message({ type: "turn", seq }, seq);
    await flush();
    expect(t.events.map((e) => e.seq)).toEqual([1, 5]);
    expect(t.gaps).toEqual([]);
    t.stream.close();
  });

  it("reconnects a silent stream after 40 s; pings and messages keep it alive", async () => {
    const t = await openedAt(0);
    await vi.advanceTimersByTimeAsync(30_000);
    latest().ping();
    await vi.advanceTimersByTimeAsync(39_999);
    expect(latest().closed).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(latest().closed).toBe(true);
    expect(t.stream.diagnostics()).toMatchObject({ state: "reconnecting", closeReason: "heartbeat_timeout" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(FakeSource.all).toHaveLength(2);
    // Never opened: still times out, and the back-off has grown.
    await vi.advanceTimersByTimeAsync(40_000 + 1999);
    expect(FakeSource.all).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(FakeSource.all).toHaveLength(3);
    expect(t.states).toEqual(["open", "reconnecting"]);
    t.stream.close();
  });

  it("grows the back-off on errors, resets it on business frames or a ping after 10 s open", async () => {
    const t = start();
    await flush();
    for (const delay of [1000, 2000, 4000]) {
      latest().fire("error");
      latest().fire("error"); // a second report of the same failure is not a second reconnect
      await vi.advanceTimersByTimeAsync(delay - 1);
      const count = FakeSource.all.length;
      await vi.advanceTimersByTimeAsync(1);
      expect(FakeSource.all).toHaveLength(count + 1);
    }
    expect(t.stream.diagnostics()).toMatchObject({
      reconnectCount: 3,
      generation: 4,
      closeReason: "error",
      state: "reconnecting",
    });
    latest().fire("open");
    latest().ping();
    await vi.advanceTimersByTimeAsync(9_000);
    latest().ping();
    latest().fire("error");
    await vi.advanceTimersByTimeAsync(8000);
    expect(FakeSource.all).toHaveLength(5); // still 8 s: the early ping did not count
    latest().fire("open");
    await vi.advanceTimersByTimeAsync(10_000);
    latest().ping();
    latest().fire("error");
    await vi.advanceTimersByTimeAsync(1000);
    expect(FakeSource.all).toHaveLength(6);
    t.stream.close();
  });

  it("reports a throwing handler and asks for a resync without repeating it", async () => {
    const errors: unknown[] = [];
    let calls = 0;
    const t = await openedAt(0, {
      onEvent: () => {
        calls += 1;
        throw new Error("boom");
      },
      onHandlerError: (error, data) => void errors.push([(error as Error).message, data.seq]),
    });
    latest().message({ type: "turn", seq: 1, boot: "A" }, 1);
    await flush();
    expect(errors).toEqual([["boom", 1]]);
    expect(t.resyncs.map((r) => r.reason)).toEqual(["baseline", "sink_failed"]);
    expect(t.stream.diagnostics().unknownSinks).toEqual(["event-handler"]);
    expect(calls).toBe(1);
    t.stream.close();
  });

  it("hands the caller's sinks the resolved data", async () => {
    const seen: unknown[] = [];
    const t = await openedAt(0, {
      eventSinks: (data) => [
        { id: `store-${String(data.type)}`, idempotent: true, apply: (frame) => void seen.push(frame.data) },
      ],
    });
    latest().message({ type: "turn", seq: 1, boot: "A" }, 1);
    await flush();
    expect(seen).toEqual([{ type: "turn", seq: 1, boot: "A", resolved: true }]);
    expect(t.events).toEqual([]);
    t.stream.close();
  });

  it("after close nothing reconnects and late frames are ignored", async () => {
    const t = await openedAt(0);
    const source = latest();
    t.stream.close();
    expect(source.closed).toBe(true);
    source.message({ type: "turn", seq: 1, boot: "A" }, 1);
    source.fire("error");
    await vi.advanceTimersByTimeAsync(120_000);
    expect(FakeSource.all).toHaveLength(1);
    expect(t.events).toEqual([]);
    expect(t.stream.diagnostics()).toMatchObject({ state: "closed", closeReason: "manual" });
  });
});

describe("engine stream tickets", () => {
  const remote = { baseUrl: "https://engine.example:8443" };

  it.each<[string, { remote: boolean; owner?: string; answer?: unknown; token?: string }, string | null]>([
    ["loopback without a friend owner asks no ticket", { remote: false }, null],
    [
      "loopback with a friend owner uses the daemon's ticket",
      { remote: false, owner: "42", answer: { ticket: "t-1" } },
      "t-1",
    ],
    ["a remote engine uses the daemon's ticket", { remote: true, answer: { ticket: "t 2" } }, "t 2"],
    ["no ticket and no session: no ticket at all", { remote: true, answer: {} }, null],
  ])("%s", async (_name, c, expected) => {
    auth.friendOwner = c.owner ?? null;
    auth.accessToken = c.token ?? null;
    auth.issueSSETicket.mockResolvedValue(c.answer);
    const t = start({}, c.remote ? remote : {});
    await flush();
    expect(FakeSource.all).toHaveLength(1);
    expect(new URL(latest().url).searchParams.get("ticket")).toBe(expected);
    expect(auth.issueSSETicket).toHaveBeenCalledTimes(c.remote || c.owner ? 1 : 0);
    t.stream.close();
  });

  it("never puts the access token in the URL: without a ticket it waits and asks again", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    auth.accessToken = "secret-access-token";
    auth.issueSSETicket.mockReturnValueOnce(new Promise(() => undefined)); // the daemon hangs
    auth.issueSSETicket.mockRejectedValueOnce(new Error("daemon down"));
    auth.issueSSETicket.mockResolvedValueOnce({ ticket: "fresh" });
    const t = start({}, remote);
    await vi.advanceTimersByTimeAsync(1499);
    expect(FakeSource.all).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1); // the ticket race is lost at 1.5 s
    expect(FakeSource.all).toHaveLength(0);
    expect(t.stream.state).toBe("reconnecting");
    await vi.advanceTimersByTimeAsync(1000); // the second try fails outright
    expect(FakeSource.all).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(2000);
    expect(FakeSource.all.map((s) => s.url)).toEqual(["https://engine.example:8443/agent/events?ticket=fresh"]);
    expect(JSON.stringify(warn.mock.calls)).not.toContain("secret-access-token");
    t.stream.close();
  });

  it("a ticket that arrives after the stream was closed opens nothing", async () => {
    let answer!: (value: unknown) => void;
    auth.issueSSETicket.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const t = start({}, remote);
    await flush();
    t.stream.close();
    answer({ ticket: "late" });
    await flush();
    expect(FakeSource.all).toHaveLength(0);

    // An override replaces the ticket decision, for callers' own tests.
    const u = start({}, { ...remote, ticket: async () => "given" });
    await flush();
    expect(latest().url).toBe("https://engine.example:8443/agent/events?ticket=given");
    u.stream.close();
  });
});
