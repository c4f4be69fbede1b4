import { For, Show, createSignal, onMount } from "solid-js";
import { friendText, friendTextOf } from "../friendTexts";
import { LocalStoragePanel } from "../LocalStoragePanel";
import type { FriendsWorkspaceStore } from "../workspace/friendsWorkspaceStore";
import type { OwnDevice } from "../workspace/types";
import { BackButton } from "./BackButton";
import { networkBadge } from "./network";
import type { ReceptionPolicy } from "./receptionPolicy";
import { MAX_PROMPT } from "./receptionPolicy";
import { type NameBook, deviceName, personName } from "./titles";

export interface OwnPaneProps {
  store: FriendsWorkspaceStore;
  book: NameBook;
  policy: ReceptionPolicy;
  now: () => number;
  onRename: (device: OwnDevice) => void;
  onShare: (device: OwnDevice) => void;
}

export function OwnPane(props: OwnPaneProps) {
  const store = props.store;
  const me = () => props.book.me ?? "";
  const liveShares = (device: OwnDevice) =>
    device.shares.filter((s) => s.localConfirmed && !s.revoked && s.validUntil > props.now());
  const status = (device: OwnDevice) => {
    if (device.revoked) return friendText("friends.revokedDevice");
    const names = liveShares(device).map((s) => personName(props.book, s.peer));
    if (names.length) return friendText("friends.sharedWith", { name: names.join("、") });
    return device.canShare ? friendText("friends.ownOnly") : friendText("friends.shareOtherMachine");
  };
  return (
    <section class="friends-own" aria-label={friendText("friends.myDevices")}>
      <header class="friends-conversation-header">
        <BackButton onBack={() => store.setDetail(false)} />
        <h2 class="friends-conversation-title">{friendText("friends.myDevices")}</h2>
        <span class="friends-conversation-subtitle">{store.profile()?.nickname ?? ""}</span>
      </header>
      <div class="friends-own-body">
        <Show
          when={store.ownDevices().length > 0}
          fallback={
            <div class="friends-empty">
              <p>{store.ready() ? friendText("friends.loadingDevices") : friendText("friends.setupFailed")}</p>
              <button type="button" class="friends-button" onClick={() => void store.reloadOwnDevices()}>
                {friendText("friends.retry")}
              </button>
            </div>
          }
        >
          <ul class="friends-devices">
            <For each={store.ownDevices()}>
              {(device) => {
                const badge = () => networkBadge(store.connectionMode(`${me()}/${device.deviceId}`));
                return (
                  <li
                    class="friends-device"
                    onContextMenu={(event) => {
                      if (!device.canShare || !store.ready()) return;
                      event.preventDefault();
                      props.onShare(device);
                    }}
                  >
                    <span class="friends-device-glyph" aria-hidden="true">
                      {/mac/i.test(device.name) ? "💻" : "🖥"}
                    </span>
                    <span class="friends-device-lines">
                      <span class="friends-row-title">
                        {deviceName(device, device.deviceId)}
                        <Show when={device.local}>
                          <span class="friends-mark">{friendText("friends.local")}</span>
                        </Show>
                        <span class="friends-network" data-mode={badge().mode} title={badge().hint}>
                          {badge().text}
                        </span>
                      </span>
                      <span class="friends-row-preview">{status(device)}</span>
                    </span>
                    <button
                      type="button"
                      class="friends-button"
                      disabled={device.revoked || !store.ready()}
                      onClick={() => props.onRename(device)}
                    >
                      {friendText("friends.renameDevice")}
                    </button>
                    <button
                      type="button"
                      class="friends-button"
                      disabled={!device.canShare || !store.ready()}
                      onClick={() => props.onShare(device)}
                    >
                      {device.shares.some((s) => !s.revoked)
                        ? friendText("friends.manageShare")
                        : friendText("friends.share")}
                    </button>
                  </li>
                );
              }}
            </For>
          </ul>
        </Show>
        <LocalStoragePanel />
        <ReceptionPolicyPanel policy={props.policy} />
      </div>
    </section>
  );
}

function ReceptionPolicyPanel(props: { policy: ReceptionPolicy }) {
  const policy = props.policy;
  const [open, setOpen] = createSignal(true);
  onMount(() => void policy.ensureLoaded());
  return (
    <section class="friends-policy">
      <button type="button" class="friends-policy-toggle" aria-expanded={open()} onClick={() => setOpen(!open())}>
        {friendText("friends.reception.title")}
      </button>
      <Show when={open()}>
        <p class="friends-dialog-hint">{friendText("friends.reception.hint")}</p>
        <textarea
          class="friends-input"
          rows={5}
          maxLength={MAX_PROMPT}
          aria-label={friendText("friends.reception.prompt")}
          placeholder={friendText("friends.reception.prompt")}
          value={policy.prompt()}
          onInput={(event) => policy.setPrompt(event.currentTarget.value)}
        />
        <div class="friends-dialog-actions">
          <Show when={policy.status()}>{(key) => <span role="status">{friendTextOf(key())}</span>}</Show>
          <button
            type="button"
            class="friends-button friends-button--primary"
            disabled={policy.saving() || !policy.prompt().trim()}
            onClick={() => void policy.save()}
          >
            {friendText("friends.reception.save")}
          </button>
        </div>
      </Show>
    </section>
  );
}
