import { describe, expect, it } from "vitest";
import type { ResyncReason, ResyncRequest } from "./ledgerTypes";
import { createResyncScheduler } from "./resyncScheduler";

type Ask = [reason: ResyncReason, widened: boolean, baselineSequence?: number];

describe("resync scheduler", () => {
  // While the first request waits for its answer, the asks arrive; once it settles, at most one
  // follow-up is made.
  it.each<
    [
      string,
      Ask,
      Ask[],
      { reason: ResyncReason; generation: number; baselineSequence?: number } | null,
      "resolve" | "reject" | "throw",
    ]
  >([
    ["a gap that covers nothing new is dropped", ["gap", true], [["gap", false]], null, "resolve"],
    [
      "a gap that raises the cursor follows",
      ["gap", true],
      [["gap", true]],
      { reason: "gap", generation: 3 },
      "resolve",
    ],
    [
      "a lower reason does not displace a higher one",
      ["gap", true],
      [
        ["stream_reset", false],
        ["sink_failed", false],
      ],
      { reason: "stream_reset", generation: 4 },
      "resolve",
    ],
    [
      "a later reason of equal rank replaces the earlier",
      ["gap", true],
      [
        ["capacity", true],
        ["gap", true],
      ],
      { reason: "gap", generation: 4 },
      "resolve",
    ],
    [
      "a higher reason displaces a lower one",
      ["gap", true],
      [
        ["sink_failed", false],
        ["boot_changed", false],
      ],
      { reason: "boot_changed", generation: 4 },
      "resolve",
    ],
    [
      "anything but a baseline follows a baseline",
      ["baseline", false, 3],
      [
        ["baseline", false, 4],
        ["capacity", false],
      ],
      { reason: "capacity", generation: 3 },
      "resolve",
    ],
    [
      "a queued baseline keeps its sequence",
      ["capacity", true],
      [["baseline", true, 7]],
      { reason: "baseline", generation: 3, baselineSequence: 7 },
      "resolve",
    ],
    [
      "a rejected answer still lets the follow-up run",
      ["gap", true],
      [["invalid_frame", false]],
      { reason: "invalid_frame", generation: 3 },
      "reject",
    ],
    [
      "a throwing owner still lets the follow-up run",
      ["gap", true],
      [["invalid_frame", false]],
      { reason: "invalid_frame", generation: 3 },
      "throw",
    ],
  ])("%s", async (_name, first, asks, followUp, answer) => {
    const requests: ResyncRequest[] = [];
    let settle!: (ok: boolean) => void;
    const scheduler = createResyncScheduler({
      onResync: (request) => {
        requests.push(request);
        if (requests.length > 1) return undefined;
        if (answer === "throw") throw new Error("reload failed");
        return new Promise<void>(
          (resolve, reject) => (settle = (ok) => (ok ? resolve() : reject(new Error("reload failed")))),
        );
      },
      position: () => ({
        scope: "s",
        boot: "A",
        advertisedHead: 0,
        committedCursor: 0,
        requiredCursor: 0,
        unknownSinks: [],
      }),
    });
    scheduler.request(...first);
    expect(requests).toMatchObject([{ reason: first[0], generation: 1 }]);
    for (const ask of asks) scheduler.request(...ask);
    expect(requests).toHaveLength(1);
    if (answer !== "throw") settle(answer === "resolve");
    while (scheduler.running()) await scheduler.running();
    expect(requests.slice(1)).toEqual(followUp ? [expect.objectContaining(followUp)] : []);
    if (followUp && followUp.baselineSequence === undefined) expect(requests[1]).not.toHaveProperty("baselineSequence");
    expect(scheduler.generation).toBe(followUp?.generation ?? 1);
  });

  it("asks nothing after close, not even what was queued", async () => {
    const requests: ResyncRequest[] = [];
    let finish!: () => void;
    const scheduler = createResyncScheduler({
      onResync: (request) => (requests.push(request), new Promise<void>((resolve) => (finish = resolve))),
      position: () => ({
        scope: "s",
        boot: null,
        advertisedHead: 0,
        committedCursor: 0,
        requiredCursor: 0,
        unknownSinks: [],
      }),
    });
    scheduler.request("gap", true);
    scheduler.request("stream_reset", false);
    scheduler.close();
    finish();
    await scheduler.running();
    scheduler.request("boot_changed", true);
    expect(requests.map((r) => r.reason)).toEqual(["gap"]);
    expect(scheduler.running()).toBeNull();
  });
});
