import { type Accessor, createSignal } from "solid-js";
import type { Clock, TimerHandle } from "../shared/clock";

// The frame opens only once the local engine runs the agent kernel. Until then it asks the kernel
// cache once a second (the cache answers from memory when it can), and after two minutes of
// answers that are not the agent kernel it gives up until the user retries, which asks the engine
// itself again.

export type Kernel = "rud" | "kilo";
export type GateState = "probing" | "rud" | "unreachable";

export const GATE_ROUND_MS = 1_000;
export const GATE_ROUNDS = 120;

export interface KernelGateDeps {
  resolveKernel: (force: boolean) => Promise<Kernel | null | undefined>;
  clock: Clock;
}

export interface KernelGate {
  state: Accessor<GateState>;
  /** Starts probing (unforced); again after dispose is a no-op. */
  start(): void;
  retry(): void;
  dispose(): void;
}

export function createKernelGate(deps: KernelGateDeps): KernelGate {
  const [state, setState] = createSignal<GateState>("probing");
  let tries = 0;
  let timer: TimerHandle | undefined;
  let generation = 0;
  let disposed = false;

  const probe = async (force: boolean) => {
    const mine = ++generation;
    let kernel: Kernel | null | undefined;
    try {
      kernel = await deps.resolveKernel(force);
    } catch {
      kernel = null;
    }
    if (disposed || mine !== generation) return;
    if (kernel === "rud") return void setState("rud");
    tries += 1;
    if (tries >= GATE_ROUNDS) return void setState("unreachable");
    timer = deps.clock.setTimeout(() => {
      timer = undefined;
      void probe(false);
    }, GATE_ROUND_MS);
  };

  const stopTimer = () => {
    if (timer !== undefined) deps.clock.clearTimeout(timer);
    timer = undefined;
  };

  return {
    state,
    start() {
      if (disposed || state() !== "probing" || generation > 0) return;
      void probe(false);
    },
    retry() {
      if (disposed || state() === "rud") return;
      stopTimer();
      tries = 0;
      setState("probing");
      void probe(true);
    },
    dispose() {
      disposed = true;
      stopTimer();
    },
  };
}
