import { Match, Show, Switch, createSignal } from "solid-js";
import { t } from "../i18n";
import { Dropdown } from "../ui/Dropdown";
import { ConfirmDialog, PromptDialog } from "../ui/dialogs";
import { showToast } from "../ui/toast";
import { friendErrorText } from "./friendErrorText";
import "./social.css";

/** The friend service commands the menu runs; the owner passes its store's. */
export type PeerCommand = (
  operation: "remark" | "remove" | "block",
  params: Record<string, unknown>,
) => Promise<unknown>;

export interface PeerMenuProps {
  userId: string;
  displayName: string;
  remark?: string;
  showDelete: boolean;
  run: PeerCommand;
  onChanged?: () => void;
}

type Asking = "remark" | "delete" | "block" | null;

/** Remark, delete and block for one friend, behind a "more" button. */
export function PeerMenu(props: PeerMenuProps) {
  const [asking, setAsking] = createSignal<Asking>(null);
  const perform = async (operation: "remark" | "remove" | "block", params: Record<string, unknown>) => {
    try {
      await props.run(operation, { peer: props.userId, ...params });
      props.onChanged?.();
    } catch (error) {
      showToast(friendErrorText(error), "error");
    }
  };
  return (
    <>
      <Dropdown
        class="friend-peer-menu"
        placement="auto"
        trigger={(open, toggle) => (
          <button
            type="button"
            class="friend-peer-menu-button"
            aria-haspopup="menu"
            aria-expanded={open()}
            aria-label={t("messages.peerMenu.more")}
            title={t("messages.peerMenu.more")}
            onClick={toggle}
          >
            ⋯
          </button>
        )}
      >
        {(close) => (
          <div role="menu" class="friend-peer-menu-list">
            <button type="button" role="menuitem" onClick={() => (close(), setAsking("remark"))}>
              {t("messages.peerMenu.remark")}
            </button>
            <Show when={props.showDelete}>
              <button type="button" role="menuitem" onClick={() => (close(), setAsking("delete"))}>
                {t("messages.peerMenu.deleteFriend")}
              </button>
            </Show>
            <button type="button" role="menuitem" onClick={() => (close(), setAsking("block"))}>
              {t("messages.peerMenu.block")}
            </button>
          </div>
        )}
      </Dropdown>
      <Switch>
        <Match when={asking() === "remark"}>
          <PromptDialog
            title={t("messages.peerMenu.remarkTitle")}
            initialValue={props.remark ?? ""}
            allowEmpty
            onSubmit={(name) => void perform("remark", { name: name.trim() })}
            onClose={() => setAsking(null)}
          />
        </Match>
        <Match when={asking() === "delete"}>
          <ConfirmDialog
            title={t("messages.peerMenu.deleteFriend")}
            message={t("messages.peerMenu.deleteFriendConfirm", { name: props.displayName })}
            onConfirm={() => void perform("remove", {})}
            onClose={() => setAsking(null)}
          />
        </Match>
        <Match when={asking() === "block"}>
          <ConfirmDialog
            title={t("messages.peerMenu.block")}
            message={t("messages.peerMenu.blockConfirm")}
            onConfirm={() => void perform("block", {})}
            onClose={() => setAsking(null)}
          />
        </Match>
      </Switch>
    </>
  );
}
