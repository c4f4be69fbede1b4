import { For, Show, createMemo, createSignal, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import type { InstalledPlugin, MarketEntry } from "../../services/daemon/extTypes";
import { systemClock } from "../../shared/clock";
import { AppIcon } from "../AppIcon";
import type { AppCatalogStore } from "../appCatalogStore";
import type { FavoritesStore } from "../favoritesStore";
import {
  FAVORITE_CATEGORIES,
  type FavoriteCategory,
  favoriteSearchText,
  inFavoriteCategory,
  isFavoriteCategory,
} from "./favoriteCategories";
import { createTileGesture } from "./tileGesture";
import "./favorites.css";

// The favourites dialog: the user's favourite apps as tiles, filtered by a search and a category,
// opened with a click, managed from a right-click or a long press, and reordered by dragging.

/** What a favourite shows when the catalogue does not know it. */
export function placeholderEntry(id: string): MarketEntry {
  return { id, name: id, version: "", description: "暂未取得应用信息", installed: false };
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function FavoritesDialog(props: {
  catalog: AppCatalogStore;
  favorites: FavoritesStore;
  onClose: () => void;
  openApp: (id: string) => void;
  openMenu: (id: string, x: number, y: number) => void;
  closeMenu: () => void;
  toast: (text: string, level: "error") => void;
}) {
  const { catalog, favorites } = props;
  let dialog!: HTMLDivElement;
  let search!: HTMLInputElement;
  const [query, setQuery] = createSignal("");
  const [loading, setLoading] = createSignal(false);
  const [loadedOnce, setLoadedOnce] = createSignal(false);
  const [warning, setWarning] = createSignal("");

  const gesture = createTileGesture({
    clock: systemClock,
    openMenu: props.openMenu,
    closeMenu: props.closeMenu,
    moveFavorite: (id, before) =>
      void favorites.moveFavorite(id, before).catch((e) => props.toast(messageOf(e), "error")),
    openApp: (id) => {
      props.onClose();
      props.openApp(id);
    },
  });

  async function load(): Promise<void> {
    setWarning("");
    setLoading(true);
    try {
      const settled = await Promise.allSettled([favorites.syncFavorites(), catalog.loadAppCatalog()]);
      const failed = settled.find((result) => result.status === "rejected");
      await catalog.fetchMissingCatalogEntries(favorites.favoriteIds()).catch((e) => {
        if (!failed) setWarning(messageOf(e));
      });
      if (failed) setWarning(messageOf(failed.reason));
    } finally {
      setLoading(false);
      setLoadedOnce(true);
    }
  }

  const category = (): FavoriteCategory => {
    const chosen = favorites.favoriteCategory();
    return isFavoriteCategory(chosen) ? chosen : "全部";
  };
  const installedOf = (id: string): InstalledPlugin | undefined =>
    catalog.installedPlugins().find((app) => app.manifest.id === id);
  const tiles = createMemo(() => {
    const known = catalog.catalog();
    const needle = query().trim().toLowerCase();
    return favorites
      .favoriteIds()
      .map((id) => known.get(id) ?? placeholderEntry(id))
      .filter((entry) => {
        const text = favoriteSearchText(entry);
        return (!needle || text.includes(needle)) && inFavoriteCategory(text, category());
      });
  });

  const tileIdAt = (x: number, y: number): string | undefined =>
    (document.elementFromPoint(x, y)?.closest("[data-favorite-id]") as HTMLElement | null)?.dataset.favoriteId;

  const focusables = () =>
    [...dialog.querySelectorAll<HTMLElement>("button, input")].filter((el) => !(el as HTMLButtonElement).disabled);

  onMount(() => {
    void load();
    requestAnimationFrame(() => search?.focus());
    const onFocus = () => void load();
    const onMove = (e: PointerEvent) => gesture.move(e.clientX, e.clientY);
    const onUp = (e: PointerEvent) => gesture.up(tileIdAt(e.clientX, e.clientY));
    window.addEventListener("focus", onFocus);
    document.addEventListener("pointermove", onMove);
    document.addEventListener("pointerup", onUp);
    onCleanup(() => {
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("pointermove", onMove);
      document.removeEventListener("pointerup", onUp);
      gesture.reset();
    });
  });

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      props.onClose();
      return;
    }
    if (e.key !== "Tab") return;
    const list = focusables();
    if (list.length === 0) return;
    const first = list[0];
    const last = list[list.length - 1];
    if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
  };

  return (
    <Portal mount={document.body}>
      <div
        class="vask-favorites-overlay"
        onMouseDown={(e) => {
          if (e.target === e.currentTarget) props.onClose();
        }}
      >
        <div
          ref={dialog}
          class="vask-favorites-dialog"
          role="dialog"
          aria-modal="true"
          aria-label="收藏应用"
          onKeyDown={onKeyDown}
        >
          <header class="vask-favorites-header">
            <h2 class="vask-favorites-title">收藏应用</h2>
            <button
              type="button"
              class="vask-favorites-all"
              onClick={() => {
                props.onClose();
                window.dispatchEvent(new CustomEvent("vask:open-apps", { detail: { tab: "all" } }));
              }}
            >
              全部应用
            </button>
            <button type="button" class="vask-favorites-close" aria-label="关闭收藏" onClick={() => props.onClose()}>
              ×
            </button>
          </header>
          <input
            ref={search}
            class="vask-favorites-search"
            type="search"
            aria-label="搜索收藏应用"
            placeholder="搜索收藏应用"
            value={query()}
            onInput={(e) => setQuery(e.currentTarget.value)}
          />
          <div class="vask-favorites-toolbar">
            <div class="vask-favorites-categories" role="group">
              <For each={FAVORITE_CATEGORIES}>
                {(name) => (
                  <button
                    type="button"
                    class="vask-favorites-category"
                    aria-pressed={category() === name}
                    onClick={() =>
                      void favorites.setFavoriteCategory(name).catch((e) => props.toast(messageOf(e), "error"))
                    }
                  >
                    {name}
                  </button>
                )}
              </For>
            </div>
            <button
              type="button"
              class="vask-favorites-sort"
              aria-pressed={gesture.sortMode()}
              onClick={() => gesture.setSortMode(!gesture.sortMode())}
            >
              {gesture.sortMode() ? "完成排序" : "编辑排序"}
            </button>
          </div>
          <Show when={warning() || favorites.favoritesError()}>
            <div class="vask-favorites-warning" role="alert">
              <span>{warning() || favorites.favoritesError()}</span>
              <button type="button" class="vask-favorites-retry" disabled={loading()} onClick={() => void load()}>
                重试同步
              </button>
            </div>
          </Show>
          <Show when={loadedOnce()} fallback={<p class="vask-favorites-loading">正在读取收藏…</p>}>
            <Show
              when={tiles().length > 0}
              fallback={
                <p class="vask-favorites-empty">
                  {query().trim() ? "没有匹配的应用" : "在应用菜单中收藏常用应用，即可从这里打开"}
                </p>
              }
            >
              <div class={`vask-favorites-grid${gesture.sortMode() ? " is-sorting" : ""}`}>
                <For each={tiles()}>
                  {(entry) => (
                    <button
                      type="button"
                      class="vask-favorites-tile"
                      classList={{ "is-selected": gesture.selected() === entry.id }}
                      data-favorite-id={entry.id}
                      title={gesture.sortMode() ? "按住拖动排序；右键管理应用" : entry.name}
                      onPointerDown={(e) => {
                        if (e.button === 0) gesture.down(entry.id, e.clientX, e.clientY);
                      }}
                      onClick={() => gesture.click(entry.id)}
                      onContextMenu={(e) => {
                        e.preventDefault();
                        props.openMenu(entry.id, e.clientX, e.clientY);
                      }}
                      onDragStart={(e) => e.preventDefault()}
                    >
                      <AppIcon
                        plugin={installedOf(entry.id)}
                        iconUrl={entry.iconUrl}
                        installed={installedOf(entry.id) !== undefined}
                      />
                      <span class="vask-favorites-name">{entry.name}</span>
                      <Show when={!installedOf(entry.id)}>
                        <span class="vask-favorites-missing">未安装</span>
                      </Show>
                    </button>
                  )}
                </For>
              </div>
            </Show>
          </Show>
          <footer class="vask-favorites-footer">账号云端同步 · 右键或长按管理应用 · 长按后拖动排序</footer>
        </div>
      </div>
    </Portal>
  );
}
