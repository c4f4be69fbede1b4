import type { Language } from "../../i18n";
import { textLength } from "./catalogue";

// What the attention card can say about recent activity: items built from a session's open
// requests, errors, todos and unread replies (and from timers, app updates and downloads), the
// rules a label must pass before the card names it, and the choice of what to show.

export type AttentionKind = "session" | "suggestion" | "timer" | "update" | "downloads";
const KIND_ORDER: AttentionKind[] = ["session", "suggestion", "timer", "update", "downloads"];

export interface AttentionTarget {
  kind: AttentionKind;
  sessionId?: string;
  timerId?: string;
  appId?: string;
  prompt: string;
}

export interface AttentionItem {
  id: string;
  revision: string;
  kind: AttentionKind;
  label: string;
  tip: string;
  /** Whether the label names a concrete problem the card may show. */
  concrete: boolean;
  evidence: string[];
  updatedAt: number;
  priority: number;
  target: AttentionTarget;
  opened: boolean;
}

const encoder = new TextEncoder();

/** FNV-1a (32 bits) over the UTF-8 bytes of `text`, as eight hexadecimal digits. */
export function fnv1a(text: string): string {
  let hash = 2166136261;
  for (const byte of encoder.encode(text)) hash = Math.imul(hash ^ byte, 16777619) >>> 0;
  return hash.toString(16).padStart(8, "0");
}

export const revisionOf = (value: unknown) => fnv1a(JSON.stringify(value));

const LABEL_BUDGET: Record<Language, number> = { zh: 10, en: 48 };
const TIP_BUDGET: Record<Language, number> = { zh: 80, en: 240 };
const GENERIC_OPENINGS = [
  "检查",
  "看看",
  "查看",
  "继续",
  "核对",
  "处理",
  "整理",
  "确认",
  "帮我",
  "请",
  "check",
  "review",
  "continue",
  "please",
  "look at",
  "confirm",
];
const CONCRETE_PROBLEM =
  /失败|缺失|丢失|不通|不存在|不可用|异常|未验|未授权|未修复|待验|待确认|待授权|残留|404|401|502|failed|missing|blocked|unverified/i;

/** Whether the card may name `label`: short, one line, not a generic request, naming a problem. */
export function passesLabelRules(label: string, language: Language): boolean {
  const text = label.trim();
  const length = textLength(text);
  if (length < 4 || length > LABEL_BUDGET[language]) return false;
  if (/[\r\n]/.test(text) || text.includes(" · ")) return false;
  const lower = text.toLowerCase();
  if (GENERIC_OPENINGS.some((verb) => lower.startsWith(verb))) return false;
  return CONCRETE_PROBLEM.test(text);
}

export function cut(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length <= max ? text : chars.slice(0, max).join("");
}

/** The tip and prompt built around a label that passed the rules. */
export function groundedCopy(label: string, language: Language): { tip: string; prompt: string } {
  return language === "zh"
    ? {
        tip: cut(`原记录明确提到“${label}”，这项待确认或清单事项尚未处理。`, TIP_BUDGET.zh),
        prompt: `请说明“${label}”具体影响什么，目前还缺哪些信息？`,
      }
    : {
        tip: cut(`The record explicitly mentions "${label}"; this open question or checklist item is unresolved.`, 240),
        prompt: `Explain "${label}", its impact and the information still missing.`,
      };
}

export interface SessionEvidence {
  id: string;
  title: string;
  updatedAt: number;
  /** Open questions and permissions, oldest first, de-duplicated. */
  requests: { id: string; title: string }[];
  /** Todos still "pending" or "in_progress". */
  openTodos: string[];
  lastTurnFailed: boolean;
  /** A completed reply newer than the user's last view. */
  unreadReply: boolean;
  /** The user has seen the session since its last reply. */
  viewed: boolean;
  /** Failure texts of timer runs that belong to the session. */
  timerFailures?: string[];
}

