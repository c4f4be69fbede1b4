import { useNavigate, useParams } from "@solidjs/router";
import { For, Show, createMemo, onCleanup, onMount } from "solid-js";
import { t } from "../../i18n";
import { MARKET_SORTS, type MarketSort } from "../../services/daemon/marketSearch";
import { AppCard } from "./AppCard";
import { chartDownloads7d } from "./appsLists";
import type { AppsActions } from "./appsActions";
import type { AppsPageStore } from "./appsPageStore";
import { APPS_TABS, APPS_TAB_GLYPHS, type AppsTab, routeOfTab, tabFromRoute } from "./appsRoute";
import "./apps.css";

const camel = (sort: MarketSort) => sort.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
const returnToAgent = () => window.dispatchEvent(new CustomEvent("vask:return-to-agent-content"));

/** The marketplace's tabs and search over the lists of the page's store. */
export function AppsPageView(props: {
  store: AppsPageStore;
  actions: AppsActions;
  updateVersionOf(id: string): string | undefined;
}) {
  const store = props.store;
  const actions = props.actions;
  const installedIds = createMemo(() => new Set(store.installed().map((app) => app.manifest.id)));
  const params = useParams<{ tab?: string }>();
  const navigate = useNavigate();
  const tab = createMemo(() => tabFromRoute(params.tab));
  let input: HTMLInputElement | undefined;

  onMount(() => {
    void store.loadAll();
    // The grid is the page's outermost view, so "back" leaves the page.
    window.addEventListener("vask:apps-back", returnToAgent);
  });
  onCleanup(() => {
    window.removeEventListener("vask:apps-back", returnToAgent);
    store.dispose();
  });

  function choose(next: AppsTab): void {
    store.clearSearch();
    if (input) input.value = "";
    navigate(routeOfTab(next), { replace: true });
  }

  const searching = () => store.query() !== "";
  const shown = () => (searching() ? store.results() : store.entries(tab()));

  function onKeyDown(e: KeyboardEvent): void {
    // The Enter or Escape that ends an input method's composition belongs to the input method.
    if (e.isComposing || e.keyCode === 229) return;
    if (e.key === "Enter") void store.search(input?.value ?? "");
    else if (e.key === "Escape") {
      // Escape here clears the search; it must not also leave the page.
      e.preventDefault();
      if (input) input.value = "";
      store.clearSearch();
    }
  }

  const description = () => {
    switch (tab()) {
      case "leaderboard":
        return t("apps.leaderboard.desc");
      case "all":
        return t("apps.all.desc");
      case "mine":
        return store.updateCount()
          ? t("apps.mine.descUpdatable", { count: store.entries("mine").length, updates: store.updateCount() })
          : t("apps.mine.desc", { count: store.entries("mine").length });
      case "published":
        return t("apps.published.desc");
    }
  };

  const note = () =>
    store.searchStatus() === "loading"
      ? t("apps.search.loading")
      : store.searchStatus() === "failed"
        ? t("apps.search.failed")
        : t("apps.search.resultNote", { count: store.results().length });

  return (
    <div class="apps-page">
      <nav class="apps-side">
        <div class="apps-brand">
          <strong>{t("apps.brand")}</strong>
          <span>{t("apps.brandSub")}</span>
        </div>
        <For each={APPS_TABS}>
          {(id) => (
            <button
              type="button"
              class="apps-side-tab"
              data-tab={id}
              aria-current={tab() === id ? "page" : undefined}
              onClick={() => choose(id)}
            >
              <span aria-hidden="true">{APPS_TAB_GLYPHS[id]}</span> {t(`apps.tab.${id}`)}
              <Show when={id === "mine" && store.updateCount() > 0}>
                <span class="apps-side-badge">{store.updateCount()}</span>
              </Show>
            </button>
          )}
        </For>
        <button type="button" class="apps-side-back" onClick={returnToAgent}>
          {t("apps.back")}
        </button>
      </nav>
      <main class="apps-main">
        <header class="apps-head">
          <h2>{searching() ? t("apps.search.title") : t(`apps.tab.${tab()}`)}</h2>
          <Show when={!searching()}>
            <p class="apps-desc">{description()}</p>
          </Show>
          <Show when={!searching() && tab() === "leaderboard"}>
            <p class="apps-stat">
              {t("apps.leaderboard.stat")} {chartDownloads7d(store.entries("leaderboard")).toLocaleString()}
            </p>
          </Show>
          <Show when={!searching() && tab() === "published"}>
            <p class="apps-published-count">{t("apps.published.count", { count: shown().length })}</p>
            <button type="button" disabled title={t("apps.comingSoon")}>
              ✦ {t("apps.published.publishNew")}
            </button>
          </Show>
          <form class="apps-search" role="search" onSubmit={(e) => e.preventDefault()}>
            <input
              ref={input}
              type="search"
              placeholder={t("apps.search.placeholder")}
              aria-label={t("apps.search.placeholder")}
              onKeyDown={onKeyDown}
            />
            <button type="button" class="apps-search-submit" onClick={() => void store.search(input?.value ?? "")}>
              {t("apps.search.submit")}
            </button>
          </form>
          <Show when={!searching() && tab() === "all"}>
            <label class="apps-sort">
              {t("apps.all.sortLabel")}
              <select value={store.sort()} onChange={(e) => void store.setSort(e.currentTarget.value as MarketSort)}>
                <For each={MARKET_SORTS}>
                  {(sort) => <option value={sort}>{t(`apps.all.sort.${camel(sort)}`)}</option>}
                </For>
              </select>
            </label>
          </Show>
        </header>
        <Show when={searching()}>
          <div class="apps-search-bar">
            <span class="apps-search-note" role="status">
              {note()}
            </span>
            <Show when={store.searchStatus() === "failed"}>
              <button type="button" class="apps-search-retry" onClick={() => void store.retrySearch()}>
                {t("apps.search.retry")}
              </button>
            </Show>
            <button type="button" class="apps-search-clear" onClick={() => choose(tab())}>
              {t("apps.search.clear")}
            </button>
          </div>
        </Show>
        <Show
          when={shown().length > 0}
          fallback={
            <p class="apps-empty">
              {searching()
                ? store.searchStatus() === "done"
                  ? t("apps.empty.search")
                  : ""
                : store.loading()
                  ? t("apps.loading")
                  : t(`apps.empty.${tab()}`)}
            </p>
          }
        >
          <div class="apps-grid">
            <For each={shown()}>
              {(entry, index) => (
                <AppCard
                  entry={entry}
                  index={index()}
                  tab={tab()}
                  query={searching() ? store.query() : undefined}
                  rank={!searching() && tab() === "leaderboard" ? index() + 1 : undefined}
                  updateVersion={props.updateVersionOf(entry.id)}
                  actions={
                    tab() === "published" && !searching()
                      ? undefined
                      : {
                          installed: installedIds().has(entry.id),
                          openable: actions.openability(entry.id) !== "none",
                          busy: actions.busyId() === entry.id,
                          install: () => void actions.install(entry),
                          update: () => void actions.update(entry.id),
                          open: () => void actions.open(entry.id),
                          uninstall: () => void actions.uninstall(entry.id),
                        }
                  }
                />
              )}
            </For>
          </div>
          <p class="apps-footer-hint">{t("apps.hint.footer")}</p>
        </Show>
      </main>
    </div>
  );
}
