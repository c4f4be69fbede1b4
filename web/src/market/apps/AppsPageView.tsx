import { useNavigate, useParams, useSearchParams } from "@solidjs/router";
import { For, Match, Show, Switch, createEffect, createMemo, createSignal, on, onCleanup, onMount } from "solid-js";
import { t, textOf } from "../../i18n";
import { isValidAppId } from "../../services/daemon/extRoutes";
import type { MarketEntry } from "../../services/daemon/extTypes";
import { MARKET_SORTS, type MarketSort } from "../../services/daemon/marketSearch";
import { DialogFrame } from "../../ui/dialogs";
import { AppCard } from "./AppCard";
import { AppDetail, type DetailClient } from "./AppDetail";
import { AppEdit, type EditClient } from "./AppEdit";
import { AppsContextMenu } from "./AppsContextMenu";
import { AppsEarnings } from "./AppsEarnings";
import { type AppsMenuAction, appsMenuItems } from "./appsMenu";
import type { CoverCache } from "./coverCache";
import type { EarningsStore } from "./earningsStore";
import { chartDownloads7d } from "./appsLists";
import type { AppsActions } from "./appsActions";
import type { AppsPageStore } from "./appsPageStore";
import { APPS_TABS, APPS_TAB_GLYPHS, type AppsTab, routeOfTab, tabFromRoute } from "./appsRoute";
import "./apps.css";

/** A relative time on the page is redrawn this often. */
export const CLOCK_TICK_MS = 60_000;

/** What the page's views reach beyond its lists and actions. */
export interface AppsPageServices {
  detail: DetailClient;
  edit: EditClient;
  covers: CoverCache;
  fetchMarketApp(id: string): Promise<MarketEntry>;
  createEarnings(): EarningsStore;
  favorites: { isFavorite(id: string): boolean; setFavorite(id: string, favorite: boolean): Promise<void> };
  toast(text: string, level: "success" | "error"): void;
}

type View =
  | { kind: "grid" }
  | { kind: "detail"; id: string; from: string; viaQuery: boolean; reviews: boolean }
  | { kind: "edit"; id: string }
  | { kind: "earnings" };

const GRID: View = { kind: "grid" };

const camel = (sort: MarketSort) => sort.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());
const returnToAgent = () => window.dispatchEvent(new CustomEvent("vask:return-to-agent-content"));

