import { For, Show, createResource, createSignal, onMount } from "solid-js";
import { t, type TextKey } from "../../i18n";
import type { InstalledPlugin, MarketEntry } from "../../services/daemon/extTypes";
import type { ReviewResult, TipSummary } from "../../services/daemon/extensions";
import { MarketImage } from "../MarketImage";
import { openTipDialog } from "../tips/TipDialogHost";
import type { AppsActions } from "./appsActions";
import { changelogLines } from "./changelog";
import type { CoverCache } from "./coverCache";
import {
  developerName,
  formatCount,
  formatReviewDate,
  hasMobileUi,
  iconLetter,
  ratingStars,
  relativeTime,
  reviewUserLabel,
} from "./appsFormat";
import { permissionKeys } from "./permissions";
import { useRelayedImage, withIconVersion } from "./AppCard";

// An app's page in the marketplace: what it is, what it asks for, what people say of it, and the
// ways to install, update, open, uninstall and tip it.

export interface DetailClient {
  fetchAppReviews(id: string, page?: number, limit?: number): Promise<{ total: number; items: unknown[] }>;
  submitAppReview(id: string, score: number, comment: string): Promise<ReviewResult>;
  fetchTipSummary(id: string): Promise<TipSummary>;
}

export const REVIEWS_PAGE = 20;

interface Review {
  user?: string;
  score: number;
  comment: string;
  date: unknown;
}

function reviewOf(item: unknown): Review {
  const r = (item && typeof item === "object" ? item : {}) as Record<string, unknown>;
  const user = r.user_id ?? r.userId;
  return {
    user: typeof user === "string" || typeof user === "number" ? String(user) : undefined,
    score: typeof r.score === "number" ? r.score : 0,
    comment: typeof r.comment === "string" ? r.comment : "",
    date: r.created_at ?? r.createdAt,
  };
}

