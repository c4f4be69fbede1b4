import { Show, createSignal } from "solid-js";
import { t } from "../../i18n";
import type { MarketEntry } from "../../services/daemon/extTypes";
import type { UploadResult } from "../../services/daemon/extensions";
import { MarketImage } from "../MarketImage";
import { AccessPanel } from "../access/AccessPanel";
import { type AccessPanelClient, createAccessPanelStore } from "../access/accessPanelStore";
import { useRelayedImage, withIconVersion } from "./AppCard";
import { formatCount, formatReviewDate, iconLetter, stageBadgeKey } from "./appsFormat";
import type { CoverCache } from "./coverCache";

// The author's page for one published app: its icon and cover, who may use it, and the way to take
// it off the marketplace. Editing the listing's texts is not offered yet.

export interface EditClient extends AccessPanelClient {
  uploadAppIcon(id: string, file: Blob): Promise<UploadResult>;
  uploadScreenshot(id: string, file: Blob): Promise<UploadResult>;
  deleteScreenshot(id: string, shotId: string): Promise<{ ok: boolean }>;
}

const failureText = (result: { error?: string; message?: string }) =>
  result.message || result.error || t("apps.action.failed");

export function AppEdit(props: {
  entry: MarketEntry;
  client: EditClient;
  covers: CoverCache;
  iconVersion: number;
  busy: boolean;
  toast(text: string, level: "success" | "error"): void;
  /** After a change: the icon's version rises and the lists reload. */
  onIconChanged(): void;
  onChanged(): void;
  onUnpublish(): void;
  onBack(): void;
}) {
  const e = () => props.entry;
  const id = () => props.entry.id;
  const relayed = useRelayedImage();
  const [uploading, setUploading] = createSignal<"icon" | "cover" | null>(null);
  const [armed, setArmed] = createSignal(false);
  const access = createAccessPanelStore({
    id: props.entry.id,
    client: props.client,
    onChanged: () => props.onChanged(),
  });

  async function run(kind: "icon" | "cover", work: () => Promise<boolean>): Promise<void> {
    if (uploading()) return;
    setUploading(kind);
    try {
      if (!(await work())) return;
      await props.covers.refetch(id());
      props.onChanged();
    } finally {
      setUploading(null);
    }
  }

  const uploadIcon = (file: File) =>
    run("icon", async () => {
      const result = await props.client.uploadAppIcon(id(), file);
      if (!result.ok) return (props.toast(failureText(result), "error"), false);
      props.toast(t("apps.edit.iconUpdated"), "success");
      props.onIconChanged();
      return true;
    });

  const uploadCover = (file: File) =>
    run("cover", async () => {
      const result = await props.client.uploadScreenshot(id(), file);
      if (!result.ok) return (props.toast(failureText(result), "error"), false);
      props.toast(t("apps.edit.coverUploaded"), "success");
      return true;
    });

  function deleteCover(): void {
    if (!armed()) return void setArmed(true);
    setArmed(false);
    const shot = props.covers.shots(id())?.[0];
    if (!shot?.id) return;
    void run("cover", async () => {
      const result = await props.client.deleteScreenshot(id(), shot.id!);
      if (!result.ok) return (props.toast(t("apps.action.failed"), "error"), false);
      props.toast(t("apps.edit.coverDeleted"), "success");
      return true;
    });
  }

  const picked = (handle: (file: File) => unknown) => (ev: Event & { currentTarget: HTMLInputElement }) => {
    const file = ev.currentTarget.files?.[0];
    ev.currentTarget.value = "";
    if (file) void handle(file);
  };
  const field = (label: string, hint: string, value: string | undefined, multiline = false) => (
    <label class="apps-edit-field">
      <span>{label}</span>
      {multiline ? <textarea value={value ?? ""} readOnly /> : <input value={value ?? ""} readOnly />}
      <small>{hint}</small>
    </label>
  );

  return (
    <section class="apps-edit" data-app-id={id()}>
      <button type="button" class="apps-detail-back" onClick={() => props.onBack()}>
        ← {t("apps.edit.back")}
      </button>
      <header class="apps-edit-head">
        <h2>{t("apps.edit.title")}</h2>
        <p>
          {e().name} <code>{id()}</code>
        </p>
        <p class="apps-desc">{t("apps.edit.sub")}</p>
      </header>
      <div class="apps-edit-body">
        <section class="apps-edit-basic">
          <h3>{t("apps.edit.basic")}</h3>
          <div class="apps-edit-icon">
            <span class="apps-app-icon apps-app-icon--lg" aria-hidden="true">
              {iconLetter(e().name)}
              <Show when={relayed(withIconVersion(e().iconUrl, props.iconVersion))} keyed>
                {(src) => <MarketImage src={src} class="apps-app-icon-img" />}
              </Show>
            </span>
            <label class="apps-edit-pick">
              {uploading() === "icon" ? t("apps.action.busy") : t("apps.edit.changeIcon")}
              <input type="file" accept="image/*" hidden disabled={!!uploading()} onChange={picked(uploadIcon)} />
            </label>
          </div>
          {field(t("apps.edit.name"), t("apps.edit.nameHint"), e().name)}
          {field(t("apps.edit.desc"), t("apps.edit.descHint"), e().description, true)}
          {field(t("apps.edit.tags"), t("apps.edit.tagsHint"), (e().tags ?? []).join(", "))}
          {field(t("apps.edit.version"), t("apps.edit.versionHint"), e().version)}
          <div class="apps-edit-cover">
            <h4>{t("apps.edit.cover")}</h4>
            <Show
              when={props.covers.cover(id())}
              fallback={
                <label class="apps-edit-drop">
                  {uploading() === "cover" ? t("apps.action.busy") : t("apps.edit.uploadCover")}
                  <small>{t("apps.edit.coverSize")}</small>
                  <input type="file" accept="image/*" hidden disabled={!!uploading()} onChange={picked(uploadCover)} />
                </label>
              }
            >
              {(src) => (
                <>
                  <MarketImage src={src()} class="apps-edit-cover-img" />
                  <label class="apps-edit-pick">
                    {uploading() === "cover" ? t("apps.action.busy") : t("apps.edit.changeCover")}
                    <input
                      type="file"
                      accept="image/*"
                      hidden
                      disabled={!!uploading()}
                      onChange={picked(uploadCover)}
                    />
                  </label>
                  <button
                    type="button"
                    classList={{ "apps-edit-delete-cover": true, "is-armed": armed() }}
                    disabled={!!uploading()}
                    onClick={deleteCover}
                  >
                    {armed() ? t("apps.edit.deleteCoverConfirm") : t("apps.edit.deleteCover")}
                  </button>
                </>
              )}
            </Show>
          </div>
        </section>
        <AccessPanel store={access} />
        <section class="apps-edit-info">
          <h3>{t("apps.edit.info")}</h3>
          <dl>
            <dt>{t("apps.edit.status")}</dt>
            <dd>{t(stageBadgeKey(e().stage))}</dd>
            <dt>{t("apps.edit.downloads")}</dt>
            <dd>{formatCount(e().downloads)}</dd>
            <dt>{t("apps.edit.rating")}</dt>
            <dd>
              {typeof e().rating === "number" ? e().rating!.toFixed(1) : "-"} ({e().rating_count ?? 0})
            </dd>
            <dt>{t("apps.edit.publishedAt")}</dt>
            <dd>{e().published_at || e().updated_at ? formatReviewDate(e().published_at || e().updated_at) : "-"}</dd>
          </dl>
        </section>
        <section class="apps-edit-danger">
          <h3>{t("apps.edit.danger")}</h3>
          <p>{t("apps.edit.dangerDesc")}</p>
          <button
            type="button"
            class="apps-edit-unpublish is-danger"
            disabled={props.busy}
            onClick={() => props.onUnpublish()}
          >
            {t("apps.edit.unpublish")}
          </button>
          <button type="button" disabled>
            {t("apps.edit.delete")}
          </button>
        </section>
      </div>
      <footer class="apps-edit-bar">
        <span>{t("apps.edit.saveTip")}</span>
        <button type="button" onClick={() => props.onBack()}>
          {t("apps.edit.cancel")}
        </button>
        <button type="button" disabled title={t("apps.comingSoon")}>
          {t("apps.edit.save")}
        </button>
      </footer>
    </section>
  );
}