const FACTS: Record<Language, { requests: string; error: string; todos: string; viewed: string; unread: string }> = {
  zh: {
    requests: " 项问题或审批等待你处理",
    error: "最近一轮因错误停止",
    todos: " 项明确清单尚未完成",
    viewed: "，看过回复后仍待继续",
    unread: "有尚未查看的完成回复",
  },
  en: {
    requests: " questions or approvals are waiting for you",
    error: "The last turn stopped with an error",
    todos: " checklist items are still open",
    viewed: ", still open after you read the reply",
    unread: "A completed reply has not been read yet",
  },
};

/** The session's item, or null when nothing in it needs the user. */
export function sessionItem(session: SessionEvidence, language: Language): AttentionItem | null {
  const words = FACTS[language];
  const facts: string[] = [];
  if (session.requests.length > 0) facts.push(`${session.requests.length}${words.requests}`);
  if (session.lastTurnFailed) facts.push(words.error);
  if (session.openTodos.length > 0) {
    facts.push(`${session.openTodos.length}${words.todos}${session.viewed ? words.viewed : ""}`);
  }
  if (session.unreadReply) facts.push(words.unread);
  facts.push(...(session.timerFailures ?? []));
  if (facts.length === 0) return null;
  const [action, priority] = session.requests.length
    ? (["respond", 0] as const)
    : session.lastTurnFailed
      ? (["repair", 10] as const)
      : session.openTodos.length
        ? (["continue", 20] as const)
        : (["read", 30] as const);
  const source = session.requests[0]?.title ?? session.openTodos[0] ?? session.title;
  const concrete = action !== "read" && action !== "repair" && passesLabelRules(source, language);
  const label = concrete ? source.trim() : "";
  const copy = concrete ? groundedCopy(label, language) : { tip: "", prompt: "" };
  const id = `session:${session.id}`;
  return {
    id,
    revision: revisionOf([id, facts, label]),
    kind: "session",
    label,
    tip: copy.tip,
    concrete,
    evidence: facts,
    updatedAt: session.updatedAt,
    priority,
    target: { kind: "session", sessionId: session.id, prompt: copy.prompt },
    opened: false,
  };
}

function sessionOf(item: AttentionItem): string | undefined {
  return item.target.sessionId;
}

/** The kept member comes first: suggestions, then concrete items, then priority and kind. */
function memberOrder(a: AttentionItem, b: AttentionItem): number {
  const rank = (item: AttentionItem) => (item.kind === "suggestion" ? 0 : 1);
  return (
    rank(a) - rank(b) ||
    Number(b.concrete) - Number(a.concrete) ||
    a.priority - b.priority ||
    KIND_ORDER.indexOf(a.kind) - KIND_ORDER.indexOf(b.kind)
  );
}

/** Items about the same session become one: the first member's copy with everyone's evidence. */
export function mergeBySession(items: AttentionItem[]): AttentionItem[] {
  const groups = new Map<string, AttentionItem[]>();
  const out: AttentionItem[] = [];
  for (const item of items) {
    const session = sessionOf(item);
    if (!session) {
      out.push(item);
      continue;
    }
    const group = groups.get(session);
    if (group) group.push(item);
    else {
      const fresh = [item];
      groups.set(session, fresh);
      out.push(item);
    }
  }
  return out.map((item) => {
    const group = sessionOf(item) ? groups.get(sessionOf(item)!) : undefined;
    if (!group || group.length === 1) return item;
    const members = [...group].sort(memberOrder);
    const lead = members[0];
    return {
      ...lead,
      evidence: [...new Set(members.flatMap((m) => m.evidence))],
      updatedAt: Math.max(...members.map((m) => m.updatedAt)),
      revision: revisionOf(members.map((m) => [m.id, m.revision])),
    };
  });
}

export interface ChoiceLedger {
  consumed: Record<string, number>;
  acknowledged: Record<string, string>;
  /** Session id -> fingerprint of the context last consumed, when known. */
  consumedContexts?: Set<string>;
}

export const itemEvidenceKey = (item: Pick<AttentionItem, "id" | "revision">) =>
  JSON.stringify(["item", item.id, item.revision]);
export const contextEvidenceKey = (sessionId: string, fingerprint: string) =>
  JSON.stringify(["context", sessionId, fingerprint]);

