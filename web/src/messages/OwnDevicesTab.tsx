import { For, Show, createSignal, onCleanup, onMount } from "solid-js";
import { ConfirmDialog } from "../ui/dialogs";
import type { DevicesStore, OwnDevice } from "./devicesStore";
import { formatDate } from "./formatDate";
import { pageText } from "./friendsPageTexts";
import { type ManualGrant, PASTED_CARD_MAX, grantState } from "./manualGrant";

export function OwnDevicesTab(props: { store: DevicesStore; now: () => number }) {
  const store = props.store;
  const [revoking, setRevoking] = createSignal<OwnDevice | null>(null);
  const [revokingGrant, setRevokingGrant] = createSignal<ManualGrant | null>(null);
  const [friendId, setFriendId] = createSignal("");
  const [pasted, setPasted] = createSignal("");
  onMount(() => void store.load());
  onCleanup(() => store.stop());
  const friendName = (id: string | undefined) => store.friendList().find((f) => f.userId === id)?.nickname || id || "";
  return (
    <div class="msg-tab msg-devices">
      <div class="msg-toolbar">
        <p class="msg-note">{pageText("deviceEnrollmentHint")}</p>
        <span class="msg-spacer" />
        <button
          type="button"
          class="msg-button msg-button--primary"
          disabled={store.busy()}
          onClick={() => void store.register()}
        >
          {pageText("registerDevice")}
        </button>
        <button type="button" class="msg-button" onClick={() => void store.load()}>
          {pageText("refresh")}
        </button>
      </div>
      <Show when={store.errorKey()}>{(key) => <p class="msg-note msg-note--warn">{pageText(key())}</p>}</Show>
      <Show when={!store.loading()} fallback={<p class="msg-empty">{pageText("loading")}</p>}>
        <Show when={store.devices().length > 0} fallback={<p class="msg-empty">{pageText("noDevices")}</p>}>
          <ul class="msg-list">
            <For each={store.devices()}>
              {(d) => (
                <li class="msg-device" data-device={d.bundle?.deviceId}>
                  <span class="msg-row-title">{d.name || d.bundle?.deviceId}</span>
                  <span class="msg-row-text">{pageText(d.revokedAt ? "deviceRevoked" : "registeredPrivate")}</span>
                  <span class="msg-row-text">
                    {pageText("deviceKeyFingerprint")} {d.bundle?.keyId}
                  </span>
                  <span class="msg-row-time">{formatDate(d.createdAt)}</span>
                  <Show when={!d.revokedAt}>
                    <button type="button" class="msg-link" onClick={() => setRevoking(d)}>
                      {pageText("revokeDevice")}
                    </button>
                  </Show>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Show>

      <section class="msg-panel">
        <button
          type="button"
          class="msg-panel-head"
          aria-expanded={store.panelOpen()}
          onClick={() => store.togglePanel()}
        >
          {pageText("sharing")}
        </button>
        <Show when={store.panelOpen()}>
          <div class="msg-panel-body">
            <div class="msg-toolbar">
              <p class="msg-note">{pageText("shareHint")}</p>
              <span class="msg-spacer" />
              <button type="button" class="msg-button" onClick={() => void store.loadPanel()}>
                {pageText("refresh")}
              </button>
            </div>
            <Show when={store.notice()}>{(key) => <p class="msg-note msg-notice">{pageText(key())}</p>}</Show>
            <Show when={store.current()?.bundle}>
              {(bundle) => (
                <div class="msg-card-box">
                  <button type="button" class="msg-button" onClick={() => void store.copyCard()}>
                    {pageText("copyDeviceCard")}
                  </button>
                  <Show when={store.copied()}>{(key) => <span class="msg-note">{pageText(key())}</span>}</Show>
                  <p class="msg-note">{pageText("deviceCardHint")}</p>
                  <p class="msg-mono">{bundle().keyId}</p>
                </div>
              )}
            </Show>
            <Show
              when={store.current()?.grants?.humanKeyRegistered}
              fallback={
                <button
                  type="button"
                  class="msg-button msg-button--primary"
                  disabled={store.starting()}
                  onClick={() => void store.setUpVerification()}
                >
                  {pageText("verificationSetup")}
                </button>
              }
            >
              <p class="msg-note">{pageText("verificationReady")}</p>
            </Show>
            <div class="msg-grant-form">
              <select
                aria-label={pageText("chooseFriend")}
                value={friendId()}
                onChange={(e) => setFriendId(e.currentTarget.value)}
              >
                <option value="">{pageText("chooseFriend")}</option>
                <For each={store.friendList()}>
                  {(f) => (
                    <option value={f.userId}>
                      {(f.remark?.trim() || f.nickname || f.vaskId) + " · " + (f.vaskId || f.userId)}
                    </option>
                  )}
                </For>
              </select>
              <Show when={store.hasMoreFriends()}>
                <button type="button" class="msg-link" onClick={() => void store.moreFriends()}>
                  {pageText("more")}
                </button>
              </Show>
              <textarea
                aria-label={pageText("peerDeviceCard")}
                placeholder={pageText("peerDeviceCard")}
                maxLength={PASTED_CARD_MAX}
                value={pasted()}
                onInput={(e) => setPasted(e.currentTarget.value)}
              />
              <button
                type="button"
                class="msg-button msg-button--primary"
                disabled={
                  !store.current()?.grants?.humanKeyRegistered || !friendId() || !pasted().trim() || store.starting()
                }
                onClick={() => void store.grant(friendId(), pasted())}
              >
                {pageText("shareTextOnly")}
              </button>
            </div>
            <h3>{pageText("grantedDevices")}</h3>
            <Show
              when={(store.current()?.grants?.items ?? []).length > 0}
              fallback={<p class="msg-empty">{pageText("empty")}</p>}
            >
              <ul class="msg-list">
                <For each={store.current()?.grants?.items ?? []}>
                  {(g) => (
                    <li class="msg-grant" data-grant={g.id}>
                      <span class="msg-row-title">
                        {friendName(g.proposal?.peer?.accountId)} / {g.proposal?.peer?.deviceId}
                      </span>
                      <span
                        class="msg-row-text"
                        data-state={grantState(g, store.current()?.localTrust ?? [], props.now())}
                      >
                        {pageText(grantState(g, store.current()?.localTrust ?? [], props.now()))} ·{" "}
                        {formatDate(g.proposal?.validUntil)}
                      </span>
                      <span class="msg-mono">{g.proposal?.peer?.keyId}</span>
                      <Show when={!g.revokedAt}>
                        <button type="button" class="msg-link" onClick={() => setRevokingGrant(g)}>
                          {pageText("revokePermission")}
                        </button>
                      </Show>
                    </li>
                  )}
                </For>
              </ul>
            </Show>
          </div>
        </Show>
      </section>

      <Show when={revoking()}>
        {(d) => (
          <ConfirmDialog
            title={pageText("revokeDevice")}
            message={pageText("revokeDeviceConfirm")}
            onConfirm={() => void store.revoke(d().bundle?.deviceId ?? "")}
            onClose={() => setRevoking(null)}
          />
        )}
      </Show>
      <Show when={revokingGrant()}>
        {(g) => (
          <ConfirmDialog
            title={pageText("revokePermission")}
            message={pageText("revokePermissionConfirm")}
            onConfirm={() => void store.revokeGrant(g())}
            onClose={() => setRevokingGrant(null)}
          />
        )}
      </Show>
    </div>
  );
}
