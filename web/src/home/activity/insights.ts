import type { Language } from "../../i18n";
import { isRecord } from "../../shared/json";
import { type AttentionItem, revisionOf } from "./attention";
import { textLength } from "./catalogue";

// The auxiliary model's suggestions about recent sessions. What is sent is redacted first, and an
// answer is taken only where it is grounded: each suggestion quotes its session verbatim, invents
// no numbers, and carries nothing the composer should not be handed (links, commands, secrets).

const PRIVATE_KEY = /-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z0-9 ]*PRIVATE KEY-----|$)/g;
const CODE_BLOCK = /```[\s\S]*?(?:```|$)/g;
const KEY_PREFIX =
  /\b(?:sk-(?:ant-|proj-)?[A-Za-z0-9_-]{12,}|gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}|glpat-[A-Za-z0-9_-]{16,}|xox[abprs]-[A-Za-z0-9-]{10,}|AKIA[0-9A-Z]{16}|AIza[0-9A-Za-z_-]{30,})/g;
const BEARER = /\bBearer\s+[A-Za-z0-9._~+/=-]{8,}/gi;
const SECRET_PAIR =
  /\b(api[_-]?key|apikey|authorization|passwords?|passwd|pwd|access[_-]?token|refresh[_-]?token)(\s*[:=]\s*)("[^"]*"|'[^']*'|[^\s,;]+)/gi;
