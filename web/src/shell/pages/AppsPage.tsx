import { t } from "../../i18n";
import { StandalonePlaceholder } from "./StandalonePlaceholder";

// Loaded on demand; the apps area replaces this module with its page.
export default function AppsPage() {
  return <StandalonePlaceholder page="apps" title={t("nav.apps")} />;
}
