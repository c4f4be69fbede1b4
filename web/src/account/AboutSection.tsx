import { t } from "../i18n";
import { SettingsCard, SettingsRow, SettingsSection, SmallButton } from "../settings/widgets";
import { AutoUpdateButton, CheckUpdatesButton } from "../update/UpdateButtons";
import { useAccountServices } from "./accountServices";
import { docsSiteUrl } from "./sites";
import "./account.css";

const key = <const Rest extends string>(rest: Rest) => `settings.about.${rest}` as const;

export default function AboutSection() {
  const services = useAccountServices();
  const version = () => services.runtimeInfo().appVersion?.trim() || t(key("unknown"));
  return (
    <SettingsSection title={t("settings.nav.about")}>
      <SettingsCard>
        <h3 class="vask-account-card-title">{t(key("versionTitle"))}</h3>
        <SettingsRow
          label={<span class="vask-about-version">{t(key("version"), { version: version() })}</span>}
          tip={t(key("versionTip"))}
        >
          <div class="vask-about-updates">
            <CheckUpdatesButton />
            <AutoUpdateButton />
          </div>
        </SettingsRow>
      </SettingsCard>
      <SettingsCard>
        <h3 class="vask-account-card-title">{t(key("docsTitle"))}</h3>
        <SettingsRow label={t(key("docsLabel"))} tip={t(key("docsTip"))}>
          <SmallButton onClick={() => void services.openUrl(docsSiteUrl())}>{t(key("docsOpen"))}</SmallButton>
        </SettingsRow>
      </SettingsCard>
    </SettingsSection>
  );
}
