import RefreshCw from "lucide-solid/icons/refresh-cw";
import { For, Show, createMemo, onMount } from "solid-js";
import { t } from "../i18n";
import { useSettingsPageServices } from "../settings/settingsPageServices";
import {
  SettingsCard,
  SettingsError,
  SettingsLoading,
  SettingsSection,
  SettingsSegmented,
  Spinner,
} from "../settings/widgets";
import { showToast } from "../ui/toast";
import { type StatementRow, rowTime } from "./billingPool";
import { modelPriceMap } from "./priceLists";
import { TrendChart } from "./TrendChart";
import { trendSeries } from "./trendSeries";
import type { UsageRange } from "./usageCache";
import {
  DASH,
  formatAmount,
  formatCredits,
  formatDateTime,
  formatMoney,
  formatQuantity,
  formatTime,
  formatTokens,
} from "./usageFormat";
import {
  type Dimension,
  type RankGroup,
  type RankRow,
  chargedUsage,
  providerClass,
  rankGroups,
  rankRows,
  rowModel,
  sceneKey,
  share,
  usageTotals,
} from "./usageRules";
import { DETAIL_MAX_PAGES, DETAIL_PAGE_SIZE, type UsageStore, createUsageStore } from "./usageStore";
import "./usage.css";

export default function UsageSection() {
  const services = useSettingsPageServices().usage;
  const store = createUsageStore({ ...services, toast: showToast });
  onMount(() => void store.open());
  return (
    <SettingsSection
      title={t("settings.nav.usage")}
      actions={
        <button
          type="button"
          class="tond-settings-btn vask-usage-refresh"
          title={t("settings.usage.refreshTip")}
          disabled={store.refreshing()}
          onClick={() => void store.refresh()}
        >
          <Show when={store.refreshing()} fallback={<RefreshCw size={14} aria-hidden="true" />}>
            <Spinner />
          </Show>
          <span>{t("settings.usage.refresh")}</span>
        </button>
      }
    >
      <UsageBody store={store} now={() => services.clock.now()} />
    </SettingsSection>
  );
}

