import SquarePen from "lucide-solid/icons/square-pen";
import { useAuthIssue } from "../auth/AuthGuard";
import { cloudIdentityKey, friendOwnerId } from "../auth/cloudIdentity";
import { t } from "../i18n";
import { useAgentFrame } from "./frameContext";

/**
 * What the sidebar holds. The sessions list with its account row takes this place; until it does,
 * the new-session button and the signed-in account with its sign-out stay reachable here.
 */
export function FrameSidebarContent() {
  const frame = useAgentFrame();
  const auth = useAuthIssue();
  // Read through the reactive key so the line follows a change of account.
  const userId = () => (cloudIdentityKey(), friendOwnerId());
  const newSessionLabel = () => `${t("nav.newSession")} · ${frame.shortcutLabel("session.new")}`;
  return (
    <div class="vask-frame-sidebar-content">
      <button type="button" class="vask-frame-new-session" title={newSessionLabel()} onClick={() => frame.openHome()}>
        <SquarePen size={14} aria-hidden="true" />
        <span>{t("nav.newSession")}</span>
      </button>
      <div class="vask-frame-sidebar-fill" />
      <div class="vask-signed-in" data-user-id={userId() ?? ""}>
        <span class="vask-signed-in-user">{userId() ?? ""}</span>
        <button type="button" class="vask-sign-out" onClick={() => void auth.logoutEverywhere()}>
          {t("common.logout")}
        </button>
      </div>
    </div>
  );
}