export function AppDetail(props: {
  entry: MarketEntry;
  installed?: InstalledPlugin;
  updateVersion?: string;
  actions: AppsActions;
  client: DetailClient;
  covers: CoverCache;
  iconVersion: number;
  now: () => number;
  backLabel: string;
  focusReviews: boolean;
  onBack: () => void;
}) {
  const e = () => props.entry;
  const id = () => props.entry.id;
  const relayed = useRelayedImage();
  const busy = () => props.actions.busyId() === id();
  const [reviews, { refetch: reloadReviews }] = createResource(id, (app) =>
    props.client.fetchAppReviews(app, 1, REVIEWS_PAGE),
  );
  const [tips, { refetch: reloadTips }] = createResource(id, (app) => props.client.fetchTipSummary(app));
  const [score, setScore] = createSignal(0);
  const [comment, setComment] = createSignal("");
  const [sending, setSending] = createSignal(false);
  const [reviewNote, setReviewNote] = createSignal<{ type: "error" | "success"; text: string }>();
  let composer: HTMLDivElement | undefined;
  let textArea: HTMLTextAreaElement | undefined;

  onMount(() => {
    if (!props.focusReviews) return;
    requestAnimationFrame(() => {
      composer?.scrollIntoView({ block: "center" });
      textArea?.focus();
    });
  });

  async function submit(): Promise<void> {
    if (score() < 1) {
      setReviewNote({ type: "error", text: t("apps.detail.reviewPickScore") });
      return;
    }
    setSending(true);
    setReviewNote(undefined);
    try {
      const result = await props.client.submitAppReview(id(), score(), comment().trim());
      if (!result.ok) {
        setReviewNote({ type: "error", text: result.message || result.error || t("apps.action.failed") });
        return;
      }
      setReviewNote({ type: "success", text: t("apps.detail.reviewSuccess") });
      setScore(0);
      setComment("");
      void reloadReviews();
    } finally {
      setSending(false);
    }
  }

  const shots = () => props.covers.shots(id()) ?? [];
  const openable = () => props.actions.openability(id()) !== "none";
  const own = () => e().owned === true;
  const shown = () => (reviews()?.items ?? []).map(reviewOf);
  const stage = () => (typeof e().stage === "string" && e().stage ? e().stage! : "release");
  const perms = () => permissionKeys(e().permissions, props.installed?.manifest.permissions);
  const button = (key: TextKey, run: () => void, extra: { danger?: boolean; label?: string } = {}) => (
    <button
      type="button"
      classList={{ "apps-detail-action": true, "is-danger": !!extra.danger }}
      disabled={busy()}
      onClick={run}
    >
      {busy() ? t("apps.action.busy") : (extra.label ?? t(key))}
    </button>
  );

  return (
    <section class="apps-detail" data-app-id={id()}>
      <button type="button" class="apps-detail-back" onClick={() => props.onBack()}>
        ← {t("apps.detail.back", { tab: props.backLabel })}
      </button>
      <header class="apps-detail-head">
        <div class="apps-detail-banner" data-image-state={props.covers.loading(id()) ? "loading" : undefined}>
          <Show when={props.covers.cover(id())}>
            {(src) => <MarketImage src={src()} class="apps-detail-banner-img" />}
          </Show>
          <span class="apps-detail-banner-tag">{e().tags?.[0] || t("apps.brand")}</span>
        </div>
        <span class="apps-app-icon apps-app-icon--lg" aria-hidden="true">
          {iconLetter(e().name)}
          <Show when={relayed(withIconVersion(e().iconUrl, props.iconVersion))}>
            {(src) => <MarketImage src={src()} class="apps-app-icon-img" />}
          </Show>
        </span>
        <h2 class="apps-detail-name">{e().name}</h2>
        <Show when={hasMobileUi(e())}>
          <span class="apps-mobile-badge" title={t("apps.mobile.hint")}>
            {t("apps.mobile.badge")}
          </span>
        </Show>
        <div class="apps-detail-dev">
          {developerName(e())} <span class="apps-detail-verified">{t("apps.detail.verified")}</span>
        </div>
        <Show when={(tips()?.count ?? 0) > 0}>
          <span class="apps-tip-chip">
            {t("apps.tip.summaryChip", {
              count: tips()!.count.toLocaleString(),
              points: tips()!.total_points.toLocaleString(),
            })}
          </span>
        </Show>
        <div class="apps-detail-meta">
          <span>★ {typeof e().rating === "number" ? e().rating!.toFixed(1) : "-"}</span>
          <span>
            {formatCount(e().downloads_7d ?? e().downloads)} {t("apps.meta.downloads")}
          </span>
          <span>v{e().version ?? "-"}</span>
          <Show when={e().updated_at}>
            <span class="apps-detail-updated" title={e().updated_at}>
              {relativeTime(e().updated_at, props.now())}
            </span>
          </Show>
        </div>
      </header>
      <div class="apps-detail-actions">
        <Show when={props.installed} fallback={button("apps.action.install", () => void props.actions.install(e()))}>
          <Show
            when={props.updateVersion}
            fallback={<Show when={openable()}>{button("apps.action.open", () => void props.actions.open(id()))}</Show>}
          >
            {(version) =>
              button("apps.mine.updateTo", () => void props.actions.update(id()), {
                label: t("apps.mine.updateTo", { version: version() }),
              })
            }
          </Show>
          {button("apps.action.uninstall", () => void props.actions.uninstall(id()), { danger: true })}
        </Show>
        <button
          type="button"
          class="apps-detail-tip"
          disabled={own()}
          title={own() ? t("apps.tip.selfTip") : t("apps.tip.action")}
          onClick={() =>
            openTipDialog({ id: id(), name: e().name, author: developerName(e()) }, () => void reloadTips())
          }
        >
          🎁 {t("apps.tip.action")}
        </button>
        <button
          type="button"
          class="apps-detail-rate"
          onClick={() => composer?.scrollIntoView({ block: "center", behavior: "smooth" })}
        >
          {t("apps.detail.rate")}
        </button>
      </div>
      <Show when={shots().length > 0}>
        <section class="apps-detail-section apps-detail-shots">
          <h3>{t("apps.detail.screenshots")}</h3>
          <div class="apps-detail-shot-row">
            <For each={shots()}>
              {(shot, i) => <MarketImage src={shot.url} alt={`${e().name} ${i() + 1}`} loading="lazy" />}
            </For>
          </div>
        </section>
      </Show>
      <section class="apps-detail-section">
        <h3>{t("apps.detail.about")}</h3>
        <p class="apps-detail-about">{e().description || t("apps.detail.noDescription")}</p>
      </section>
      <section class="apps-detail-section apps-detail-changelog">
        <h3>{t("apps.detail.changelog")}</h3>
        <Show when={changelogLines(e().changelog).length > 0} fallback={<p>{t("apps.detail.noChangelog")}</p>}>
          <p class="apps-detail-changelog-meta">
            <Show when={e().changelog_version}>v{e().changelog_version} </Show>
            <Show when={e().changelog_at}>{formatReviewDate(e().changelog_at)}</Show>
          </p>
          <For each={changelogLines(e().changelog)}>
            {(line) =>
              line.kind === "heading" ? (
                <h4>{line.text}</h4>
              ) : line.kind === "item" ? (
                <li>{line.text}</li>
              ) : (
                <p>{line.text}</p>
              )
            }
          </For>
        </Show>
      </section>
      <section class="apps-detail-section apps-detail-info">
        <h3>{t("apps.detail.info")}</h3>
        <dl>
          <dt>{t("apps.detail.version")}</dt>
          <dd>{e().version ?? "-"}</dd>
          <dt>{t("apps.detail.stage")}</dt>
          <dd>{stage()}</dd>
          <dt>{t("apps.detail.ratingCount")}</dt>
          <dd>{e().rating_count ?? 0}</dd>
          <dt>{t("apps.detail.updatedAt")}</dt>
          <dd>{e().updated_at ? formatReviewDate(e().updated_at) : "-"}</dd>
          <dt>{t("apps.detail.permissions")}</dt>
          <dd class="apps-detail-perms">
            {perms()
              .map((key) => t(key))
              .join(" · ")}
          </dd>
        </dl>
      </section>
      <section class="apps-detail-section apps-detail-reviews">
        <h3>{t("apps.detail.reviews")}</h3>
        <div class="apps-detail-score">
          <strong>{typeof e().rating === "number" ? e().rating!.toFixed(1) : "-"}</strong>
          <span class="apps-stars">{ratingStars(e().rating)}</span>
          <span>
            {e().rating_count ? t("apps.detail.ratingPeople", { count: e().rating_count! }) : t("apps.detail.noRating")}
          </span>
        </div>
        <Show when={!reviews.loading} fallback={<p class="apps-detail-reviews-note">{t("apps.loading")}</p>}>
          <Show
            when={shown().length > 0}
            fallback={<p class="apps-detail-reviews-note">{t("apps.detail.noReviews")}</p>}
          >
            <ul class="apps-review-list">
              <For each={shown()}>
                {(review) => (
                  <li class="apps-review">
                    <span class="apps-review-avatar" aria-hidden="true">
                      {iconLetter(review.user ?? "匿")}
                    </span>
                    <span class="apps-review-user">{reviewUserLabel(review.user)}</span>
                    <span class="apps-stars">{ratingStars(review.score)}</span>
                    <span class="apps-review-date">{formatReviewDate(review.date)}</span>
                    <p class="apps-review-comment">{review.comment}</p>
                  </li>
                )}
              </For>
            </ul>
            <Show when={(reviews()?.total ?? 0) > shown().length}>
              <p class="apps-detail-reviews-note">
                {t("apps.detail.reviewTotal", { total: reviews()!.total, shown: shown().length })}
              </p>
            </Show>
          </Show>
        </Show>
        <div class="apps-review-composer" ref={composer}>
          <div class="apps-review-stars">
            <For each={[1, 2, 3, 4, 5]}>
              {(n) => (
                <button
                  type="button"
                  aria-label={String(n)}
                  aria-pressed={score() >= n}
                  classList={{ "is-lit": score() >= n }}
                  onClick={() => setScore(n)}
                >
                  {score() >= n ? "★" : "☆"}
                </button>
              )}
            </For>
          </div>
          <textarea
            ref={textArea}
            placeholder={t("apps.detail.reviewPlaceholder")}
            value={comment()}
            onInput={(ev) => setComment(ev.currentTarget.value)}
          />
          <button type="button" class="apps-review-submit" disabled={sending()} onClick={() => void submit()}>
            {sending() ? t("apps.detail.reviewSubmitting") : t("apps.detail.submitReview")}
          </button>
          <Show when={reviewNote()}>
            {(note) => (
              <p class="apps-review-note" classList={{ "is-error": note().type === "error" }} role="status">
                {note().text}
              </p>
            )}
          </Show>
        </div>
      </section>
      <p class="apps-footer-hint">{t("apps.hint.footerDetail")}</p>
    </section>
  );
}