/** The marketplace's tabs and search over the lists of the page's store. */
export function AppsPageView(props: {
  store: AppsPageStore;
  actions: AppsActions;
  updateVersionOf(id: string): string | undefined;
  services: AppsPageServices;
}) {
  const store = props.store;
  const actions = props.actions;
  const services = props.services;
  const [search, setSearch] = useSearchParams<{ app?: string; section?: string }>();
  const [view, setView] = createSignal<View>(GRID);
  const [menu, setMenu] = createSignal<{ entry: MarketEntry; x: number; y: number }>();
  const [unpublishing, setUnpublishing] = createSignal<MarketEntry>();
  const [iconVersions, setIconVersions] = createSignal<ReadonlyMap<string, number>>(new Map());
  const iconVersion = (id: string) => iconVersions().get(id) ?? 0;
  const [now, setNow] = createSignal(Date.now());
  const installedIds = createMemo(() => new Set(store.installed().map((app) => app.manifest.id)));
  const params = useParams<{ tab?: string }>();
  const navigate = useNavigate();
  const tab = createMemo(() => tabFromRoute(params.tab));
  let input: HTMLInputElement | undefined;

  // "Back" leaves an inner view for the grid, and the grid for the agent screen.
  const onBack = () => (view().kind === "grid" ? returnToAgent() : backToGrid());
  onMount(() => {
    void store.loadAll();
    window.addEventListener("vask:apps-back", onBack);
    const tick = setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    onCleanup(() => clearInterval(tick));
  });
  onCleanup(() => {
    window.removeEventListener("vask:apps-back", onBack);
    store.dispose();
    services.covers.dispose();
  });

  function choose(next: AppsTab): void {
    store.clearSearch();
    if (input) input.value = "";
    setView(GRID);
    navigate(routeOfTab(next), { replace: true });
  }

  function backToGrid(): void {
    setView(GRID);
    navigate(routeOfTab(tab()), { replace: true });
  }

  // A new tab shows its grid; the address's app opens its detail page.
  createEffect(on(tab, () => setView(GRID), { defer: true }));
  createEffect(
    on(
      () => [search.app, search.section] as const,
      ([app, section]) => {
        if (app === undefined) return;
        if (!isValidAppId(app)) return void setView(GRID);
        setView({
          kind: "detail",
          id: app,
          from: t(`apps.tab.${tab()}`),
          viaQuery: true,
          reviews: section === "reviews",
        });
      },
    ),
  );
  // The address's app is read from the marketplace; only the latest read is shown.
  const [queried, setQueried] = createSignal<{ entry?: MarketEntry; error?: string }>({});
  createEffect(
    on(
      () => {
        const v = view();
        return v.kind === "detail" && v.viaQuery ? v.id : undefined;
      },
      (id) => {
        setQueried({});
        if (!id) return;
        services.fetchMarketApp(id).then(
          (entry) => {
            if (stillQueried(id)) setQueried({ entry });
          },
          (error: unknown) => {
            if (stillQueried(id))
              setQueried({ error: (error instanceof Error && error.message) || "无法读取该应用详情" });
          },
        );
      },
    ),
  );
  const stillQueried = (id: string) => {
    const v = view();
    return v.kind === "detail" && v.viaQuery && v.id === id;
  };

  function openDetail(entry: MarketEntry): void {
    const from = searching() ? t("apps.tab.search") : t(`apps.tab.${tab()}`);
    if (search.app !== undefined) setSearch({ app: undefined, section: undefined }, { replace: true });
    setView({ kind: "detail", id: entry.id, from, viaQuery: false, reviews: false });
  }
  const openCard = (entry: MarketEntry) =>
    tab() === "published" && !searching() ? setView({ kind: "edit", id: entry.id }) : openDetail(entry);

  async function unpublish(entry: MarketEntry): Promise<void> {
    setUnpublishing(undefined);
    if (await actions.unpublish(entry.id)) backToGrid();
  }

  function runMenuItem(entry: MarketEntry, action: AppsMenuAction): void {
    const id = entry.id;
    switch (action) {
      case "favorite":
        void services.favorites
          .setFavorite(id, !services.favorites.isFavorite(id))
          .catch((error: unknown) =>
            services.toast(`Error: ${error instanceof Error ? error.message : String(error)}`, "error"),
          );
        return;
      case "open":
        return void actions.open(id);
      case "edit":
        return void setView({ kind: "edit", id });
      case "detail":
        return openDetail(entry);
      case "unpublish":
        return void setUnpublishing(entry);
      case "update":
        return void actions.update(id);
      case "uninstall":
        return void actions.uninstall(id);
      case "install":
        return void actions.install(entry);
    }
  }

  const menuTab = () => (searching() ? "all" : tab());

  const searching = () => store.query() !== "";
  const inGrid = () => view().kind === "grid";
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
              aria-current={tab() === id && view().kind !== "earnings" ? "page" : undefined}
              onClick={() => choose(id)}
            >
              <span aria-hidden="true">{APPS_TAB_GLYPHS[id]}</span> {t(`apps.tab.${id}`)}
              <Show when={id === "mine" && store.updateCount() > 0}>
                <span class="apps-side-badge">{store.updateCount()}</span>
              </Show>
            </button>
          )}
        </For>
        <button
          type="button"
          class="apps-side-tab apps-side-earnings"
          aria-current={view().kind === "earnings" ? "page" : undefined}
          onClick={() => setView({ kind: "earnings" })}
        >
          <span aria-hidden="true">¥</span> {t("apps.earnings.nav")}
        </button>
        <button type="button" class="apps-side-back" onClick={returnToAgent}>
          {t("apps.back")}
        </button>
      </nav>
      <main class="apps-main">
        <Switch>
          <Match when={view().kind === "detail" && (view() as Extract<View, { kind: "detail" }>)}>
            {(detail) => (
              <Show
                when={detail().viaQuery ? queried().entry : store.findEntry(detail().id)}
                fallback={
                  <Show
                    when={detail().viaQuery && queried().error}
                    fallback={<p class="apps-empty">{detail().viaQuery ? "正在读取应用详情…" : t("apps.loading")}</p>}
                  >
                    <div class="apps-detail-failed" role="alert">
                      <p>{queried().error}</p>
                      <button type="button" onClick={backToGrid}>
                        返回应用列表
                      </button>
                    </div>
                  </Show>
                }
              >
                {(entry) => (
                  <AppDetail
                    entry={entry()}
                    installed={store.installed().find((app) => app.manifest.id === entry().id)}
                    updateVersion={props.updateVersionOf(entry().id)}
                    actions={actions}
                    client={services.detail}
                    covers={services.covers}
                    iconVersion={iconVersion(entry().id)}
                    now={now}
                    backLabel={detail().from}
                    focusReviews={detail().reviews}
                    onBack={backToGrid}
                  />
                )}
              </Show>
            )}
          </Match>
          <Match when={view().kind === "edit" && (view() as Extract<View, { kind: "edit" }>)}>
            {(edit) => (
              <Show when={store.findEntry(edit().id)} fallback={<p class="apps-empty">{t("apps.loading")}</p>}>
                {(entry) => (
                  <AppEdit
                    entry={entry()}
                    client={services.edit}
                    covers={services.covers}
                    iconVersion={iconVersion(entry().id)}
                    busy={actions.busyId() === entry().id}
                    toast={services.toast}
                    onIconChanged={() =>
                      setIconVersions((map) => new Map(map).set(entry().id, (map.get(entry().id) ?? 0) + 1))
                    }
                    onChanged={() => void store.loadAll()}
                    onUnpublish={() => setUnpublishing(entry())}
                    onBack={backToGrid}
                  />
                )}
              </Show>
            )}
          </Match>
          <Match when={view().kind === "earnings"}>
            <AppsEarnings store={services.createEarnings()} onBack={() => choose("published")} />
          </Match>
        </Switch>
        <Show when={inGrid()}>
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
                value={store.query()}
                placeholder={t("apps.search.placeholder")}
                aria-label={t("apps.search.placeholder")}
                onKeyDown={onKeyDown}
              />
              <kbd class="apps-search-kbd">{t("apps.search.kbd")}</kbd>
              <button type="button" class="apps-search-submit" onClick={() => void store.search(input?.value ?? "")}>
                {t("apps.search.submit")}
              </button>
            </form>
            <Show when={!searching() && tab() === "all"}>
              <label class="apps-sort">
                {t("apps.all.sortLabel")}
                <select value={store.sort()} onChange={(e) => void store.setSort(e.currentTarget.value as MarketSort)}>
                  <For each={MARKET_SORTS}>
                    {(sort) => <option value={sort}>{textOf(`apps.all.sort.${camel(sort)}`)}</option>}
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
                    cover={services.covers.cover(entry.id)}
                    coverLoading={services.covers.loading(entry.id)}
                    iconVersion={iconVersion(entry.id)}
                    onOpen={() => openCard(entry)}
                    onMenu={(x, y) => setMenu({ entry, x, y })}
                    onUploadImage={() => setView({ kind: "edit", id: entry.id })}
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
        </Show>
      </main>
      <Show when={menu()} keyed>
        {(open) => (
          <AppsContextMenu
            x={open.x}
            y={open.y}
            items={appsMenuItems({
              tab: menuTab(),
              favorite: services.favorites.isFavorite(open.entry.id),
              installed: installedIds().has(open.entry.id),
              openable: actions.openability(open.entry.id) !== "none",
              updateVersion: props.updateVersionOf(open.entry.id),
              busy: actions.busyId() === open.entry.id,
            })}
            onChoose={(action) => runMenuItem(open.entry, action)}
            onClose={() => setMenu(undefined)}
          />
        )}
      </Show>
      <Show when={unpublishing()} keyed>
        {(entry) => (
          <DialogFrame
            title={t("apps.unpublish.title")}
            onClose={() => setUnpublishing(undefined)}
            overlayClass="apps-unpublish-overlay"
          >
            <p class="vask-dialog-message">{t("apps.unpublish.desc", { name: entry.name })}</p>
            <div class="vask-dialog-actions">
              <button type="button" class="vask-dialog-button" onClick={() => setUnpublishing(undefined)}>
                {t("apps.unpublish.cancel")}
              </button>
              <button
                type="button"
                class="vask-dialog-button vask-dialog-button--danger apps-unpublish-confirm"
                disabled={actions.busyId() === entry.id}
                onClick={() => void unpublish(entry)}
              >
                {t("apps.unpublish.confirm")}
              </button>
            </div>
          </DialogFrame>
        )}
      </Show>
    </div>
  );
}
