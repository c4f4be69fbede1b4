import { Match, Show, Switch, onMount } from "solid-js";
import { t } from "../i18n";
import {
  SettingsCard,
  SettingsError,
  SettingsLoading,
  SettingsRow,
  SettingsSection,
  SettingsSegmented,
  SettingsSwitch,
} from "../settings/widgets";
import { useAccountServices } from "./accountServices";
import { createPrivacyStore } from "./privacyStore";
import "./account.css";

const key = <const Rest extends string>(rest: Rest) => `settings.privacy.${rest}` as const;

export default function PrivacySection() {
  const services = useAccountServices();
  const store = createPrivacyStore({ cloud: services.cloud });
  onMount(() => void store.reload());
  const p = () => store.privacy();
  return (
    <SettingsSection title={t(key("title"))}>
      <Switch>
        <Match when={store.load().kind === "loading"}>
          <SettingsLoading />
        </Match>
        <Match when={store.load().kind === "failed"}>
          <SettingsError message={(store.load() as { message: string }).message} onRetry={() => void store.reload()} />
        </Match>
        <Match when={store.load().kind === "ready"}>
          <Show when={store.error()}>
            <div class="vask-account-failure" role="alert">
              {store.error()}
            </div>
          </Show>
          <SettingsCard class="vask-privacy-card">
            <SettingsRow label={t(key("isPrivate"))} tip={t(key("isPrivateTip"))}>
              <SettingsSwitch
                title={t(key("isPrivate"))}
                checked={p().is_private}
                disabled={store.busy()}
                onChange={(next) => void store.set("is_private", next)}
              />
            </SettingsRow>
            <SettingsRow label={t(key("cardsFrom"))} tip={t(key("cardsFromTip"))}>
              <SettingsSegmented
                options={[
                  { value: "everyone", label: t(key("cardsFrom.everyone")) },
                  { value: "friends", label: t(key("cardsFrom.friends")) },
                ]}
                value={p().cards_from}
                disabled={store.busy()}
                onChange={(next) => void store.set("cards_from", next)}
              />
            </SettingsRow>
            <SettingsRow label={t(key("presenceVisible"))} tip={t(key("presenceVisibleTip"))}>
              <SettingsSegmented
                options={[
                  { value: "friends", label: t(key("presenceVisible.friends")) },
                  { value: "none", label: t(key("presenceVisible.none")) },
                ]}
                value={p().presence_visible}
                disabled={store.busy()}
                onChange={(next) => void store.set("presence_visible", next)}
              />
            </SettingsRow>
            <SettingsRow label={t(key("searchablePhone"))}>
              <SettingsSwitch
                title={t(key("searchablePhone"))}
                checked={p().searchable_phone}
                disabled={store.busy()}
                onChange={(next) => void store.set("searchable_phone", next)}
              />
            </SettingsRow>
            <SettingsRow label={t(key("searchableVaskId"))}>
              <SettingsSwitch
                title={t(key("searchableVaskId"))}
                checked={p().searchable_vask_id}
                disabled={store.busy()}
                onChange={(next) => void store.set("searchable_vask_id", next)}
              />
            </SettingsRow>
          </SettingsCard>
        </Match>
      </Switch>
    </SettingsSection>
  );
}
