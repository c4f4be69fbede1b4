import { createSignal } from "solid-js";
import { t } from "../../i18n";
import type { TerminalReason } from "../types";
import type { ActionsContext } from "./context";
import type { Sending } from "./sending";

// The loop mode: one prompt sent again after every finished turn, for a number of rounds or a time.

export type LoopLimit = { kind: "count"; max: number } | { kind: "duration"; ms: number };

export interface LoopState {
  phase: "off" | "armed" | "running" | "paused";
  prompt: string;
  rounds: number;
  limit?: LoopLimit;
  deadline?: number;
}

export type LoopCommand =
  | { kind: "toggle" }
  | { kind: "resume" }
  | { kind: "pause" }
  | { kind: "start"; limit?: LoopLimit; prompt: string }
  | { kind: "error"; key: "loop.error.invalidLimit" | "loop.error.mixedLimit" };

const UNIT_MS: Record<string, number> = {};
for (const [units, ms] of [
  [["s", "sec", "secs", "second", "seconds"], 1000],
  [["m", "min", "mins", "minute", "minutes"], 60_000],
  [["h", "hr", "hrs", "hour", "hours"], 3_600_000],
] as const)
  for (const unit of units) UNIT_MS[unit] = ms;

const LIMIT_WORD = /^(\d+)([a-z]*)$/i;

/** A limit word ("10", "30m"), undefined for any other word; null for a limit out of range. */
function readLimit(word: string): LoopLimit | null | undefined {
  const match = LIMIT_WORD.exec(word);
  if (!match) return undefined;
  const unit = match[2].toLowerCase();
  if (unit && !(unit in UNIT_MS)) return undefined;
  const amount = Number(match[1]);
  const value = unit ? amount * UNIT_MS[unit] : amount;
  if (!Number.isSafeInteger(value) || value <= 0) return null;
  return unit ? { kind: "duration", ms: value } : { kind: "count", max: value };
}

/** Reads the "/loop" argument. */
export function parseLoopArgument(argument: string): LoopCommand {
  const text = argument.trim();
  if (!text) return { kind: "toggle" };
  const lower = text.toLowerCase();
  if (lower === "resume" || lower === "pause") return { kind: lower };
  const [first, ...rest] = text.split(/\s+/);
  const limit = readLimit(first);
  if (limit === undefined) return { kind: "start", prompt: text };
  if (limit === null) return { kind: "error", key: "loop.error.invalidLimit" };
  const prompt = text.slice(first.length).trim();
  if (rest.length && readLimit(rest[0]) !== undefined) return { kind: "error", key: "loop.error.mixedLimit" };
  return { kind: "start", limit, prompt };
}

const OFF: LoopState = { phase: "off", prompt: "", rounds: 0 };

export function createLoop(ctx: ActionsContext, sending: Sending) {
  const { clock, store } = ctx;
  const [state, setState] = createSignal<LoopState>(OFF);
  const patch = (change: Partial<LoopState>) => setState((s) => ({ ...s, ...change }));

  const deadlineOf = (limit: LoopLimit | undefined) =>
    limit?.kind === "duration" ? clock.now() + limit.ms : undefined;

  async function resend(): Promise<void> {
    const result = await sending.send({ text: state().prompt });
    if (result.kind === "failed" && state().phase === "running") patch({ phase: "paused" });
  }

  function run(prompt: string, limit: LoopLimit | undefined): void {
    setState({ phase: "running", prompt, rounds: 0, limit, deadline: deadlineOf(limit) });
    ctx.toast(t("loop.toast.start"), "info");
    void resend();
  }

  return {
    state,
    /** Runs the "/loop" command (and the loop panel's buttons). */
    command(argument: string): void {
      const command = parseLoopArgument(argument);
      const current = state();
      switch (command.kind) {
        case "error":
          ctx.toast(t(command.key), "error");
          return;
        case "toggle":
          if (current.phase === "off") {
            setState({ ...OFF, phase: "armed" });
            ctx.toast(t("loop.toast.armed"), "info");
          } else {
            setState(OFF);
            ctx.toast(t("loop.toast.off"), "info");
          }
          return;
        case "pause":
          if (current.phase === "running") patch({ phase: "paused" });
          return;
        case "resume":
          if (current.phase === "paused" && current.prompt) {
            patch({ phase: "running" });
            void resend();
          }
          return;
        case "start":
          if (command.prompt) run(command.prompt, command.limit);
          else {
            setState({ ...OFF, phase: "armed", limit: command.limit });
            ctx.toast(t("loop.toast.armed"), "info");
          }
      }
    },
    close(): void {
      setState(OFF);
    },
    /** A prompt about to be sent: an armed loop takes it as its body and starts. */
    takePrompt(text: string): void {
      const current = state();
      if (current.phase !== "armed") return;
      setState({
        phase: "running",
        prompt: text,
        rounds: 0,
        limit: current.limit,
        deadline: deadlineOf(current.limit),
      });
    },
    onTerminal(reason: TerminalReason): void {
      const current = state();
      if (current.phase !== "running" && current.phase !== "paused") return;
      if (reason !== "completed") {
        if (current.phase === "running") patch({ phase: "paused" });
        return;
      }
      const rounds = current.rounds + 1;
      if (current.limit?.kind === "count" && rounds >= current.limit.max) {
        setState(OFF);
        ctx.toast(t("loop.toast.finished", { n: rounds }), "info");
        return;
      }
      if (current.deadline !== undefined && clock.now() >= current.deadline) {
        setState(OFF);
        ctx.toast(t("loop.toast.expired"), "info");
        return;
      }
      patch({ rounds });
      if (current.phase !== "running" || sending.held().length > 0) return;
      if (store.busy()) sending.hold({ text: current.prompt });
      else void resend();
    },
    /** The dock's label, or "" while the loop is off. */
    label(): string {
      const s = state();
      if (s.phase === "off") return "";
      if (s.phase === "armed") return t("loop.armed");
      if (s.phase === "paused") return t("loop.paused");
      if (s.limit?.kind === "count") return t("loop.roundOf", { n: s.rounds + 1, max: s.limit.max });
      if (s.deadline !== undefined) {
        const seconds = Math.max(0, Math.ceil((s.deadline - clock.now()) / 1000));
        const mmss = `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
        return t("loop.remaining", { mmss });
      }
      return t("loop.round", { n: s.rounds + 1 });
    },
  };
}

export type Loop = ReturnType<typeof createLoop>;
