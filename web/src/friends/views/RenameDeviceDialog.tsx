import { createSignal } from "solid-js";
import { friendText } from "../friendTexts";
import { isPresentableDeviceName } from "../deviceName";
import type { FriendsWorkspaceStore } from "../workspace/friendsWorkspaceStore";
import type { OwnDevice } from "../workspace/types";
import { DialogMessages } from "./AddFriendDialog";
import { FriendsDialog } from "./FriendsDialog";
import { deviceName } from "./titles";

export function RenameDeviceDialog(props: { store: FriendsWorkspaceStore; device: OwnDevice; onClose: () => void }) {
  const [name, setName] = createSignal(deviceName(props.device, props.device.deviceId));
  const [invalid, setInvalid] = createSignal("");
  const confirm = async () => {
    const next = name().trim();
    if (!next) return;
    if (!isPresentableDeviceName(next, props.device.deviceId)) {
      setInvalid("friends.deviceNameInvalid");
      return;
    }
    setInvalid("");
    await props.store.renameDevice(props.device.deviceId, next);
    if (!props.store.error()) props.onClose();
  };
  return (
    <FriendsDialog title={friendText("friends.renameDevice")} onClose={props.onClose}>
      <input
        class="friends-input"
        type="text"
        maxLength={64}
        aria-label={friendText("friends.deviceAlias")}
        placeholder={friendText("friends.deviceAlias")}
        value={name()}
        onInput={(event) => setName(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter" && !event.isComposing) {
            event.preventDefault();
            void confirm();
          }
        }}
      />
      <DialogMessages store={props.store} local={invalid()} />
      <div class="friends-dialog-actions">
        <button type="button" class="friends-button" onClick={() => props.onClose()}>
          {friendText("friends.cancel")}
        </button>
        <button
          type="button"
          class="friends-button friends-button--primary"
          disabled={!name().trim() || props.store.actionRunning()}
          onClick={() => void confirm()}
        >
          {friendText("friends.confirm")}
        </button>
      </div>
    </FriendsDialog>
  );
}