/**
 * The up to three items to offer: merged, without those already shown or acknowledged at this
 * revision, ordered by priority, then newest, then id; the one on display stays first, even though
 * being on display consumed it.
 */
export function chooseItems(
  items: AttentionItem[],
  ledger: ChoiceLedger,
  contextOf: (sessionId: string) => string | undefined,
  displayedId?: string,
): AttentionItem[] {
  const open = mergeBySession(items).filter((item) => {
    if (item.id === displayedId) return true;
    if (ledger.consumed[itemEvidenceKey(item)] !== undefined) return false;
    if (ledger.acknowledged[item.id] === item.revision) return false;
    const session = sessionOf(item);
    const fingerprint = session ? contextOf(session) : undefined;
    return !(session && fingerprint && ledger.consumed[contextEvidenceKey(session, fingerprint)] !== undefined);
  });
  open.sort((a, b) => a.priority - b.priority || b.updatedAt - a.updatedAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const shown = open.findIndex((item) => item.id === displayedId);
  if (shown > 0) open.unshift(...open.splice(shown, 1));
  return open.slice(0, 3);
}

const SAFE_ID = /^[A-Za-z0-9._:-]{1,200}$/;
const SOURCE_LABEL: Record<Language, Record<"session" | "timer" | "app", string>> = {
  zh: { session: "来源会话", timer: "来源定时器", app: "来源应用" },
  en: { session: "Source session", timer: "Source timer", app: "Source app" },
};
const READ_ALL: Record<Language, string> = {
  zh: "请读取上述来源的原记录，展开相关问题、当前结果与仍待确认的全部信息。",
  en: "Read the original records of the sources above and lay out the related questions, the current results and everything still to be confirmed.",
};
const PROMPT_BUDGET: Record<Language, number> = { zh: 400, en: 640 };

/** An origin we may tell the agent to read from: http(s), no credentials, path, query or fragment. */
export function plainOrigin(url: string): string | null {
  try {
    const parsed = new URL(url);
    const plain =
      (parsed.protocol === "http:" || parsed.protocol === "https:") &&
      !parsed.username &&
      !parsed.password &&
      (parsed.pathname === "/" || parsed.pathname === "") &&
      !parsed.search &&
      !parsed.hash &&
      !/[?#]/.test(url.replace(/\/+$/, "").slice(parsed.origin.length));
    return plain ? parsed.origin : null;
  } catch {
    return null;
  }
}

/**
 * The text the card puts into the composer: the item's one-sentence prompt, its sources, how to
 * read them and what to bring back, cut to the card's budget; null when the item has no grounded
 * one-sentence prompt or a source id is unsafe to quote.
 */
export function cardPrompt(
  item: AttentionItem,
  origins: { engine: string; daemon: string },
  language: Language,
): string | null {
  const ask = item.target.prompt.trim();
  if (!item.concrete || !ask || /[\r\n]/.test(ask) || /https?:\/\//i.test(ask)) return null;
  const lines = [ask];
  const colon = language === "zh" ? "：" : ": ";
  const labels = SOURCE_LABEL[language];
  const engine = plainOrigin(origins.engine);
  const daemon = plainOrigin(origins.daemon);
  const { sessionId, timerId, appId } = item.target;
  if (sessionId) {
    if (!SAFE_ID.test(sessionId)) return null;
    lines.push(`${labels.session}${colon}${sessionId}`);
  }
  if (timerId) {
    if (!SAFE_ID.test(timerId)) return null;
    lines.push(`${labels.timer}${colon}${timerId}`);
  }
  if (appId) {
    if (!SAFE_ID.test(appId)) return null;
    lines.push(`${labels.app}${colon}${appId}`);
  }
  if (sessionId && engine) lines.push(`GET ${engine}/agent/sessions/${sessionId}/messages?limit=20`);
  if (timerId && daemon) lines.push(`GET ${daemon}/timers/${timerId}/runs?limit=20`);
  lines.push(READ_ALL[language]);
  return cut(lines.join("\n"), PROMPT_BUDGET[language]);
}
