import { For, Show, createSignal } from "solid-js";
import { t, type TextKey } from "../../i18n";
import type { MarketEntry } from "../../services/daemon/extTypes";
import { MarketImage, type MarketImageState } from "../MarketImage";
import { useImageLoader } from "../imageLoader";
import { cardDownloads } from "./appsLists";
import { developerName, formatCount, hasMobileUi, iconLetter, relevanceBars, stageBadgeKey } from "./appsFormat";
import type { AppsTab } from "./appsRoute";
import { highlightParts } from "./highlight";

export interface AppCardProps {
  entry: MarketEntry;
  index: number;
  tab: AppsTab;
  /** The active search, whose matches the name marks. */
  query?: string;
  rank?: number;
  updateVersion?: string;
  /** The card's buttons; left out where the card only shows. */
  actions?: AppCardActions;
  /** The first screenshot, and whether it is still being read. */
  cover?: string;
  coverLoading?: boolean;
  iconVersion?: number;
  onOpen?: () => void;
  onMenu?: (x: number, y: number) => void;
  /** The published tab's "upload image" link. */
  onUploadImage?: () => void;
}

/**
 * Only images the daemon relays are shown: an address that names neither a marketplace asset nor
 * the daemon would have the page load from the network directly, so it is left out.
 */
export function useRelayedImage(): (src: string | undefined) => string | undefined {
  const images = useImageLoader();
  return (src) => (src && images.daemonUrlFor(src) !== undefined ? src : undefined);
}

/** The icon's address with "v=<n>" once the author has changed it, so the new one is fetched. */
export function withIconVersion(url: unknown, version: number): string | undefined {
  if (typeof url !== "string" || !url) return undefined;
  if (!(version > 0)) return url;
  return `${url}${url.includes("?") ? "&" : "?"}v=${version}`;
}

/**
 * The part of a card that waits for an image: marked busy with a shimmer while the image loads,
 * and left with what it holds (a colour, a letter) when there is no image or it fails.
 */
function ImageHolder(props: { class: string; src?: string; waiting?: boolean; imgClass: string; children?: unknown }) {
  const [state, setState] = createSignal<MarketImageState>("empty");
  const relayed = useRelayedImage();
  const loading = () => props.waiting || state() === "loading";
  return (
    <div
      class={props.class}
      data-image-state={loading() ? "loading" : state()}
      aria-busy={loading() ? "true" : undefined}
    >
      {props.children as never}
      <Show when={loading()}>
        <span class="apps-shimmer" aria-hidden="true" />
      </Show>
      <Show when={relayed(props.src)} keyed>
        {(src) => <MarketImage src={src} class={props.imgClass} onStateChange={setState} />}
      </Show>
    </div>
  );
}

export interface AppCardActions {
  installed: boolean;
  openable: boolean;
  busy: boolean;
  install(): void;
  update(): void;
  open(): void;
  uninstall(): void;
}

/** One app in a grid. Everything the service sends is shown as text. */
export function AppCard(props: AppCardProps) {
  const e = () => props.entry;
  return (
    <article
      class="apps-card apps-card--mid"
      data-app-id={e().id}
      tabindex="0"
      onClick={() => props.onOpen?.()}
      onKeyDown={(ev) => {
        if (ev.key === "Enter" && ev.target === ev.currentTarget) props.onOpen?.();
      }}
      onContextMenu={(ev) => {
        if (!props.onMenu) return;
        ev.preventDefault();
        props.onMenu(ev.clientX, ev.clientY);
      }}
    >
      <ImageHolder
        class={`apps-cover-art apps-cover-art--${(props.index + 1) % 4}`}
        src={props.cover}
        waiting={props.coverLoading}
        imgClass="apps-cover-img"
      >
        <Show when={props.rank !== undefined && props.rank <= 3}>
          <span class="apps-rank-badge">{props.rank}</span>
        </Show>
      </ImageHolder>
      <ImageHolder
        class={`apps-app-icon apps-app-icon--lg apps-gi-${props.index % 6}`}
        src={withIconVersion(e().iconUrl, props.iconVersion ?? 0)}
        imgClass="apps-app-icon-img"
      >
        <span class="apps-icon-letter" aria-hidden="true">
          {iconLetter(e().name)}
        </span>
      </ImageHolder>
      <h3 class="apps-card-name">
        <For each={highlightParts(e().name ?? "", props.query ?? "")}>
          {(part) => (part.match ? <mark>{part.text}</mark> : part.text)}
        </For>
        <Show when={e().visibility === "private"}>
          <span class="apps-private">🔒</span>
        </Show>
      </h3>
      <Show when={hasMobileUi(e())}>
        <span class="apps-mobile-badge" title={t("apps.mobile.hint")}>
          {t("apps.mobile.badge")}
        </span>
      </Show>
      <div class="apps-card-dev">{developerName(e())}</div>
      <p class="apps-card-desc">{e().description ?? ""}</p>
      <Show when={props.query}>
        <span class="apps-relevance" data-lit={relevanceBars(e()._semantic_score)}>
          <For each={[1, 2, 3]}>{(n) => <i classList={{ "is-lit": n <= relevanceBars(e()._semantic_score) }} />}</For>
        </span>
      </Show>
      <div class="apps-card-meta">
        <span class="apps-card-downloads">{formatCount(cardDownloads(e()))}</span>
        <span class="apps-card-rating">★ {typeof e().rating === "number" ? e().rating!.toFixed(1) : "-"}</span>
        <span class="apps-card-version">
          {props.updateVersion ? `→ v${props.updateVersion}` : e().version ? `v${e().version}` : ""}
        </span>
        <Show when={props.rank !== undefined}>
          <span class="apps-card-rank">#{props.rank}</span>
        </Show>
        <Show when={props.tab === "mine" && props.updateVersion}>
          <span class="apps-badge-update">{t("apps.mine.updatable")}</span>
        </Show>
        <Show when={props.tab === "published"}>
          <span class="apps-badge-stage">{t(stageBadgeKey(e().stage))}</span>
          <button
            type="button"
            class="apps-upload-image"
            onClick={(ev) => {
              ev.stopPropagation();
              props.onUploadImage?.();
            }}
          >
            {t("apps.published.uploadImage")}
          </button>
        </Show>
      </div>
      <Show when={props.actions}>
        {(actions) => <CardButtons actions={actions()} updatable={!!props.updateVersion} />}
      </Show>
      <Show when={props.tab === "published" && props.onUploadImage}>
        <div class="apps-card-actions">
          <button
            type="button"
            class="apps-card-action"
            onClick={(ev) => {
              ev.stopPropagation();
              props.onUploadImage?.();
            }}
          >
            {t("apps.action.edit")}
          </button>
        </div>
      </Show>
    </article>
  );
}

function CardButtons(props: { actions: AppCardActions; updatable: boolean }) {
  const a = () => props.actions;
  const button = (key: TextKey, run: () => void, danger = false) => (
    <button
      type="button"
      classList={{ "apps-card-action": true, "is-danger": danger }}
      disabled={a().busy}
      // The card opens on a click; its buttons do not.
      onClick={(e) => {
        e.stopPropagation();
        run();
      }}
    >
      {a().busy ? t("apps.action.busy") : t(key)}
    </button>
  );
  return (
    <div class="apps-card-actions">
      <Show when={a().installed} fallback={button("apps.action.install", a().install)}>
        <Show when={props.updatable} fallback={<Show when={a().openable}>{button("apps.action.open", a().open)}</Show>}>
          {button("apps.action.update", a().update)}
        </Show>
        {button("apps.action.uninstall", a().uninstall, true)}
      </Show>
    </div>
  );
}
