import { createSignal } from "solid-js";
import type { MyTipsPage, MyTipsSummary } from "../../services/daemon/extensions";

// The author's tip earnings: the summary and the tips received, a page at a time.

export interface EarningsClient {
  fetchMyTips(cursor?: string | null, limit?: number): Promise<MyTipsPage>;
  fetchMyTipsSummary(): Promise<MyTipsSummary>;
}

export interface EarnedTip {
  tipId: string;
  appName: string;
  from?: string;
  amount: number;
  message: string;
  hidden: boolean;
  reversed: boolean;
  at: unknown;
}

export interface AppShare {
  id: string;
  name: string;
  points: number;
  /** Share of all points, rounded to a whole percent. */
  percent: number;
}

export type EarningsState = "loading" | "needLogin" | "error" | "ready";

const text = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const rec = (v: unknown) => (v && typeof v === "object" ? (v as Record<string, unknown>) : {});

export function earnedTipOf(item: unknown): EarnedTip {
  const r = rec(item);
  const from = text(r.from_nickname ?? r.tipper_nickname ?? r.nickname).trim();
  return {
    tipId: text(r.tip_id ?? r.id),
    appName: text(r.app_name ?? r.plugin_name ?? r.plugin_id),
    ...(from ? { from } : {}),
    amount: num(r.amount),
    message: text(r.message),
    hidden: r.message_hidden === true,
    reversed: r.status === "reversed",
    at: r.created_at,
  };
}

/** The summary's apps by points (most first, then by name), each with its share of all points. */
export function distribution(apps: unknown[], total: number): AppShare[] {
  const byName = new Intl.Collator();
  return apps
    .map((app) => {
      const r = rec(app);
      const id = text(r.plugin_id ?? r.pluginId ?? r.id);
      return { id, name: text(r.app_name ?? r.name) || id, points: num(r.total_points) };
    })
    .sort((a, b) => b.points - a.points || byName.compare(a.name, b.name))
    .map((app) => ({ ...app, percent: total > 0 ? Math.round((app.points / total) * 100) : 0 }));
}

export function createEarningsStore(deps: { client: EarningsClient; onLoadMoreFailed: () => void }) {
  const [state, setState] = createSignal<EarningsState>("loading");
  const [summary, setSummary] = createSignal({ total_points: 0, total_count: 0, apps: [] as unknown[] });
  const [tips, setTips] = createSignal<EarnedTip[]>([]);
  const [cursor, setCursor] = createSignal<string | null>(null);
  const [loadingMore, setLoadingMore] = createSignal(false);

  async function load(): Promise<void> {
    setState("loading");
    const [page, sum] = await Promise.all([deps.client.fetchMyTips(null, 20), deps.client.fetchMyTipsSummary()]);
    if (page.kind === "needLogin" || sum.kind === "needLogin") return void setState("needLogin");
    if (page.kind === "error" && sum.kind === "error") return void setState("error");
    setSummary(sum.kind === "ok" ? sum.summary : { total_points: 0, total_count: 0, apps: [] });
    setTips(page.kind === "ok" ? page.items.map(earnedTipOf) : []);
    setCursor(page.kind === "ok" ? page.nextCursor : null);
    setState("ready");
  }

  async function loadMore(): Promise<void> {
    const from = cursor();
    if (!from || loadingMore()) return;
    setLoadingMore(true);
    try {
      const page = await deps.client.fetchMyTips(from, 20);
      if (page.kind !== "ok") {
        deps.onLoadMoreFailed();
        return;
      }
      setTips((held) => {
        const seen = new Set(held.map((tip) => tip.tipId));
        return [...held, ...page.items.map(earnedTipOf).filter((tip) => !seen.has(tip.tipId))];
      });
      setCursor(page.nextCursor);
    } finally {
      setLoadingMore(false);
    }
  }

  return {
    state,
    summary,
    tips,
    hasMore: () => cursor() !== null,
    loadingMore,
    shares: () => distribution(summary().apps, summary().total_points),
    load,
    loadMore,
  };
}

export type EarningsStore = ReturnType<typeof createEarningsStore>;
