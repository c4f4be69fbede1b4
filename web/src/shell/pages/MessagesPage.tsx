import { t } from "../../i18n";
import { StandalonePlaceholder } from "./StandalonePlaceholder";

// Loaded on demand; the messages area replaces this module with its page.
export default function MessagesPage() {
  return <StandalonePlaceholder page="messages" title={t("nav.messages")} />;
}
