import type { Language } from "../../i18n";
import { isRecord } from "../../shared/json";
import { type AttentionItem, revisionOf } from "./attention";
import { textLength } from "./catalogue";

// Attention items beside the sessions: timers whose recent runs failed, apps with an update, and
// published apps with new downloads since the account last acknowledged them.

const LABEL_BUDGET: Record<Language, number> = { zh: 10, en: 48 };

function item(
  id: string,
  kind: AttentionItem["kind"],
  fields: Pick<AttentionItem, "label" | "evidence" | "priority" | "updatedAt" | "concrete"> & {
    target: AttentionItem["target"];
  },
): AttentionItem {
  return { id, kind, tip: "", opened: false, revision: revisionOf([id, fields.evidence, fields.label]), ...fields };
}

export interface TimerReading {
  timer: { id: string; name: string; updatedAt: number };
  runs: { status: string; sessionId?: string }[];
}

export interface TimerWindow {
  records: number;
  completed: number;
  needsAttention: number;
}

/**
 * One item per timer whose last runs were read (results, never named on the card), the failure
 * texts to add to the sessions those runs belong to, and the window of runs read in all.
 */
export function timerItems(
  readings: TimerReading[],
  language: Language,
  now: number,
): { items: AttentionItem[]; sessionFailures: Record<string, string[]>; window: TimerWindow } {
  const items: AttentionItem[] = [];
  const sessionFailures: Record<string, string[]> = {};
  const window: TimerWindow = { records: 0, completed: 0, needsAttention: 0 };
  for (const { timer, runs } of readings) {
    const last = runs.slice(0, 20);
    const completed = last.filter((r) => r.status === "completed").length;
    const failedRuns = last.filter((r) => r.status === "error" || r.status === "aborted");
    window.records += last.length;
    window.completed += completed;
    window.needsAttention += failedRuns.length;
    if (last.length === 0) continue;
    const evidence =
      language === "zh"
        ? [`本次读取最近 ${last.length} 条运行记录`, `${completed} 条完成，${failedRuns.length} 条异常或中止`]
        : [`${last.length} recent runs read`, `${completed} completed, ${failedRuns.length} failed or aborted`];
    for (const run of failedRuns) {
      if (!run.sessionId) continue;
      const text =
        language === "zh" ? `定时任务“${timer.name}”的运行异常或中止` : `A run of the timer "${timer.name}" failed`;
      sessionFailures[run.sessionId] = [...new Set([...(sessionFailures[run.sessionId] ?? []), text])];
    }
    items.push(
      item(`timer:${timer.id}`, "timer", {
        label: "",
        concrete: false,
        evidence,
        priority: failedRuns.length > 0 ? 10 : 40,
        updatedAt: timer.updatedAt || now,
        target: { kind: "timer", timerId: timer.id, prompt: "" },
      }),
    );
  }
  return { items, sessionFailures, window };
}

export interface AppUpdateInfo {
  id: string;
  name: string;
  localVersion: string;
  latestVersion: string;
}

export function updateItem(update: AppUpdateInfo, language: Language, now: number): AttentionItem {
  const named = language === "zh" ? `${update.name}有新版` : `${update.name} has an update`;
  const label =
    textLength(named) <= LABEL_BUDGET[language]
      ? named
      : language === "zh"
        ? "应用有可用更新"
        : "An app update is available";
  const evidence =
    language === "zh"
      ? `已安装 ${update.localVersion} → 可用 ${update.latestVersion}`
      : `Installed ${update.localVersion} → available ${update.latestVersion}`;
  const prompt =
    language === "zh"
      ? `请说明${update.name}的新版本改了什么。`
      : `Explain what changed in the new version of ${update.name}.`;
  return item(`update:${update.id}`, "update", {
    label,
    concrete: true,
    evidence: [evidence],
    priority: 50,
    updatedAt: now,
    target: { kind: "update", appId: update.id, prompt },
  });
}

export interface PublishedApp {
  id: string;
  name: string;
  downloads: number;
}

/** The daemon's answer, or its list of items as the extensions client gives it. */
export function decodePublished(answer: unknown): PublishedApp[] {
  const data = isRecord(answer) && isRecord(answer.data) ? answer.data : undefined;
  const list = Array.isArray(answer) ? answer : data && Array.isArray(data.items) ? data.items : [];
  return list.flatMap((entry) =>
    isRecord(entry) &&
    typeof entry.id === "string" &&
    typeof entry.downloads === "number" &&
    Number.isFinite(entry.downloads)
      ? [
          {
            id: entry.id,
            name: typeof entry.name === "string" && entry.name ? entry.name : entry.id,
            downloads: entry.downloads,
          },
        ]
      : [],
  );
}

/**
 * Items for published apps downloaded more often than the account last acknowledged; a first
 * count (or a lower one) is only recorded, returned in `record`.
 */
export function downloadItems(
  apps: PublishedApp[],
  acknowledged: Record<string, number>,
  language: Language,
  now: number,
): { items: AttentionItem[]; record: Record<string, number> } {
  const items: AttentionItem[] = [];
  const record: Record<string, number> = {};
  for (const app of apps) {
    const known = acknowledged[app.id];
    if (known === undefined || app.downloads < known) {
      record[app.id] = app.downloads;
      continue;
    }
    if (app.downloads === known) continue;
    const named = language === "zh" ? `${app.name}有新下载` : `${app.name} has new downloads`;
    const label =
      textLength(named) <= LABEL_BUDGET[language]
        ? named
        : language === "zh"
          ? "应用有新增下载"
          : "An app has new downloads";
    const more = app.downloads - known;
    items.push(
      item(`downloads:${app.id}`, "downloads", {
        label,
        concrete: true,
        evidence: [
          language === "zh"
            ? `较本账号上次确认新增 ${more} 次下载，累计 ${app.downloads}`
            : `${more} more downloads since this account last checked, ${app.downloads} in all`,
        ],
        priority: 60,
        updatedAt: now,
        target: {
          kind: "downloads",
          appId: app.id,
          prompt:
            language === "zh"
              ? `请说明${app.name}最近新增的下载说明了什么。`
              : `Explain what the recent downloads of ${app.name} suggest.`,
        },
      }),
    );
  }
  return { items, record };
}
