import { describe, expect, it } from "vitest";
import fc from "fast-check";
import { createEventLedger, type EventSink, type LedgerFrame, type ResyncRequest } from "./eventLedger";

// Random command sequences against a real ledger, checking after every step the promises the
// owner relies on: cursors never run backwards within one server run, no non-idempotent handler
// runs twice for one frame, memory stays bounded, resyncs come one at a time with growing
// generations, stale answers are refused, and a closed ledger stays quiet.

type Mode = "sync" | "async" | "throw" | "reject";
const mode = fc.constantFrom<Mode>("sync", "async", "async", "async", "throw", "reject");

const command = fc.oneof(
  {
    weight: 14,
    arbitrary: fc.record({
      k: fc.constant("frame" as const),
      seq: fc.option(fc.integer({ min: 0, max: 24 }), { freq: 6 }),
      a: mode,
      b: mode,
      stale: fc.boolean(),
    }),
  },
  {
    weight: 2,
    arbitrary: fc.record({
      k: fc.constant("baseline" as const),
      newBoot: fc.boolean(),
      seq: fc.integer({ min: 0, max: 24 }),
      ping: fc.boolean(),
    }),
  },
  { weight: 2, arbitrary: fc.record({ k: fc.constant("ping" as const), seq: fc.integer({ min: 0, max: 26 }) }) },
  { weight: 1, arbitrary: fc.constant({ k: "reset" as const }) },
  { weight: 1, arbitrary: fc.constantFrom({ k: "malformed" as const }, { k: "oversized" as const }) },
  {
    weight: 4,
    arbitrary: fc.record({
      k: fc.constant("settleSinks" as const),
      n: fc.integer({ min: 1, max: 3 }),
      ok: fc.boolean(),
    }),
  },
  { weight: 3, arbitrary: fc.record({ k: fc.constant("answer" as const), ok: fc.boolean() }) },
  {
    weight: 3,
    arbitrary: fc.record({
      k: fc.constant("ack" as const),
      stale: fc.boolean(),
      delta: fc.integer({ min: -1, max: 3 }),
      epoch: fc.boolean(),
    }),
  },
  { weight: 2, arbitrary: fc.record({ k: fc.constant("epoch" as const), stale: fc.boolean() }) },
  { weight: 1, arbitrary: fc.record({ k: fc.constant("resolve" as const), confirm: fc.boolean() }) },
  { weight: 1, arbitrary: fc.constant({ k: "connect" as const }) },
  { weight: 1, arbitrary: fc.constant({ k: "close" as const }) },
);

const flush = async () => {
  for (let i = 0; i < 12; i++) await Promise.resolve();
};

interface Pending {
  resolve: () => void;
  reject: (error: unknown) => void;
}

function later(queue: Pending[]): Promise<void> {
  return new Promise<void>((resolve, reject) => queue.push({ resolve, reject }));
}

const bounds = { maxPending: 4, maxReceipts: 11, maxPendingBytes: 300, maxFrameBytes: 120 };

