import { t } from "../../i18n";
import { StandalonePlaceholder } from "./StandalonePlaceholder";

// Loaded on demand; the profile area replaces this module with its page.
export default function ProfilePage() {
  return <StandalonePlaceholder page="profile" title={t("nav.profile")} />;
}
