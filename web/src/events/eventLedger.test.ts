import { describe, expect, it } from "vitest";
import { createEventLedger, type EventLedgerOptions, type EventSink, type ResyncRequest } from "./eventLedger";

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function deferred() {
  let resolve!: () => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup(options: Partial<EventLedgerOptions> & { resync?: (request: ResyncRequest) => unknown } = {}) {
  const applied: { sink: string; seq?: number; type: unknown }[] = [];
  const requests: ResyncRequest[] = [];
  const sink: EventSink = {
    id: "handler",
    idempotent: false,
    apply: (frame, identity) => {
      applied.push({ sink: "handler", seq: identity.seq, type: frame.data.type });
    },
  };
  const ledger = createEventLedger({
    scope: "scope",
    sinks: options.sinks ?? [sink],
    onResync: (request) => {
      requests.push(request);
      return options.resync?.(request);
    },
    policy: options.policy,
    clock: () => 1000,
  });
  const send = (seq: number | undefined, extra: Record<string, unknown> = {}, event = "message") =>
    ledger.acceptFrame(
      { event, data: JSON.stringify({ type: "evt", seq, ...extra }) },
      ledger.diagnostics().connectionGeneration,
    );
  return { ledger, applied, requests, send };
}

async function bootedAt(committed: number, options: Parameters<typeof setup>[0] = {}) {
  const t = setup(options);
  await t.send(0, { baseline: true, boot: "A" });
  await flush();
  expect(t.ledger.acknowledgeResync({ complete: true, generation: 1, boot: "A", cursor: committed })).toBe(true);
  await flush();
  t.requests.length = 0;
  return t;
}

describe("event ledger construction", () => {
  const sink: EventSink = { id: "s", idempotent: true, apply: () => {} };
  it.each<[string, Partial<EventLedgerOptions>, string]>([
    ["zero bound", { policy: { maxPending: 0 } }, "Invalid event ledger bounds"],
    ["fractional bound", { policy: { maxPendingBytes: 1.5 } }, "Invalid event ledger bounds"],
    ["too many retries", { policy: { idempotentSinkRetries: 3 } }, "Invalid event ledger bounds"],
    ["no scope", { scope: "" }, "Event scope is required"],
    ["empty static sinks", { sinks: [] }, "Static event sinks are required"],
    ["repeated ids", { sinks: [sink, { ...sink }] }, "Unique event sinks are required"],
    [
      "missing idempotent flag",
      { sinks: [{ id: "x", apply: () => {} } as unknown as EventSink] },
      "Unique event sinks are required",
    ],
  ])("refuses %s", (_name, override, message) => {
    expect(() => createEventLedger({ scope: "s", sinks: [sink], onResync: () => {}, ...override })).toThrow(message);
  });
});

describe("event ledger replays", () => {
  it("a contiguous stream that skips ahead asks for a gap resync, then lives on after an untrusted epoch", async () => {
    const t = await bootedAt(10, { policy: { expectContiguous: true } });
    await t.send(11);
    await t.send(13);
    expect(t.requests).toMatchObject([{ reason: "gap", committedCursor: 11, generation: 2 }]);
    expect(t.requests[0]!.requiredCursor).toBeGreaterThanOrEqual(13);
    await flush();
    expect(t.ledger.startUntrustedLiveEpoch({ generation: 2, boot: "A" })).toBe(true);
    expect(t.ledger.startUntrustedLiveEpoch({ generation: 2, boot: "A" })).toBe(false);
    const d = t.ledger.diagnostics();
    expect(d).toMatchObject({ discardedThrough: 13, committedCursor: 0, untrustedLive: true, degraded: true });
    expect(t.ledger.beginConnection()).toBeUndefined();
    await t.send(13);
    await t.send(14);
    expect(t.applied.map((a) => a.seq)).toEqual([11, 14]);
    expect(t.ledger.diagnostics().committedCursor).toBe(14);
    expect(t.ledger.beginConnection()).toEqual({ boot: "A", lastSeq: 14 });
  });

  it("ignores duplicates silently, and a non-JSON ping, but not a non-JSON message", async () => {
    const answer = deferred();
    const t = await bootedAt(5, { resync: (r) => (r.reason === "invalid_frame" ? answer.promise : undefined) });
    await t.send(5);
    await t.send(3);
    await t.ledger.acceptFrame({ event: "ping", data: "keepalive" }, t.ledger.diagnostics().connectionGeneration);
    expect(t.requests).toEqual([]);
    expect(t.applied).toEqual([]);
    await t.ledger.acceptFrame({ event: "message", data: "keepalive" }, t.ledger.diagnostics().connectionGeneration);
    await t.ledger.acceptFrame({ event: "message", data: "[1]" }, t.ledger.diagnostics().connectionGeneration);
    await t.ledger.acceptFrame({ event: "message", data: "{}" }, t.ledger.diagnostics().connectionGeneration);
    answer.resolve();
    await t.ledger.settled();
    // The two frames refused while the first request ran coalesce into one follow-up.
    expect(t.requests.map((r) => [r.reason, r.generation])).toEqual([
      ["invalid_frame", 2],
      ["invalid_frame", 5],
    ]);
  });

  it("a new boot isolates uncertain receipts; a later frame with an isolated key only degrades", async () => {
    const gate = deferred();
    const applied: number[] = [];
    const signals: AbortSignal[] = [];
    const sinks: EventSink[] = [
      {
        id: "slow",
        idempotent: false,
        apply: (_f, id) => (applied.push(id.seq!), signals.push(id.signal), gate.promise),
      },
    ];
    const t = await bootedAt(1, { sinks });
    void t.send(2);
    await flush();
    expect(signals[0]!.aborted).toBe(false);
    await t.send(0, { baseline: true, boot: "B" });
    // The dropped frame's handler is told to stop.
    expect(signals[0]!.aborted).toBe(true);
    expect(t.requests.map((r) => r.reason)).toEqual(["boot_changed"]);
    expect(t.ledger.diagnostics()).toMatchObject({
      boot: "B",
      pending: 0,
      isolatedReceipts: [{ key: "A:2", boot: "A", seq: 2, sinks: [["slow", "unknown"]] }],
      unknownSinks: ["slow"],
    });
    gate.resolve();
    await flush();
    // The same server run comes back: its frame 2 may already have been applied.
    await t.send(0, { baseline: true, boot: "A" });
    await t.send(2);
    expect(applied).toEqual([2]);
    expect(t.ledger.diagnostics()).toMatchObject({ degraded: true, pending: 0 });
    expect(t.ledger.resolveReceipt({ key: "A:2", sinkId: "slow", outcome: "not_applied" })).toBe(true);
    expect(t.ledger.diagnostics().isolatedReceipts).toEqual([]);
  });

  it("queues a stream reset behind a running gap resync but not a gap that adds nothing", async () => {
    const answer = deferred();
    const t = await bootedAt(0, {
      policy: { expectContiguous: true },
      resync: (r) => (r.reason === "gap" ? answer.promise : undefined),
    });
    await t.send(1);
    await t.send(5);
    await t.send(5);
    expect(t.requests.map((r) => r.reason)).toEqual(["gap"]);
    const generation = t.ledger.diagnostics().resyncGeneration;
    await t.send(undefined, { type: "stream.reset" });
    expect(t.ledger.diagnostics().resyncGeneration).toBe(generation + 1);
    // The running resync's answer is stale now.
    expect(t.ledger.acknowledgeResync({ complete: true, generation, boot: "A", cursor: 5 })).toBe(false);
    answer.resolve();
    await t.ledger.settled();
    expect(t.requests.map((r) => [r.reason, r.generation])).toEqual([
      ["gap", generation],
      ["stream_reset", generation + 2],
    ]);
  });

  it("never retries a throwing non-idempotent sink; retries an idempotent one as the policy allows", async () => {
    let calls = { once: 0, again: 0 };
    const sinks: EventSink[] = [
      { id: "once", idempotent: false, apply: () => (calls.once++, Promise.reject(new Error("no"))) },
      {
        id: "again",
        idempotent: true,
        apply: () => {
          calls.again++;
          throw new Error("no");
        },
      },
    ];
    const t = await bootedAt(0, { sinks, policy: { idempotentSinkRetries: 2 } });
    await t.send(1);
    await t.ledger.settled();
    expect(calls).toEqual({ once: 1, again: 3 });
    expect(t.requests.map((r) => r.reason)).toEqual(["sink_failed", "sink_failed"]);
    expect(t.ledger.diagnostics()).toMatchObject({ committedCursor: 0, pending: 1, unknownSinks: ["once", "again"] });
    // Redelivery retries only what may be repeated.
    calls = { once: 0, again: 0 };
    await t.send(1);
    expect(calls).toEqual({ once: 0, again: 3 });
    expect(t.ledger.resolveReceipt({ key: "A:1", sinkId: "once", outcome: "confirmed_applied" })).toBe(true);
    expect(t.ledger.diagnostics().pending).toBe(1);
  });

  it("refuses the frame past the pending bound with a capacity resync", async () => {
    const gate = deferred();
    const t = await bootedAt(0, { sinks: [{ id: "s", idempotent: true, apply: () => gate.promise }] });
    for (let seq = 1; seq <= 513; seq++) void t.send(seq);
    await flush();
    expect(t.requests.map((r) => r.reason)).toEqual(["capacity"]);
    expect(t.ledger.diagnostics()).toMatchObject({ pending: 512, admissionBarrierOrdinal: 513 });
    gate.resolve();
    await t.ledger.settled();
    // Nothing past the barrier is committed until the owner answers.
    expect(t.ledger.diagnostics().committedCursor).toBe(512);
  });

  it("commits in arrival order whatever the completion order, and holds completed frames at the barrier", async () => {
    const gates = new Map<number, ReturnType<typeof deferred>>();
    const sinks: EventSink[] = [
      { id: "s", idempotent: true, apply: (_f, id) => gates.set(id.seq!, deferred()).get(id.seq!)!.promise },
    ];
    const t = await bootedAt(0, { sinks });
    void t.send(1);
    void t.send(2);
    void t.send(3);
    await flush();
    gates.get(3)!.resolve();
    gates.get(2)!.resolve();
    await flush();
    expect(t.ledger.diagnostics().committedCursor).toBe(0);
    await t.ledger.acceptFrame({ event: "message", data: "{bad" }, t.ledger.diagnostics().connectionGeneration);
    void t.send(4);
    await flush();
    gates.get(4)!.resolve();
    gates.get(1)!.resolve();
    await t.ledger.settled();
    expect(t.ledger.diagnostics()).toMatchObject({ committedCursor: 3, pending: 1, degraded: true });
    const generation = t.ledger.diagnostics().resyncGeneration;
    expect(t.ledger.acknowledgeResync({ complete: false, generation, boot: "A", cursor: 3 })).toBe(false);
    expect(t.ledger.acknowledgeResync({ complete: true, generation, boot: "B", cursor: 3 })).toBe(false);
    expect(t.ledger.acknowledgeResync({ complete: true, generation, boot: "A", cursor: 2 })).toBe(false);
    expect(t.ledger.acknowledgeResync({ complete: true, generation, boot: "A", cursor: 3 })).toBe(true);
    expect(t.ledger.diagnostics()).toMatchObject({
      committedCursor: 4,
      pending: 0,
      degraded: false,
      admissionBarrierOrdinal: null,
    });
  });

  it("never moves the cursor back when a session stream's frames arrive out of order", async () => {
    const gate = deferred();
    const sinks: EventSink[] = [
      { id: "s", idempotent: true, apply: (_f, id) => (id.seq === 5 ? gate.promise : undefined) },
    ];
    const t = await bootedAt(0, { sinks });
    void t.send(5);
    await t.send(3);
    expect(t.ledger.diagnostics()).toMatchObject({ committedCursor: 0, pending: 2 });
    gate.resolve();
    await t.ledger.settled();
    expect(t.ledger.diagnostics()).toMatchObject({ committedCursor: 5, pending: 0 });
  });

  it("an oversized frame without a sequence keeps the resync open until the owner starts a new live epoch", async () => {
    const t = await bootedAt(2, { policy: { maxFrameBytes: 64 } });
    await t.ledger.acceptFrame(
      { event: "message", data: JSON.stringify({ type: "evt", pad: "x".repeat(80) }) },
      t.ledger.diagnostics().connectionGeneration,
    );
    await t.send(3);
    await flush();
    expect(t.requests.map((r) => r.reason)).toEqual(["invalid_frame"]);
    const generation = t.ledger.diagnostics().resyncGeneration;
    // A cursor cannot prove a frame without a sequence was covered.
    expect(t.ledger.acknowledgeResync({ complete: true, generation, boot: "A", cursor: 2 })).toBe(true);
    expect(t.ledger.diagnostics()).toMatchObject({ degraded: true, pending: 1, admissionBarrierOrdinal: 1 });
    expect(t.ledger.acknowledgeResync({ complete: true, generation, boot: "A", cursor: 2, newLiveEpoch: true })).toBe(
      false,
    );
    expect(t.ledger.acknowledgeResync({ complete: true, generation, boot: "A", cursor: 3, newLiveEpoch: true })).toBe(
      true,
    );
    const d = t.ledger.diagnostics();
    expect(d).toMatchObject({
      degraded: false,
      pending: 0,
      committedCursor: 3,
      admissionBarrierOrdinal: null,
      connectionGeneration: 1,
      isolatedReceipts: [],
    });
    expect(t.ledger.beginConnection()).toEqual({ boot: "A", lastSeq: 3 });
  });

  it("a heartbeat ahead of the committed cursor with nothing pending is a gap; baselines of the same boot raise the head", async () => {
    const t = await bootedAt(4);
    await t.send(undefined, { baseline: true, boot: "A", seq: 6 }, "ping");
    expect(t.ledger.diagnostics()).toMatchObject({
      advertisedHead: 6,
      lastBaseline: { boot: "A", seq: 6, observation: 1 },
    });
    await t.send(4, { type: "server.heartbeat" });
    expect(t.requests).toEqual([]);
    await t.send(7, { type: "server.heartbeat" });
    expect(t.requests).toMatchObject([{ reason: "gap", advertisedHead: 7, requiredCursor: 7, committedCursor: 4 }]);
    expect(t.ledger.diagnostics().lastHeartbeat).toMatchObject({ boot: "A", seq: 7 });
  });

  it("a heartbeat ahead is no gap while frames are still being applied", async () => {
    const gate = deferred();
    const t = await bootedAt(0, { sinks: [{ id: "s", idempotent: false, apply: () => gate.promise }] });
    void t.send(1);
    await t.send(5, { type: "server.heartbeat" });
    expect(t.requests).toEqual([]);
    gate.resolve();
    await t.ledger.settledApplications();
    await t.send(5, { type: "server.heartbeat" });
    expect(t.requests).toMatchObject([{ reason: "gap", committedCursor: 1, requiredCursor: 5 }]);
  });

  it("isolated receipts count against the receipt bound until an acknowledgement lets settled ones go", async () => {
    const gate = deferred();
    const applied: string[] = [];
    const sinks: EventSink[] = [
      {
        id: "s",
        idempotent: false,
        apply: (_f, id) => (
          applied.push(`${id.boot}:${id.seq}`),
          id.seq === 1 && id.boot === "A" ? gate.promise : undefined
        ),
      },
    ];
    const t = await bootedAt(0, { sinks, policy: { maxReceipts: 2 } });
    void t.send(1);
    await t.send(2);
    await t.send(0, { baseline: true, boot: "B" });
    // Frame 2 was applied but never committed; frame 1 may or may not have been.
    expect(t.ledger.diagnostics().isolatedReceipts).toMatchObject([
      { key: "A:1", sinks: [["s", "unknown"]] },
      { key: "A:2", sinks: [["s", "success"]] },
    ]);
    await t.send(1);
    await flush();
    expect(t.requests.map((r) => r.reason)).toEqual(["boot_changed", "capacity"]);
    expect(
      t.ledger.acknowledgeResync({
        complete: true,
        generation: t.ledger.diagnostics().resyncGeneration,
        boot: "B",
        cursor: 0,
      }),
    ).toBe(true);
    expect(t.ledger.diagnostics().isolatedReceipts.map((r) => r.key)).toEqual(["A:1"]);
    await t.send(1);
    expect(applied).toEqual(["A:1", "A:2", "B:1"]);
  });

  it("an untrusted live epoch discards through the highest pending frame and keeps only receipts in doubt", async () => {
    const gate = deferred();
    const applied: number[] = [];
    const sinks: EventSink[] = [
      {
        id: "s",
        idempotent: false,
        apply: (_f, id) => (applied.push(id.seq!), id.seq === 1 ? gate.promise : undefined),
      },
    ];
    const t = await bootedAt(0, { sinks });
    void t.send(1);
    await t.send(3);
    await t.ledger.acceptFrame({ event: "message", data: "{bad" }, t.ledger.diagnostics().connectionGeneration);
    await flush();
    expect(t.ledger.startUntrustedLiveEpoch({ generation: t.ledger.diagnostics().resyncGeneration, boot: "A" })).toBe(
      true,
    );
    expect(t.ledger.diagnostics()).toMatchObject({ discardedThrough: 3, pending: 0 });
    expect(t.ledger.diagnostics().isolatedReceipts.map((r) => r.key)).toEqual(["A:1"]);
    await t.send(2);
    await t.send(3);
    await t.send(4);
    expect(applied).toEqual([1, 3, 4]);
  });

  it("feeds raw chunks through its parser; a framing error asks for a resync and silences the connection", async () => {
    const t = await bootedAt(0);
    const generation = t.ledger.diagnostics().connectionGeneration;
    const bytes = new TextEncoder().encode('data: {"type":"evt","seq":1}\r\n\r\nid: 2\ndata: {"type":"evt"}\n\n');
    await t.ledger.feedChunk(bytes.slice(0, 20), generation);
    await t.ledger.feedChunk(bytes.slice(20), generation);
    expect(t.applied.map((a) => a.seq)).toEqual([1, 2]);
    await t.ledger.feedChunk(new Uint8Array([0x64, 0x61, 0x74, 0x61, 0x3a, 0x0a, 0x0a, 0xff]), generation);
    await t.ledger.feedChunk('data: {"type":"evt","seq":3}\n\n', generation);
    expect(t.requests.map((r) => r.reason)).toEqual(["invalid_frame", "invalid_frame"]);
    expect(t.applied.map((a) => a.seq)).toEqual([1, 2]);
    // A stale connection is fenced off; the next one starts with a fresh parser.
    t.ledger.beginConnection();
    await t.ledger.feedChunk('data: {"type":"evt","seq":3}\n\n', generation);
    await t.ledger.feedChunk('data: {"type":"evt","seq":3}\n\n', generation + 1);
    expect(t.applied.map((a) => a.seq)).toEqual([1, 2, 3]);
  });

  it("after close nothing starts, resyncs or commits", async () => {
    const gate = deferred();
    const t = await bootedAt(0, { sinks: [{ id: "s", idempotent: false, apply: () => gate.promise }] });
    void t.send(1);
    await flush();
    t.ledger.close("manual");
    gate.resolve();
    await flush();
    await t.send(2);
    await t.send(9, { type: "server.heartbeat" });
    expect(t.requests).toEqual([]);
    expect(t.ledger.diagnostics()).toMatchObject({ committedCursor: 0, unknownSinks: ["s"], degraded: true });
    expect(t.ledger.beginConnection()).toBeUndefined();
  });
});
