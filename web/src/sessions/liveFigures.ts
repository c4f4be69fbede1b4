import { isRecord } from "../shared/json";
import type { StoreCore } from "./storeCore";
import type { Activity, StoreMessage } from "./types";

// What the session is doing right now and how fast it writes: the busy row's activity, and the
// output speed in tokens per minute (also folded into the model's remembered speed).

const MIN_SPEED_DURATION_MS = 500;
const MIN_SPEED_TOKENS = 20;

function wide(code: number): boolean {
  return (code >= 0x2e80 && code <= 0x9fff) || (code >= 0xf900 && code <= 0xfaff) || (code >= 0xff00 && code <= 0xffef);
}

/** Tokens of a text as the engine's tokenizers roughly count: CJK one each, the rest four to a token. */
export function estimateTokens(text: string): number {
  let cjk = 0;
  let other = 0;
  for (const char of text) {
    if (wide(char.codePointAt(0)!)) cjk += 1;
    else other += 1;
  }
  return cjk + Math.ceil(other / 4);
}

function firstStart(message: StoreMessage): number | undefined {
  let start: number | undefined;
  for (const part of message.parts)
    if (part.startedAt !== undefined && (start === undefined || part.startedAt < start)) start = part.startedAt;
  return start;
}

/** The speed of a finished message, when it took long enough and said enough to mean something. */
export function finishedSpeed(message: StoreMessage, endedAt: number): number | undefined {
  const start = firstStart(message);
  const tokens =
    message.usage && typeof message.usage.outputTokens === "number" ? message.usage.outputTokens : undefined;
  if (start === undefined || tokens === undefined) return undefined;
  const duration = endedAt - start;
  if (duration < MIN_SPEED_DURATION_MS || tokens < MIN_SPEED_TOKENS) return undefined;
  return tokens / (duration / 60_000);
}

function lastAssistant(core: StoreCore): StoreMessage | undefined {
  const timeline = core.s.timeline[0]();
  for (let i = timeline.length - 1; i >= 0; i--) {
    const entry = timeline[i];
    if (entry.type !== "message") continue;
    const message = core.messages.use(entry.id)();
    if (message?.role === "assistant") return message;
    if (message?.role === "user" && !message.pending && !message.heldQueue && !message.failed) return undefined;
  }
  return undefined;
}

export function createLiveFigures(core: StoreCore) {
  const inTurn = (at: number | undefined) =>
    core.turnStartedAt === null || at === undefined || at >= core.turnStartedAt;

  function currentActivity(): Activity {
    const banner = core.s.retryBanner[0]();
    if (banner) return { kind: "retry", attempt: banner.attempt, delayMs: banner.delayMs };
    if (core.s.compacting[0]()) return { kind: "compacting" };
    core.tools.track();
    core.s.busySince[0]();
    let running: Activity | undefined;
    let latest = -Infinity;
    for (const tool of core.tools.values()) {
      if (tool.status !== "running" || !inTurn(tool.startedAt)) continue;
      const at = tool.startedAt ?? 0;
      if (at < latest) continue;
      latest = at;
      running = {
        kind: "tool",
        toolCallId: tool.toolCallId,
        title: tool.title ?? tool.tool ?? "",
        tool: tool.tool,
        startedAt: tool.startedAt,
      };
    }
    if (running) return running;
    const message = lastAssistant(core);
    if (message?.streaming) {
      const last = message.parts[message.parts.length - 1];
      if (last?.kind === "thinking") return { kind: "thinking" };
      if (last?.kind === "text") return { kind: "generating" };
    }
    return { kind: "working" };
  }

  /** Tokens per minute; `live` while the reply is still being written; running subagents add theirs. */
  function outputSpeed(): { tokensPerMinute: number | null; live: boolean; withSubagents: boolean } {
    const activity = currentActivity();
    let speed: number | null = null;
    let live = false;
    if (activity.kind === "thinking" || activity.kind === "generating") {
      const message = lastAssistant(core);
      const start = message && firstStart(message);
      if (message && start !== undefined) {
        let text = "";
        for (const part of message.parts) if (part.kind === "text" || part.kind === "thinking") text += part.text ?? "";
        const minutes = Math.max(1_000, core.now() - start) / 60_000;
        speed = estimateTokens(text) / minutes;
        live = true;
      }
    }
    if (speed === null) speed = core.s.lastSpeed[0]();
    let withSubagents = false;
    core.subagents.track();
    for (const subagent of core.subagents.values()) {
      if (subagent.status !== "running" || subagent.speed === undefined) continue;
      speed = (speed ?? 0) + subagent.speed;
      withSubagents = true;
    }
    return { tokensPerMinute: speed, live, withSubagents };
  }

  core.recordSpeed = (message) => {
    const speed = finishedSpeed(message, core.now());
    if (speed === undefined) return;
    core.s.lastSpeed[1](speed);
    const meta = core.s.meta[0]();
    const model = message.model ?? (isRecord(meta?.model) ? meta.model : undefined);
    if (model && typeof model.providerId === "string" && typeof model.modelId === "string")
      core.deps.speedRecord?.add(model.providerId, model.modelId, speed);
  };

  core.recordSubagentSpeed = (subagentId, message) => {
    const speed = finishedSpeed(message, core.now());
    const known = core.subagents.get(subagentId);
    if (speed !== undefined && known) core.subagents.set(subagentId, { ...known, speed });
  };

  return { currentActivity, outputSpeed, currentTurnUsage: core.s.turnUsage[0] };
}