function UsageBody(props: { store: UsageStore; now: () => number }) {
  const store = props.store;
  const prices = createMemo(() => modelPriceMap(store.modelList()));
  const pointsPerUsd = () => store.serviceList()?.rates.points_per_usd ?? null;
  const rowsInRange = createMemo(() => (store.pool()?.rows ?? []).filter((row) => rowTime(row) >= store.start()));
  const charged = createMemo(() => chargedUsage(rowsInRange(), store.start(), "all"));
  const ranking = createMemo(() => {
    const stats = store.stats();
    return stats ? rankRows(charged().models, stats, store.dimension(), prices(), pointsPerUsd()) : [];
  });
  const groups = createMemo(() => rankGroups(ranking(), store.dimension()));
  const totals = createMemo(() => {
    const stats = store.stats();
    return stats ? usageTotals(stats, ranking(), store.dimension()) : undefined;
  });
  const series = createMemo(() => trendSeries(store.stats()?.byDayModel ?? [], store.dimension()));
  const partial = () => {
    const pool = store.pool();
    return pool && pool.coveredUntil !== null && pool.coveredUntil > store.start() ? pool : undefined;
  };
  const cnyPerUsd = () => store.stats()?.cnyPerUsd ?? null;
  const inCny = () => store.currency() === "cny" && cnyPerUsd() !== null;
  const usd = (value: number | null) =>
    inCny() && value !== null ? formatMoney(value * (cnyPerUsd() ?? 0), "cny") : formatMoney(value, "usd");

  const dimensions = [
    { value: "all" as const, label: t("settings.usage.dim.all") },
    { value: "vask" as const, label: t("settings.usage.dim.vask") },
    { value: "third" as const, label: t("settings.usage.dim.third") },
  ];
  const ranges = [
    { value: "day" as const, label: t("settings.usage.range.day") },
    { value: "week" as const, label: t("settings.usage.range.week") },
    { value: "month" as const, label: t("settings.usage.range.month") },
  ];

  return (
    <div class="vask-usage">
      <div class="vask-usage-switches">
        <SettingsSegmented<Dimension> options={dimensions} value={store.dimension()} onChange={store.setDimension} />
        <SettingsSegmented<UsageRange>
          options={ranges}
          value={store.range()}
          onChange={(range) => void store.setRange(range)}
        />
      </div>
      <Show
        when={store.stats()}
        fallback={
          <Show when={store.statsState().kind === "failed"} fallback={<SettingsLoading />}>
            <SettingsError
              message={(store.statsState() as { message?: string }).message ?? ""}
              onRetry={() => void store.retryStats()}
            />
          </Show>
        }
      >
        {(stats) => (
          <Show
            when={ranking().length > 0}
            fallback={
              <SettingsCard class="vask-usage-empty">
                <div class="vask-usage-empty-title">{t("settings.usage.empty")}</div>
                <div class="vask-usage-muted">{t("settings.usage.emptyTip")}</div>
              </SettingsCard>
            }
          >
            <SettingsCard class="vask-usage-trend">
              <div class="vask-usage-card-head">
                <span class="vask-usage-card-title">{t("settings.usage.trend.title")}</span>
                <SettingsSegmented<"line" | "bar">
                  options={[
                    { value: "line", label: t("settings.usage.chart.line") },
                    { value: "bar", label: t("settings.usage.chart.bar") },
                  ]}
                  value={store.chartType()}
                  onChange={store.setChartType}
                />
              </div>
              <TrendChart points={series()} type={store.chartType()} />
            </SettingsCard>
            <div class="vask-usage-totals">
              <div class="vask-usage-total" data-total="tokens">
                <span class="vask-usage-muted">{t("settings.usage.total.tokens")}</span>
                <strong>{formatTokens(totals()?.tokens ?? 0)}</strong>
              </div>
              <div class="vask-usage-total" data-total="cost">
                <span class="vask-usage-muted">
                  {store.dimension() === "third" ? t("settings.usage.total.costThird") : t("settings.usage.total.cost")}
                </span>
                <strong>
                  {store.dimension() === "third"
                    ? usd(totals()?.spend ?? null)
                    : formatCredits(totals()?.spend ?? null)}
                </strong>
              </div>
              <div class="vask-usage-total" data-total="messages">
                <span class="vask-usage-muted">{t("settings.usage.total.messages")}</span>
                <strong>{totals()?.messages ?? 0}</strong>
              </div>
            </div>
            <Show when={store.dimension() !== "third" && partial()}>
              {(pool) => (
                <div class="vask-usage-note" data-note="partial">
                  {t("settings.usage.poolPartial", {
                    count: charged().models.reduce((s, m) => s + m.count, 0) + charged().legacyCount,
                    time: formatDateTime(pool().coveredUntil ?? 0),
                  })}
                </div>
              )}
            </Show>
            <SettingsCard class="vask-usage-rank">
              <div class="vask-usage-card-head">
                <span class="vask-usage-card-title">{t("settings.usage.rank.title")}</span>
                <Show when={store.dimension() !== "vask" && cnyPerUsd() !== null}>
                  <SettingsSegmented<"cny" | "usd">
                    options={[
                      { value: "cny", label: t("settings.usage.currency.cny") },
                      { value: "usd", label: t("settings.usage.currency.usd") },
                    ]}
                    value={store.currency()}
                    onChange={store.setCurrency}
                  />
                </Show>
              </div>
              <For each={groups()}>
                {(group) => (
                  <div class="vask-usage-group" data-group={group.id}>
                    <Show when={store.dimension() !== "vask"}>
                      <div class="vask-usage-group-head">
                        <span>{t(`settings.usage.group.${group.id}`)}</span>
                        <span class="vask-usage-group-total">{groupValue(group, group.total)}</span>
                      </div>
                      <Show when={group.id === "unpriced"}>
                        <div class="vask-usage-muted">{t("settings.usage.group.unpricedNote")}</div>
                      </Show>
                    </Show>
                    <For each={group.rows}>
                      {(row, i) => (
                        <RankRowView
                          row={row}
                          index={i()}
                          value={groupValue(group, group.value(row), row)}
                          share={share(group.value(row), group.total)}
                          generatedAt={stats().generatedAt}
                          now={props.now()}
                        />
                      )}
                    </For>
                  </div>
                )}
              </For>
              <Show
                when={ranking().some((row) => providerClass(row.provider) === "vask" && row.chargedCredits === null)}
              >
                <div class="vask-usage-note">{t("settings.usage.estimateNote")}</div>
              </Show>
              <Show when={ranking().some((row) => providerClass(row.provider) === "third")}>
                <div class="vask-usage-note">
                  {t("settings.usage.third.note")}
                  <Show when={inCny()}> {t("settings.usage.third.rateNote", { rate: cnyPerUsd() ?? "" })}</Show>
                </div>
              </Show>
              <Show when={store.dimension() !== "third" && charged().legacyCount > 0}>
                <div class="vask-usage-note" data-note="legacy">
                  {t("settings.usage.nontoken.legacy", {
                    count: charged().legacyCount,
                    value: formatCredits(charged().legacyCredits),
                  })}
                </div>
              </Show>
            </SettingsCard>
          </Show>
        )}
      </Show>
      <Show when={store.dimension() !== "third"}>
        <StatementArea store={store} rowsInRange={rowsInRange()} now={props.now} />
      </Show>
      <Show when={store.stats()?.sync}>
        {(sync) => (
          <div class="vask-usage-sync vask-usage-muted">
            {sync().lastSyncAt !== null
              ? t("settings.usage.sync.last", { time: formatTime(sync().lastSyncAt ?? 0, props.now()) })
              : t("settings.usage.sync.never")}
          </div>
        )}
      </Show>
    </div>
  );

  function groupValue(group: RankGroup, value: number, row?: RankRow): string {
    if (group.id === "vask") return row && row.credits === null ? DASH : formatCredits(value);
    if (group.id === "priced") return usd(value);
    return formatTokens(value);
  }
}