describe("event ledger invariants", () => {
  it("hold over random command sequences", async () => {
    await fc.assert(
      fc.asyncProperty(
        fc.array(command, { minLength: 1, maxLength: 60 }),
        fc.boolean(),
        fc.integer({ min: 0, max: 2 }),
        async (commands, expectContiguous, idempotentSinkRetries) => {
          const sinkWork: Pending[] = [];
          const answers: Pending[] = [];
          const answered: boolean[] = [];
          const appliedOnce = new Set<string>();
          const requests: ResyncRequest[] = [];
          let closed = false;
          // The ledger catches what sinks and onResync throw, so breaches are collected instead.
          const breaches: string[] = [];
          const check = (ok: boolean, what: string) => {
            if (!ok) breaches.push(what);
          };
          const behave = (m: Mode): unknown => {
            if (m === "throw") throw new Error("sink failed");
            if (m === "reject") return Promise.reject(new Error("sink failed"));
            if (m === "async") return later(sinkWork);
            return undefined;
          };
          const sinks = (frame: LedgerFrame): EventSink[] => [
            {
              id: "once",
              idempotent: false,
              apply: (f, identity) => {
                check(!closed, "sink ran after close");
                const key = `${identity.boot ?? "legacy"}:${identity.seq ?? `u${identity.ordinal}`}`;
                check(!appliedOnce.has(key), `non-idempotent sink ran twice for ${key}`);
                appliedOnce.add(key);
                return behave(f.data.a as Mode);
              },
            },
            {
              id: "again",
              idempotent: true,
              apply: () => (check(!closed, "sink ran after close"), behave(frame.data.b as Mode)),
            },
          ];
          const ledger = createEventLedger({
            scope: "model",
            sinks,
            policy: { ...bounds, expectContiguous, idempotentSinkRetries },
            onResync: (request) => {
              check(!closed, "resync asked after close");
              check(answered.every(Boolean), "two resyncs in flight");
              check(
                requests.length === 0 || request.generation > requests.at(-1)!.generation,
                "resync generation did not grow",
              );
              requests.push(request);
              const index = answered.push(false) - 1;
              return later(answers).finally(() => (answered[index] = true));
            },
          });

          let bootCount = 0;
          let epochs = 0;
          let last = ledger.diagnostics();
          let lastEpochs = 0;
          const generation = () => ledger.diagnostics().connectionGeneration;

          for (const c of commands) {
            const d = ledger.diagnostics();
            switch (c.k) {
              case "frame": {
                const body = { type: "evt", ...(c.seq === null ? {} : { seq: c.seq }), a: c.a, b: c.b };
                void ledger.acceptFrame(
                  { event: "message", data: JSON.stringify(body) },
                  c.stale ? generation() - 1 : generation(),
                );
                break;
              }
              case "baseline":
                if (c.newBoot || bootCount === 0) bootCount += 1;
                void ledger.acceptFrame(
                  {
                    event: c.ping ? "ping" : "message",
                    data: JSON.stringify({ type: "queue.baseline", baseline: true, boot: `b${bootCount}`, seq: c.seq }),
                  },
                  generation(),
                );
                break;
              case "ping":
                void ledger.acceptFrame({ event: "ping", data: JSON.stringify({ seq: c.seq }) }, generation());
                break;
              case "reset":
                void ledger.acceptFrame({ event: "message", data: '{"type":"stream.reset"}' }, generation());
                break;
              case "malformed":
                void ledger.acceptFrame({ event: "message", data: "{not json" }, generation());
                break;
              case "oversized":
                void ledger.acceptFrame(
                  { event: "message", data: JSON.stringify({ type: "evt", seq: 3, pad: "x".repeat(200) }) },
                  generation(),
                );
                break;
              case "settleSinks":
                for (const work of sinkWork.splice(0, c.n))
                  c.ok ? work.resolve() : work.reject(new Error("late failure"));
                break;
              case "answer": {
                const answer = answers.shift();
                if (answer) c.ok ? answer.resolve() : answer.reject(new Error("reload failed"));
                break;
              }
              case "ack": {
                const cursor = Math.max(0, d.committedCursor + c.delta);
                const accepted = ledger.acknowledgeResync({
                  complete: true,
                  generation: c.stale ? d.resyncGeneration - 1 : d.resyncGeneration,
                  boot: d.boot,
                  cursor,
                  newLiveEpoch: c.epoch,
                });
                if (c.stale || closed || cursor < d.committedCursor) expect(accepted).toBe(false);
                if (accepted && c.epoch) epochs += 1;
                break;
              }
              case "epoch": {
                const started = ledger.startUntrustedLiveEpoch({
                  generation: c.stale ? d.resyncGeneration - 1 : d.resyncGeneration,
                  boot: d.boot,
                });
                if (c.stale || closed) expect(started).toBe(false);
                if (started) epochs += 1;
                break;
              }
              case "resolve": {
                const record = d.isolatedReceipts[0];
                if (record)
                  ledger.resolveReceipt({
                    key: record.key,
                    sinkId: record.sinks[0]![0],
                    outcome: c.confirm ? "confirmed_applied" : "not_applied",
                  });
                break;
              }
              case "connect":
                ledger.beginConnection();
                break;
              case "close":
                ledger.close("manual");
                closed = true;
                break;
            }
            await flush();

            expect(breaches).toEqual([]);
            const now = ledger.diagnostics();
            expect(now.pending).toBeLessThanOrEqual(bounds.maxPending);
            expect(now.pendingBytes).toBeLessThanOrEqual(bounds.maxPendingBytes);
            const isolatedCount = now.isolatedReceipts.reduce((n, r) => n + r.sinks.length, 0);
            expect(now.receipts + isolatedCount).toBeLessThanOrEqual(bounds.maxReceipts);
            expect(now.resyncGeneration).toBeGreaterThanOrEqual(last.resyncGeneration);
            if (now.boot === last.boot && epochs === lastEpochs)
              expect(now.committedCursor).toBeGreaterThanOrEqual(last.committedCursor);
            if (closed) expect(now.committedCursor).toBe(last.committedCursor);
            last = now;
            lastEpochs = epochs;
          }

          // Whatever was still running ends after close without anything new starting.
          ledger.close("manual");
          closed = true;
          const frozen = ledger.diagnostics().committedCursor;
          for (const work of sinkWork.splice(0)) work.resolve();
          for (const answer of answers.splice(0)) answer.resolve();
          await flush();
          void ledger.acceptFrame({ event: "message", data: '{"type":"evt","seq":99}' }, generation());
          await ledger.settled();
          expect(ledger.diagnostics().committedCursor).toBe(frozen);
          expect(breaches).toEqual([]);
        },
      ),
      { numRuns: 300 },
    );
  });
});
