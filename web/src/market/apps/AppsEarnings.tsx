import { For, Match, Show, Switch, onMount } from "solid-js";
import { t } from "../../i18n";
import { formatEarningsTime } from "./appsFormat";
import type { EarningsStore } from "./earningsStore";

// What the author's apps have been tipped.

export function AppsEarnings(props: { store: EarningsStore; onBack: () => void }) {
  const store = props.store;
  onMount(() => void store.load());
  return (
    <section class="apps-earnings">
      <button type="button" class="apps-detail-back" onClick={() => props.onBack()}>
        ← {t("apps.earnings.back")}
      </button>
      <h2>{t("apps.earnings.title")}</h2>
      <p class="apps-desc">{t("apps.earnings.desc")}</p>
      <Switch>
        <Match when={store.state() === "loading"}>
          <p class="apps-empty">{t("apps.loading")}</p>
        </Match>
        <Match when={store.state() === "needLogin"}>
          <p class="apps-empty">{t("apps.earnings.needLogin")}</p>
        </Match>
        <Match when={store.state() === "error"}>
          <p class="apps-empty" role="alert">
            {t("apps.earnings.loadFailed")}
          </p>
          <button type="button" class="apps-earnings-retry" onClick={() => void store.load()}>
            {t("common.retry")}
          </button>
        </Match>
        <Match when={store.state() === "ready"}>
          <div class="apps-earnings-stats">
            <div class="apps-earnings-stat" data-stat="points">
              <strong>{store.summary().total_points.toLocaleString()}</strong> {t("apps.earnings.statPoints")}
            </div>
            <div class="apps-earnings-stat" data-stat="count">
              <strong>{store.summary().total_count.toLocaleString()}</strong> {t("apps.earnings.statCount")}
            </div>
            <div class="apps-earnings-stat" data-stat="apps">
              <strong>{store.summary().apps.length}</strong> {t("apps.earnings.statApps")}
            </div>
          </div>
          <Show when={store.shares().length > 0}>
            <h3>{t("apps.earnings.distribution")}</h3>
            <ul class="apps-earnings-shares">
              <For each={store.shares()}>
                {(share) => (
                  <li data-app-id={share.id}>
                    <span>{share.name}</span> <span>{share.points.toLocaleString()}</span>{" "}
                    <span class="apps-earnings-percent">{share.percent}%</span>
                    <span class="apps-earnings-bar" style={{ width: `${share.percent}%` }} />
                  </li>
                )}
              </For>
            </ul>
          </Show>
          <Show when={store.tips().length > 0} fallback={<p class="apps-empty">{t("apps.earnings.empty")}</p>}>
            <table class="apps-earnings-table">
              <thead>
                <tr>
                  <th>{t("apps.earnings.tableTime")}</th>
                  <th>{t("apps.earnings.tableApp")}</th>
                  <th>{t("apps.earnings.tableFrom")}</th>
                  <th>{t("apps.earnings.tableAmount")}</th>
                  <th>{t("apps.earnings.tableMessage")}</th>
                  <th>{t("apps.earnings.tableStatus")}</th>
                </tr>
              </thead>
              <tbody>
                <For each={store.tips()}>
                  {(tip) => (
                    <tr data-tip-id={tip.tipId} classList={{ "is-reversed": tip.reversed }}>
                      <td>{formatEarningsTime(tip.at)}</td>
                      <td>{tip.appName}</td>
                      <td>{tip.from ?? t("apps.earnings.anonymous")}</td>
                      <td>{tip.amount.toLocaleString()}</td>
                      <td>{tip.hidden ? t("apps.earnings.messageHidden") : tip.message || "—"}</td>
                      <td>{t(tip.reversed ? "apps.earnings.statusReversed" : "apps.earnings.statusReceived")}</td>
                    </tr>
                  )}
                </For>
              </tbody>
            </table>
            <Show when={store.hasMore()}>
              <button
                type="button"
                class="apps-earnings-more"
                disabled={store.loadingMore()}
                onClick={() => void store.loadMore()}
              >
                {t("apps.earnings.loadMore")}
              </button>
            </Show>
          </Show>
        </Match>
      </Switch>
    </section>
  );
}
