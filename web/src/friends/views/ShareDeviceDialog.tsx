import { For, Show, createMemo, createSignal } from "solid-js";
import { friendText, friendTextOf } from "../friendTexts";
import { Avatar } from "../Avatar";
import type { ShareDuration, ShareRequest, ShareVerification } from "../shareVerification";
import type { FriendsWorkspaceStore } from "../workspace/friendsWorkspaceStore";
import type { DeviceShare, OwnDevice } from "../workspace/types";
import { DialogMessages } from "./AddFriendDialog";
import { FriendsDialog } from "./FriendsDialog";
import { deviceName, personName } from "./titles";

/** 9999-12-31 23:59:59 UTC: the daemon's way of saying a share never ends. */
export const PERMANENT_UNTIL = 253_402_300_799_000;

const DURATIONS: Array<[ShareDuration, string]> = [
  ["permanent", "friends.sharePermanent"],
  ["month", "friends.shareMonth"],
  ["half-year", "friends.shareHalfYear"],
];

export function shareExpiryText(validUntil: number): string {
  if (validUntil === PERMANENT_UNTIL) return friendText("friends.sharePermanent");
  return friendText("friends.shareUntil", { date: new Date(validUntil).toLocaleDateString() });
}

/** The share of this device to `peer` that still counts: not revoked and not yet over. */
export function activeShare(device: OwnDevice, peer: string, now: number): DeviceShare | undefined {
  return device.shares.find((s) => s.peer === peer && !s.revoked && s.validUntil > now);
}

export interface ShareDeviceDialogProps {
  store: FriendsWorkspaceStore;
  device: OwnDevice;
  verification: ShareVerification;
  /** What the share asks for besides the friend and the duration. */
  request: () => Omit<ShareRequest, "peer" | "duration">;
  now: () => number;
  onClose: () => void;
}

export function ShareDeviceDialog(props: ShareDeviceDialogProps) {
  const store = props.store;
  const flow = props.verification;
  const [duration, setDuration] = createSignal<ShareDuration>("permanent");
  const [filter, setFilter] = createSignal("");
  const book = () => ({
    me: store.me(),
    friends: store.friends(),
    names: store.names(),
    ownDevices: store.ownDevices(),
    deviceLists: store.deviceLists(),
    viewAs: store.state().viewAs,
  });
  const device = () => store.ownDevices().find((d) => d.deviceId === props.device.deviceId) ?? props.device;
  const shown = createMemo(() => {
    const needle = filter().trim().toLowerCase();
    return store
      .friends()
      .filter((f) =>
        !needle ? true : [f.remark, f.nickname, f.vaskId].some((w) => w?.toLowerCase().includes(needle)),
      );
  });
  const share = (peer: string) => void flow.begin({ ...props.request(), peer, duration: duration() });
  const busy = () => flow.state().phase !== "idle" || store.actionRunning();
  let link: HTMLInputElement | undefined;
  return (
    <FriendsDialog title={friendText("friends.share")} onClose={props.onClose} class="friends-share-dialog">
      <p class="friends-share-device">{deviceName(device(), device().deviceId)}</p>
      <p class="friends-dialog-hint">{friendText("friends.shareHint")}</p>
      <fieldset class="friends-share-durations">
        <legend>{friendText("friends.shareDuration")}</legend>
        <For each={DURATIONS}>
          {([value, key]) => (
            <label>
              <input
                type="radio"
                name="friends-share-duration"
                value={value}
                checked={duration() === value}
                onChange={() => setDuration(value)}
              />
              {friendTextOf(key)}
            </label>
          )}
        </For>
      </fieldset>
      <Show when={flow.state().phase === "verifying"}>
        <div class="friends-verify" role="status">
          <p>{friendText("friends.verifying")}</p>
          <input
            ref={link}
            class="friends-input"
            readOnly
            aria-label={friendText("friends.verifyLink")}
            value={flow.state().url}
            onFocus={() => link?.select()}
          />
          <div class="friends-dialog-actions">
            <button type="button" class="friends-button" onClick={() => void flow.copyLink()}>
              {friendText("friends.copyVerifyLink")}
            </button>
            <button type="button" class="friends-button" onClick={() => void flow.reopen()}>
              {friendText("friends.verifyAgain")}
            </button>
          </div>
        </div>
      </Show>
      <Show when={flow.state().error || flow.state().notice}>
        {(key) => (
          <p class={flow.state().error ? "friends-dialog-error" : "friends-dialog-notice"} role="status">
            {friendTextOf(key())}
          </p>
        )}
      </Show>
      <DialogMessages store={store} />
      <input
        class="friends-input"
        type="search"
        placeholder={friendText("friends.shareChoose")}
        aria-label={friendText("friends.shareChoose")}
        value={filter()}
        onInput={(event) => setFilter(event.currentTarget.value)}
      />
      <Show
        when={store.friends().length > 0}
        fallback={<p class="friends-empty">{friendText("friends.shareFirst")}</p>}
      >
        <ul class="friends-share-list">
          <For each={shown()}>
            {(friend) => {
              const current = () => activeShare(device(), friend.userId, props.now());
              return (
                <li class="friends-share-row">
                  <Avatar url={friend.avatar} name={personName(book(), friend.userId)} size={28} />
                  <span class="friends-share-name">{personName(book(), friend.userId)}</span>
                  <Show
                    when={current()}
                    fallback={
                      <button
                        type="button"
                        class="friends-button friends-button--primary"
                        disabled={busy()}
                        onClick={() => share(friend.userId)}
                      >
                        {friendText("friends.share")}
                      </button>
                    }
                  >
                    {(s) => (
                      <>
                        <span class="friends-share-expiry">{shareExpiryText(s().validUntil)}</span>
                        <button
                          type="button"
                          class="friends-button"
                          disabled={busy()}
                          onClick={() => share(friend.userId)}
                        >
                          {friendText(s().localConfirmed ? "friends.updateShare" : "friends.verifyAgain")}
                        </button>
                        <button
                          type="button"
                          class="friends-button friends-button--danger"
                          disabled={busy()}
                          onClick={() => void store.revokeShare(s().id, s().revision)}
                        >
                          {friendText("friends.revokeShare")}
                        </button>
                      </>
                    )}
                  </Show>
                </li>
              );
            }}
          </For>
        </ul>
        <Show when={store.friendsCursor()}>
          <button type="button" class="friends-link" onClick={() => void store.moreFriends()}>
            {friendText("friends.moreFriends")}
          </button>
        </Show>
      </Show>
    </FriendsDialog>
  );
}
