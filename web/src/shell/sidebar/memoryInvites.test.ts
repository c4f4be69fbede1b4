import { createRoot } from "solid-js";
import { describe, expect, it } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { createMemoryInvites } from "./memoryInvites";

describe("memory-share invitations", () => {
  it("reads every 15 s and on focus, answers one at a time, and an answered one leaves the list", async () => {
    const clock = createFakeClock();
    let reads = 0;
    const answered: string[] = [];
    let release!: () => void;
    const invites = createRoot(() =>
      createMemoryInvites({
        clock,
        client: {
          memoryGrantsPending: async () => {
            reads += 1;
            return {
              pending: [
                { id: "u1:a", owner: "A", role: "read", mission: "", created_at: "" },
                { id: "u2:b", owner: "B", role: "write", mission: "Bee", created_at: "" },
                { owner: "no id" },
              ],
            };
          },
          memoryGrantAccept: (bank) => (answered.push(`accept ${bank}`), new Promise<void>((r) => (release = r))),
          memoryGrantDecline: async (bank) => void answered.push(`decline ${bank}`),
        },
      }),
    );
    const stop = invites.start();
    await clock.settle();
    expect(invites.invites().map((i) => i.id)).toEqual(["u1:a", "u2:b"]);
    await clock.advance(15_000);
    window.dispatchEvent(new Event("focus"));
    await clock.settle();
    expect(reads).toBe(3);

    const first = invites.answer(invites.invites()[0], true);
    await invites.answer(invites.invites()[1], false);
    expect(answered).toEqual(["accept u1:a"]);
    release();
    await first;
    expect(invites.invites().map((i) => i.id)).toEqual(["u2:b"]);
    expect(invites.busy()).toBe(null);
    stop();
    await clock.advance(60_000);
    expect(reads).toBe(3);
  });
});
