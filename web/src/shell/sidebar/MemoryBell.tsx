import Bell from "lucide-solid/icons/bell";
import { For, Show, onCleanup, onMount } from "solid-js";
import { t } from "../../i18n";
import { DropdownButton } from "../../ui/Dropdown";
import { showToast } from "../../ui/toast";
import { type MemoryInvites, inviteBankName } from "./memoryInvites";

const roleText = (role: string) =>
  t(role === "write" ? "settings.memory.hs.banks.role.write" : "settings.memory.hs.banks.role.read");

/** The memory-share invitations bell; hidden while nobody invited the user. */
export function MemoryBell(props: { invites: MemoryInvites }) {
  const invites = props.invites;
  onMount(() => onCleanup(invites.start()));
  return (
    <Show when={invites.invites().length > 0}>
      <DropdownButton
        placement="top"
        class="vask-memory-bell"
        panelClass="vask-memory-bell-panel"
        onOpenChange={(open) => open && void invites.load()}
        buttonClass="vask-memory-bell-button"
        label={t("notifications.title")}
        title={t("notifications.title")}
        face={
          <>
            <Bell size={16} aria-hidden="true" />
            <span class="vask-badge">{invites.invites().length}</span>
          </>
        }
      >
        {() => (
          <div class="vask-memory-invites">
            <div class="vask-memory-invites-title">{t("notifications.title")}</div>
            <For each={invites.invites()} fallback={<div>{t("notifications.empty")}</div>}>
              {(invite) => (
                <div class="vask-memory-invite" data-invite-id={invite.id}>
                  <div>
                    <strong>{invite.owner}</strong>{" "}
                    {t("notifications.inviteTail", { bank: inviteBankName(invite), role: roleText(invite.role) })}
                  </div>
                  <div class="vask-memory-invite-actions">
                    <For each={[true, false]}>
                      {(accept) => (
                        <button
                          type="button"
                          disabled={invites.busy() !== null}
                          onClick={() =>
                            invites
                              .answer(invite, accept)
                              .catch((error) =>
                                showToast(error instanceof Error ? error.message : String(error), "error"),
                              )
                          }
                        >
                          {t(accept ? "notifications.accept" : "notifications.decline")}
                        </button>
                      )}
                    </For>
                  </div>
                </div>
              )}
            </For>
          </div>
        )}
      </DropdownButton>
    </Show>
  );
}
