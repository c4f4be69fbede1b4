import { t } from "../../i18n";
import { StandalonePlaceholder } from "./StandalonePlaceholder";

// Loaded on demand; the settings area replaces this module with its page.
export default function SettingsPage() {
  return <StandalonePlaceholder page="settings" title={t("nav.settings")} />;
}
