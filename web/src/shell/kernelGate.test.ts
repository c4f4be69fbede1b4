import { createRoot } from "solid-js";
import { describe, expect, test } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { GATE_ROUNDS, type Kernel, createKernelGate } from "./kernelGate";

function gateWith(answer: (force: boolean, call: number) => Kernel | null | Error) {
  const clock = createFakeClock();
  const calls: boolean[] = [];
  const gate = createRoot(() =>
    createKernelGate({
      clock,
      resolveKernel: async (force) => {
        calls.push(force);
        const a = answer(force, calls.length);
        if (a instanceof Error) throw a;
        return a;
      },
    }),
  );
  return { clock, calls, gate };
}

describe("kernel gate", () => {
  test('a "kilo" engine keeps probing unforced once a second and gives up after 120 rounds; Retry asks the engine itself', async () => {
    const { clock, calls, gate } = gateWith((force) => (force ? "rud" : "kilo"));
    gate.start();
    await clock.settle();
    await clock.advance(1_000 * (GATE_ROUNDS - 2));
    expect(gate.state()).toBe("probing");
    expect(calls).toHaveLength(GATE_ROUNDS - 1);
    await clock.advance(1_000);
    expect(gate.state()).toBe("unreachable");
    expect(calls).toHaveLength(GATE_ROUNDS);
    expect(calls.every((force) => force === false)).toBe(true);
    // Nothing more happens by itself.
    await clock.advance(10_000);
    expect(calls).toHaveLength(GATE_ROUNDS);

    gate.retry();
    expect(gate.state()).toBe("probing");
    await clock.settle();
    expect(calls.at(-1)).toBe(true);
    expect(gate.state()).toBe("rud");
  });

  test("failed and empty answers count as rounds; the agent kernel opens the gate and probing stops", async () => {
    const { clock, calls, gate } = gateWith((_, call) => (call === 1 ? new Error("down") : call === 2 ? null : "rud"));
    gate.start();
    await clock.settle();
    await clock.advance(2_000);
    expect(gate.state()).toBe("rud");
    await clock.advance(5_000);
    expect(calls).toEqual([false, false, false]);
  });

  test("a retry after giving up counts its rounds afresh", async () => {
    const { clock, calls, gate } = gateWith(() => "kilo");
    gate.start();
    await clock.advance(1_000 * GATE_ROUNDS);
    expect(gate.state()).toBe("unreachable");
    gate.retry();
    await clock.advance(1_000 * (GATE_ROUNDS - 2));
    expect(gate.state()).toBe("probing");
    await clock.advance(1_000);
    expect(gate.state()).toBe("unreachable");
    expect(calls.filter((force) => force)).toHaveLength(1);
  });
});