function RankRowView(props: {
  row: RankRow;
  index: number;
  value: string;
  share: number;
  generatedAt: number | null;
  now: number;
}) {
  const platform = () => providerClass(props.row.provider) === "vask";
  return (
    <div class="vask-usage-rank-row" data-model={props.row.modelId}>
      <span class={`vask-usage-dot vask-usage-dot--${props.index % 6}`} aria-hidden="true" />
      <div class="vask-usage-rank-main">
        <div class="vask-usage-rank-line">
          <span class="vask-usage-rank-model">{props.row.modelId}</span>
          <Show when={platform()}>
            <span class="vask-usage-tag" classList={{ "vask-usage-tag--real": props.row.chargedCredits !== null }}>
              {props.row.chargedCredits !== null ? t("settings.usage.rank.real") : t("settings.usage.rank.estimated")}
            </span>
          </Show>
          <span class="vask-usage-muted">{props.row.provider}</span>
          <span class="vask-usage-rank-value">{props.value}</span>
        </div>
        <div class="vask-usage-rank-line vask-usage-muted">
          <span>
            {t("settings.usage.detail.io", {
              input: formatTokens(props.row.input),
              output: formatTokens(props.row.output),
              cached: formatTokens(props.row.cached),
            })}
          </span>
          <Show when={props.row.count > 0}>
            <span>{formatQuantity(props.row.quantity, props.row.unit)}</span>
          </Show>
          <Show when={props.generatedAt !== null}>
            <span>{t("settings.usage.detail.until", { time: formatTime(props.generatedAt ?? 0, props.now) })}</span>
          </Show>
        </div>
        <div class="vask-usage-bar">
          <div class="vask-usage-bar-fill" style={{ width: `${(props.share * 100).toFixed(1)}%` }} />
        </div>
      </div>
    </div>
  );
}

