import { isRecord } from "../shared/json";

// The statement rows loaded so far for one account, newest first, and how far back they reach.

/** 1 credit in the statement's integer unit. */
export const UCR_PER_CREDIT = 1_000_000;
export const PAGE_LIMIT = 100;
export const MAX_PAGE_FETCHES = 10;

export interface StatementRow {
  statement_id: number;
  occurred_at: string;
  amount_ucr: number;
  meter_key: string;
  model: string;
  reason: string;
  metered_unit: string;
  metered_quantity: number | null;
  balance_after_credits: number | null;
}

export interface StatementPage {
  items: StatementRow[];
  hasMore: boolean;
  nextCursor: string;
}

export interface BillingPool {
  rows: StatementRow[];
  /** Where the next older page starts. */
  tailCursor: string;
  hasMore: boolean;
  /** Time of the oldest loaded row while older rows remain; null once the pool is complete. */
  coveredUntil: number | null;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");
const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);

/** One page of the statement as the account service answers it; rows without a numeric id are dropped. */
export function readStatementPage(answer: unknown): StatementPage {
  const body = isRecord(answer) && isRecord(answer.data) && !Array.isArray(answer.items) ? answer.data : answer;
  const list = isRecord(body) && Array.isArray(body.items) ? body.items : [];
  const items = list.flatMap((item): StatementRow[] => {
    if (!isRecord(item) || num(item.statement_id) === null) return [];
    return [
      {
        statement_id: item.statement_id as number,
        occurred_at: text(item.occurred_at),
        amount_ucr: num(item.amount_ucr) ?? 0,
        meter_key: text(item.meter_key),
        model: text(item.model),
        reason: text(item.reason),
        metered_unit: text(item.metered_unit),
        metered_quantity: num(item.metered_quantity),
        balance_after_credits: num(item.balance_after_credits),
      },
    ];
  });
  const cursor = isRecord(body) ? body.next_cursor : undefined;
  const nextCursor = typeof cursor === "string" ? cursor : typeof cursor === "number" ? String(cursor) : "";
  const hasMore = isRecord(body) && body.has_more === true && nextCursor !== "";
  return { items, hasMore, nextCursor };
}

export function rowTime(row: StatementRow): number {
  const at = Date.parse(row.occurred_at);
  return Number.isFinite(at) ? at : 0;
}

function coveredUntil(rows: StatementRow[], hasMore: boolean): number | null {
  return hasMore && rows.length > 0 ? rowTime(rows[rows.length - 1]) : null;
}

function unseen(known: Set<number>, rows: StatementRow[]): StatementRow[] {
  const out: StatementRow[] = [];
  for (const row of rows) {
    if (known.has(row.statement_id)) continue;
    known.add(row.statement_id);
    out.push(row);
  }
  return out;
}

/** A pool made from consecutive pages, newest first. */
export function poolFromPages(pages: StatementPage[]): BillingPool {
  const rows = unseen(
    new Set(),
    pages.flatMap((page) => page.items),
  );
  const last = pages[pages.length - 1];
  const hasMore = last?.hasMore ?? false;
  return { rows, tailCursor: hasMore ? last.nextCursor : "", hasMore, coveredUntil: coveredUntil(rows, hasMore) };
}

/** Rows newer than the pool go in front; the older end stays as it was. */
export function prependNewer(pool: BillingPool, rows: StatementRow[]): BillingPool {
  const fresh = unseen(new Set(pool.rows.map((row) => row.statement_id)), rows);
  return fresh.length === 0 ? pool : { ...pool, rows: [...fresh, ...pool.rows] };
}

/** An older page joins the back of the pool; its cursor says where the next one starts. */
export function appendOlder(pool: BillingPool, page: StatementPage): BillingPool {
  const rows = [...pool.rows, ...unseen(new Set(pool.rows.map((row) => row.statement_id)), page.items)];
  return {
    rows,
    tailCursor: page.hasMore ? page.nextCursor : "",
    hasMore: page.hasMore,
    coveredUntil: coveredUntil(rows, page.hasMore),
  };
}

/**
 * Brings a pool up to date from the newest page. When none of the newest page's rows is in the pool
 * and older pages exist, more rows appeared since the last load than one page holds: older pages are
 * fetched until one reaches the pool, so no rows in between are skipped. If the fetch cap comes first
 * the pool is rebuilt from the fetched pages, whose older end a backfill then extends; joining across
 * the hole would leave the missing rows out for good. Undefined when `stale` says a newer load began.
 */
export async function refreshPool(
  pool: BillingPool | undefined,
  newest: StatementPage,
  fetchOlder: (cursor: string) => Promise<StatementPage>,
  stale: () => boolean,
): Promise<BillingPool | undefined> {
  if (!pool) return poolFromPages([newest]);
  const known = new Set(pool.rows.map((row) => row.statement_id));
  const reaches = (page: StatementPage) => page.items.some((row) => known.has(row.statement_id));
  const pages = [newest];
  let last = newest;
  while (!reaches(last) && last.hasMore) {
    if (pages.length >= MAX_PAGE_FETCHES) return poolFromPages(pages);
    last = await fetchOlder(last.nextCursor);
    if (stale()) return undefined;
    pages.push(last);
  }
  if (!reaches(last) && pool.rows.length > 0) {
    // The service has nothing older that the pool knows: the rows fetched are the whole statement.
    return poolFromPages(pages);
  }
  return prependNewer(
    pool,
    pages.flatMap((page) => page.items),
  );
}
