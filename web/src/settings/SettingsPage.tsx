import { useNavigate, useParams } from "@solidjs/router";
import { For, Suspense } from "solid-js";
import { Dynamic } from "solid-js/web";
import { t } from "../i18n";
import { PageFrame } from "../shell/PageFrame";
import { SECTION_COMPONENTS, SETTINGS_SECTION_IDS, type SettingsSectionId, resolveSettingsSection } from "./sections";
import { SettingsLoading } from "./widgets";
import "./settings.css";

/** The settings page: the sections' navigation beside the chosen section. */
export default function SettingsPage() {
  const params = useParams<{ section?: string }>();
  const navigate = useNavigate();
  const current = () => resolveSettingsSection(params.section);
  const choose = (id: SettingsSectionId) => navigate(`/settings/${id}`, { replace: true });
  const title = (id: SettingsSectionId) => t(`settings.nav.${id}`);
  return (
    <PageFrame title={t("nav.settings")} hideHeader>
      <div class="tond-settings-body">
        <nav class="tond-settings-nav" aria-label={t("nav.settings")}>
          <For each={SETTINGS_SECTION_IDS}>
            {(id) => (
              <button
                type="button"
                class="tond-settings-nav-item"
                classList={{ "tond-settings-nav-item--active": current() === id }}
                aria-current={current() === id ? "page" : undefined}
                data-section={id}
                onClick={() => choose(id)}
              >
                {title(id)}
              </button>
            )}
          </For>
        </nav>
        <select
          class="tond-settings-select"
          aria-label={t("nav.settings")}
          value={current()}
          onChange={(e) => choose(e.currentTarget.value as SettingsSectionId)}
        >
          <For each={SETTINGS_SECTION_IDS}>{(id) => <option value={id}>{title(id)}</option>}</For>
        </select>
        <div class="tond-settings-content" data-section={current()}>
          <Suspense fallback={<SettingsLoading />}>
            <Dynamic component={SECTION_COMPONENTS[current()]} />
          </Suspense>
        </div>
      </div>
    </PageFrame>
  );
}
