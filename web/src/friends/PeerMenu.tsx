import { Match, Switch, createSignal } from "solid-js";
import { friendText } from "./friendTexts";
import { DropdownMenu } from "../ui/Dropdown";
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
      <DropdownMenu
        class="friend-peer-menu"
        placement="auto"
        buttonClass="friend-peer-menu-button"
        label={friendText("messages.peerMenu.more")}
        title={friendText("messages.peerMenu.more")}
        face="⋯"
        listClass="friend-peer-menu-list"
        items={[
          { label: friendText("messages.peerMenu.remark"), run: () => setAsking("remark") },
          ...(props.showDelete
            ? [{ label: friendText("messages.peerMenu.deleteFriend"), run: () => setAsking("delete") }]
            : []),
          { label: friendText("messages.peerMenu.block"), run: () => setAsking("block") },
        ]}
      />
      <Switch>
        <Match when={asking() === "remark"}>
          <PromptDialog
            title={friendText("messages.peerMenu.remarkTitle")}
            initialValue={props.remark ?? ""}
            allowEmpty
            onSubmit={(name) => void perform("remark", { name: name.trim() })}
            onClose={() => setAsking(null)}
          />
        </Match>
        <Match when={asking() === "delete"}>
          <ConfirmDialog
            title={friendText("messages.peerMenu.deleteFriend")}
            message={friendText("messages.peerMenu.deleteFriendConfirm", { name: props.displayName })}
            onConfirm={() => void perform("remove", {})}
            onClose={() => setAsking(null)}
          />
        </Match>
        <Match when={asking() === "block"}>
          <ConfirmDialog
            title={friendText("messages.peerMenu.block")}
            message={friendText("messages.peerMenu.blockConfirm")}
            onConfirm={() => void perform("block", {})}
            onClose={() => setAsking(null)}
          />
        </Match>
      </Switch>
    </>
  );
}
