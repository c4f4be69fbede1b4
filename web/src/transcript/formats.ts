import type { Language } from "../i18n";

// Numbers as the transcript writes them: tool durations, token counts, costs, a subagent's
// progress, a turn's length and the durations of background jobs.

const pad2 = (n: number) => String(n).padStart(2, "0");

/** A tool's duration: "0.4s", "3s", "7.5s", "42s", "03:05". */
export function toolDuration(ms: number): string {
  const safe = Math.max(0, ms);
  if (safe < 10_000) {
    const tenths = Math.floor(safe / 100);
    const text = (tenths / 10).toFixed(1);
    return `${tenths >= 10 && text.endsWith(".0") ? text.slice(0, -2) : text}s`;
  }
  const seconds = Math.floor(safe / 1000);
  if (seconds < 60) return `${seconds}s`;
  return `${pad2(Math.floor(seconds / 60))}:${pad2(seconds % 60)}`;
}

/** Token counts: below 1,000 as they are, else thousands with one decimal and "k". */
export function thousands(n: number): string {
  return n >= 1000 ? `${(n / 1000).toFixed(1)}k` : String(Math.round(n));
}

/** Cost in dollars: two decimals from one dollar on, three below. */
export function cost(dollars: number): string {
  return `$${dollars.toFixed(dollars >= 1 ? 2 : 3)}`;
}

/** A subagent's progress bar from its tool calls: it never reaches the end while the agent runs. */
export function subagentProgress(toolCalls: number): number {
  const n = Math.max(0, toolCalls);
  return Math.min(0.99, n / (n <= 15 ? 20 : n + 5));
}

/** A turn's length: "1小时2分3秒" or "1h 2m 3s"; leading zero units are left out. */
export function turnDuration(ms: number, language: Language): string {
  const total = Math.max(0, Math.round(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const units = language === "zh" ? ["小时", "分", "秒"] : ["h", "m", "s"];
  const parts: string[] = [];
  if (h) parts.push(`${h}${units[0]}`);
  if (h || m) parts.push(`${m}${units[1]}`);
  parts.push(`${s}${units[2]}`);
  return parts.join(language === "zh" ? "" : " ");
}

/** A background job's duration: "42s", "3m05s", "3m", "2h07m", "2h". */
export function jobDuration(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  if (total < 60) return `${total}s`;
  if (total < 3600) {
    const s = total % 60;
    return `${Math.floor(total / 60)}m${s ? `${pad2(s)}s` : ""}`;
  }
  const m = Math.floor((total % 3600) / 60);
  return `${Math.floor(total / 3600)}h${m ? `${pad2(m)}m` : ""}`;
}

/** The turn's tokens on the busy row: "↑1.2k ↓340". */
export function turnTokens(input: number, output: number): string {
  return `↑${thousands(input)} ↓${thousands(output)}`;
}

/** The share a compaction saved, when the count before it is known and above zero. */
export function compactionSaved(before: unknown, after: unknown): number | null {
  if (typeof before !== "number" || typeof after !== "number" || !(before > 0) || !Number.isFinite(after)) return null;
  return Math.round((1 - after / before) * 100);
}
