import { t } from "../../i18n";
import { StandalonePlaceholder } from "./StandalonePlaceholder";

// Loaded on demand; the timers area replaces this module with its page.
export default function TimersPage() {
  return <StandalonePlaceholder page="timers" title={t("timer.list.title")} />;
}