function StatementArea(props: { store: UsageStore; rowsInRange: StatementRow[]; now: () => number }) {
  const store = props.store;
  const nonToken = createMemo(() => chargedUsage(props.rowsInRange, store.start(), "nonToken"));
  const visible = () => props.rowsInRange.slice(0, DETAIL_PAGE_SIZE * DETAIL_MAX_PAGES);
  const moreExist = () => {
    const pool = store.pool();
    return (
      props.rowsInRange.length > DETAIL_PAGE_SIZE * DETAIL_MAX_PAGES ||
      (!!pool && pool.hasMore && pool.coveredUntil !== null && pool.coveredUntil > store.start())
    );
  };
  const loadedPages = () => Math.max(1, Math.ceil(visible().length / DETAIL_PAGE_SIZE));
  const totalPages = () => (moreExist() ? DETAIL_MAX_PAGES : loadedPages());
  const pageRows = () =>
    visible().slice(store.detailPage() * DETAIL_PAGE_SIZE, (store.detailPage() + 1) * DETAIL_PAGE_SIZE);
  return (
    <Show
      when={!store.unauthorized()}
      fallback={
        <SettingsCard class="vask-usage-unauth">
          <div>{t("settings.usage.cost.unauth")}</div>
          <div class="vask-usage-muted">{t("settings.usage.cost.unauthTip")}</div>
        </SettingsCard>
      }
    >
      <Show
        when={store.pool()}
        fallback={
          <Show when={store.billingState().kind === "failed"} fallback={<SettingsLoading />}>
            <SettingsError
              message={(store.billingState() as { message?: string }).message ?? ""}
              onRetry={() => void store.retryBilling()}
            />
          </Show>
        }
      >
        <SettingsCard class="vask-usage-nontoken">
          <div class="vask-usage-card-head">
            <span class="vask-usage-card-title">{t("settings.usage.nontoken.title")}</span>
            <span>{t("settings.usage.nontoken.total", { value: formatCredits(nonToken().totalCredits) })}</span>
          </div>
          <Show
            when={nonToken().models.length > 0}
            fallback={<div class="vask-usage-muted">{t("settings.usage.nontoken.empty")}</div>}
          >
            <For each={nonToken().models}>
              {(model) => (
                <div class="vask-usage-nontoken-row">
                  <span class="vask-usage-rank-model">{model.modelId}</span>
                  <span class="vask-usage-muted">{formatQuantity(model.quantity, model.unit)}</span>
                  <span class="vask-usage-rank-value">{formatCredits(model.credits)}</span>
                </div>
              )}
            </For>
          </Show>
          <button
            type="button"
            class="tond-settings-btn vask-usage-detail-toggle"
            aria-expanded={store.detailOpen()}
            onClick={() => store.setDetailOpen(!store.detailOpen())}
          >
            {store.detailOpen() ? t("settings.usage.cost.detailCollapse") : t("settings.usage.cost.detailOpen")}
          </button>
          <Show when={store.detailOpen()}>
            <div class="vask-usage-detail" aria-label={t("settings.usage.cost.detailTitle")}>
              <For each={pageRows()}>{(row) => <StatementRowView row={row} />}</For>
              <div class="vask-usage-pager">
                <button
                  type="button"
                  class="tond-settings-btn"
                  disabled={store.detailPage() === 0}
                  onClick={() => void store.goToDetailPage(store.detailPage() - 1)}
                >
                  {t("settings.usage.cost.pagePrev")}
                </button>
                <span class="vask-usage-page-info">
                  {t("settings.usage.cost.pageInfo", { page: store.detailPage() + 1, total: totalPages() })}
                </span>
                <button
                  type="button"
                  class="tond-settings-btn"
                  disabled={store.detailPage() + 1 >= totalPages()}
                  onClick={() => void store.goToDetailPage(store.detailPage() + 1)}
                >
                  {t("settings.usage.cost.pageNext")}
                </button>
              </div>
              <Show when={store.detailPage() === DETAIL_MAX_PAGES - 1 && moreExist()}>
                <div class="vask-usage-note" data-note="cap">
                  {t("settings.usage.cost.detailCap", { count: DETAIL_PAGE_SIZE * DETAIL_MAX_PAGES })}
                </div>
              </Show>
            </div>
          </Show>
        </SettingsCard>
      </Show>
    </Show>
  );
}

function StatementRowView(props: { row: StatementRow }) {
  const amount = () => formatAmount(props.row.amount_ucr);
  const scene = () => {
    const key = sceneKey(props.row.meter_key);
    return key ? t(key) : props.row.meter_key;
  };
  return (
    <div class="vask-usage-statement-row" data-statement-id={props.row.statement_id}>
      <span class="vask-usage-muted">{formatDateTime(rowTime(props.row))}</span>
      <span>{scene()}</span>
      <span class="vask-usage-rank-model">{rowModel(props.row) || DASH}</span>
      <span class="vask-usage-statement-reason" title={props.row.reason}>
        {props.row.reason}
      </span>
      <span class="vask-usage-muted">
        {props.row.metered_quantity !== null && props.row.metered_quantity > 0
          ? formatQuantity(props.row.metered_quantity, props.row.metered_unit)
          : ""}
      </span>
      <span class={`vask-usage-amount vask-usage-amount--${amount().tone}`}>
        {amount().sign}
        {amount().text}
      </span>
      <Show when={props.row.balance_after_credits !== null}>
        <span class="vask-usage-muted">
          {t("settings.billing.detail.balanceAfter", { value: formatCredits(props.row.balance_after_credits) })}
        </span>
      </Show>
    </div>
  );
}
