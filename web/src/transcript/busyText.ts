import { t } from "../i18n";
import type { Activity, RetryBanner } from "../sessions/types";

// What the busy row at the end of a working session says, and the caption that follows the newest
// thinking while it streams.

export interface BusyInput {
  /** A send not yet confirmed by the engine. */
  sending: boolean;
  /** The title of the pending interaction, when one waits ("" when it has none). */
  interactionTitle: string | null;
  activity: Activity;
  /** The engine's own words for what it does. */
  activityIntent: string | null;
}

const firstLine = (text: string) => text.split(/\r?\n/, 1)[0];

export function busyText(input: BusyInput): string {
  if (input.sending) return t("session.busy.working");
  if (input.interactionTitle !== null) {
    const title = firstLine(input.interactionTitle.trim());
    return title ? `等待你的回答：${[...title].slice(0, 40).join("")}` : "等待你的回答/审批";
  }
  const a = input.activity;
  if (a.kind === "retry") return t("session.busy.retry", { attempt: a.attempt, seconds: Math.ceil(a.delayMs / 1000) });
  if (a.kind === "compacting") return t("session.busy.compacting");
  if (input.activityIntent) return input.activityIntent;
  if (a.kind === "tool") return t("session.busy.tool", { title: a.title });
  if (a.kind === "thinking") return t("session.busy.thinking");
  if (a.kind === "generating") return t("session.busy.generating");
  return t("session.busy.working");
}

const modelName = (value: unknown) => (typeof value === "string" ? value.trim() : "");

function retryReason(error: unknown): string {
  if (typeof error === "string") return error.trim();
  const message = error && typeof error === "object" ? (error as { message?: unknown }).message : undefined;
  return typeof message === "string" ? message.trim() : "";
}

/** The status line while the engine retries a request: the attempt, why, and a switch to a fallback model. */
export function retryBannerText(banner: RetryBanner): string {
  const parts = [t("session.retry.banner", { attempt: banner.attempt })];
  const reason = retryReason(banner.error);
  if (reason) parts.push(reason);
  const to = modelName(banner.toModel);
  if (to) {
    const from = modelName(banner.fromModel);
    parts.push(t("session.retry.fallback"), from ? `${from} → ${to}` : to);
  }
  return parts.join(" · ");
}

const SENTENCE_END = /[。！？!?；;….\n]/;
const STEP = 20;
const REACH = 40;
const SHOWN = 72;

/**
 * The caption over streaming thinking. It moves forward in steps of at least 20 characters, each
 * stretched to a sentence end within the next 40, so it reads in phrases rather than flickering
 * per token; it shows the sentence being written, at most its last 72 characters.
 */
export function createThinkingCaption() {
  let end = 0;
  let source = "";
  return (text: string): string => {
    if (!text.startsWith(source.slice(0, Math.min(source.length, end)))) end = 0;
    source = text;
    if (text.length - end >= STEP) {
      let next = end + STEP;
      for (let i = next; i < Math.min(text.length, next + REACH); i++) {
        if (SENTENCE_END.test(text[i])) {
          next = i + 1;
          break;
        }
      }
      end = next;
    }
    let start = 0;
    for (let i = end - 2; i >= 0; i--) {
      if (SENTENCE_END.test(text[i])) {
        start = i + 1;
        break;
      }
    }
    const sentence = text.slice(start, end).trim();
    return sentence.length > SHOWN ? sentence.slice(sentence.length - SHOWN) : sentence;
  };
}
