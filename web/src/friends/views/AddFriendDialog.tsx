import { Show, createSignal } from "solid-js";
import { friendText, friendTextOf } from "../friendTexts";
import type { FriendsWorkspaceStore } from "../workspace/friendsWorkspaceStore";
import { FriendsDialog } from "./FriendsDialog";

export function AddFriendDialog(props: { store: FriendsWorkspaceStore; onClose: () => void }) {
  const [input, setInput] = createSignal("");
  const store = props.store;
  const sendRequest = async () => {
    if (!input().trim()) return;
    store.setNotice("");
    await store.inviteFriend(input());
    if (!store.error()) setInput("");
  };
  return (
    <FriendsDialog title={friendText("friends.add")} onClose={props.onClose}>
      <p class="friends-dialog-hint">{friendText("friends.inviteHint")}</p>
      <input
        class="friends-input"
        type="text"
        maxLength={100}
        placeholder={friendText("friends.invitation")}
        aria-label={friendText("friends.invitation")}
        value={input()}
        onInput={(event) => setInput(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.isComposing) {
            event.preventDefault();
            void sendRequest();
          }
        }}
      />
      <DialogMessages store={store} />
      <div class="friends-dialog-actions">
        <button
          type="button"
          class="friends-button"
          disabled={store.actionRunning()}
          onClick={() => void store.copyInvite()}
        >
          {friendText("friends.copyInvite")}
        </button>
        <button
          type="button"
          class="friends-button friends-button--primary"
          disabled={!input().trim() || store.actionRunning()}
          onClick={() => void sendRequest()}
        >
          {friendText("friends.sendRequest")}
        </button>
      </div>
    </FriendsDialog>
  );
}

/** The notice and error of the last dialog action. */
export function DialogMessages(props: { store: Pick<FriendsWorkspaceStore, "notice" | "error">; local?: string }) {
  return (
    <>
      <Show when={props.local || props.store.error()}>
        {(key) => (
          <p class="friends-dialog-error" role="alert">
            {friendTextOf(key())}
          </p>
        )}
      </Show>
      <Show when={!props.local && !props.store.error() && props.store.notice()}>
        {(key) => (
          <p class="friends-dialog-notice" role="status">
            {friendTextOf(key())}
          </p>
        )}
      </Show>
    </>
  );
}