const COLOUR = /\u001b\[[0-9;]*m/g;

const PLACEHOLDERS = { key: "[私钥省略]", code: "[代码省略]", secret: "[凭据省略]" } as const;

/** A text as it may leave the page: keys, code and credentials replaced, colours and extra blanks gone. */
export function redact(text: string): string {
  return text
    .replace(COLOUR, "")
    .replace(PRIVATE_KEY, PLACEHOLDERS.key)
    .replace(CODE_BLOCK, PLACEHOLDERS.code)
    .replace(SECRET_PAIR, (_, name: string, separator: string) => `${name}${separator}${PLACEHOLDERS.secret}`)
    .replace(BEARER, PLACEHOLDERS.secret)
    .replace(KEY_PREFIX, PLACEHOLDERS.secret)
    .replace(/\s+/g, " ")
    .trim();
}

const looksSecret = (text: string) =>
  [PRIVATE_KEY, KEY_PREFIX, BEARER, SECRET_PAIR].some((pattern) => {
    pattern.lastIndex = 0;
    const hit = pattern.test(text);
    pattern.lastIndex = 0;
    return hit;
  });

export interface SentSession {
  sessionId: string;
  /** The redacted summary that was sent. */
  summary: string;
}

export type InsightsFailure =
  "home_insights_invalid_json" | "home_insights_invalid_shape" | "home_insights_invalid_items";
export type RejectionCode =
  "unknown_session" | "repeated_session" | "budget" | "evidence" | "unsafe" | "numbers" | "secret" | "prompt" | "tip";

export type InsightsCheck =
  | { ok: true; items: AttentionItem[]; rejected: { index: number; code: RejectionCode }[] }
  | { ok: false; error: InsightsFailure; rejected: { index: number; code: RejectionCode }[] };

const BUDGETS: Record<Language, { label: number; tip: number; prompt: number }> = {
  zh: { label: 10, tip: 80, prompt: 160 },
  en: { label: 48, tip: 240, prompt: 360 },
};
const EXAMINED = 12;
const TAKEN = 3;
const UNSAFE =
  /https?:\/\/|\bwww\.|vask-app:|\b(?:javascript|vbscript|data|file):|```|\bcurl\b|\bwget\b|\bpowershell\b|rm\s+-rf/i;
const NUMBER = /\d+(?:\.\d+)?/g;
const QUANTITY = /(\d+(?:\.\d+)?)\s*(个|份|项|处|条|次|件|张|files?|items?|tasks?)/gi;
const SELF_REFERENCE = /这个对话|本次对话|这次对话|上面的对话|以上对话|this conversation|the conversation above/i;
const MERELY_CONTINUE = /^(?:请)?(?:继续|接着做|继续吧)$|^(?:please )?(?:continue|go on|keep going)$/i;
const GENERIC_TIP =
  /^(?:请)?(?:继续|跟进|后续跟进|持续关注|有空看看|回头看看)|^(?:follow up|keep an eye|continue|check back)/i;

const collapse = (text: string) => text.replace(/\s+/g, " ").trim();
const squeeze = (text: string) => text.replace(/\s+/g, "");

/** The answer's JSON: the whole text, else its first fenced block. */
function parseAnswer(answer: string): unknown {
  try {
    return JSON.parse(answer.trim());
  } catch (error) {
    const fenced = /```(?:json)?\s*([\s\S]*?)```/i.exec(answer);
    if (!fenced) throw error;
    return JSON.parse(fenced[1].trim());
  }
}

/** One sentence: no line break and no sentence end before its last character. */
function oneSentence(prompt: string): boolean {
  const ends = prompt.replace(/[。！？.!?]+$/, "");
  return !/[\r\n]/.test(prompt) && !/[。！？!?]|\.\s/.test(ends);
}

function rejection(
  raw: Record<string, unknown>,
  session: SentSession | undefined,
  used: Set<string>,
  language: Language,
): RejectionCode | { label: string; tip: string; prompt: string; evidence: string } {
  if (!session) return "unknown_session";
  if (used.has(session.sessionId)) return "repeated_session";
  const [label, tip, prompt] = [raw.label, raw.tip, raw.prompt].map((v) => collapse(typeof v === "string" ? v : ""));
  const evidence = typeof raw.evidence === "string" ? raw.evidence.trim() : "";
  const budget = BUDGETS[language];
  if (!label || !tip || !prompt) return "budget";
  if (textLength(label) > budget.label || textLength(tip) > budget.tip || textLength(prompt) > budget.prompt) {
    return "budget";
  }
  if (textLength(evidence) < 4 || textLength(evidence) > 220 || !session.summary.includes(evidence)) return "evidence";
  const texts = [label, tip, prompt];
  if (texts.some((text) => UNSAFE.test(text))) return "unsafe";
  if (texts.some(looksSecret)) return "secret";
  const numbersIn = new Set(evidence.match(NUMBER) ?? []);
  const counted = squeeze(evidence).toLowerCase();
  for (const text of texts) {
    if ((text.match(NUMBER) ?? []).some((n) => !numbersIn.has(n))) return "numbers";
    for (const [, n, unit] of text.matchAll(QUANTITY))
      if (!counted.includes(`${n}${unit.toLowerCase()}`)) return "numbers";
  }
  if (
    !oneSentence(prompt) ||
    SELF_REFERENCE.test(prompt) ||
    MERELY_CONTINUE.test(prompt.replace(/[。！？.!?]+$/, ""))
  ) {
    return "prompt";
  }
  if (GENERIC_TIP.test(tip)) return "tip";
  return { label, tip, prompt, evidence };
}

/** The suggestions of an answer that may be shown, at most three, or why the answer is unusable. */
export function validateInsights(answer: string, sent: SentSession[], language: Language, now: number): InsightsCheck {
  let parsed: unknown;
  try {
    parsed = parseAnswer(answer);
  } catch {
    return { ok: false, error: "home_insights_invalid_json", rejected: [] };
  }
  if (!isRecord(parsed) || !Array.isArray(parsed.items)) {
    return { ok: false, error: "home_insights_invalid_shape", rejected: [] };
  }
  const used = new Set<string>();
  const items: AttentionItem[] = [];
  const rejected: { index: number; code: RejectionCode }[] = [];
  parsed.items.slice(0, EXAMINED).forEach((raw, index) => {
    if (items.length >= TAKEN) return;
    if (!isRecord(raw)) {
      rejected.push({ index, code: "unknown_session" });
      return;
    }
    const session = sent.find((s) => s.sessionId === raw.sessionId);
    const checked = rejection(raw, session, used, language);
    if (typeof checked === "string") {
      rejected.push({ index, code: checked });
      return;
    }
    const sessionId = session!.sessionId;
    used.add(sessionId);
    const id = `suggestion:${sessionId}`;
    items.push({
      id,
      revision: revisionOf([id, checked.label, checked.evidence, checked.prompt]),
      kind: "suggestion",
      label: checked.label,
      tip: checked.tip,
      concrete: true,
      evidence: [checked.evidence],
      updatedAt: now,
      priority: 25,
      target: { kind: "suggestion", sessionId, prompt: checked.prompt },
      opened: false,
    });
  });
  if (parsed.items.length > 0 && items.length === 0)
    return { ok: false, error: "home_insights_invalid_items", rejected };
  return { ok: true, items, rejected };
}
