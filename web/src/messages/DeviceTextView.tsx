import { For, Show, onCleanup, onMount } from "solid-js";
import { pageText } from "./friendsPageTexts";
import { formatDate } from "./formatDate";
import { type DeviceTextStore, TEXT_MAX, deviceId, friendLabel, sentStatusKey } from "./deviceTextStore";

/** Text messages with friends' shared devices; for one friend when opened for a peer. */
export function DeviceTextView(props: { store: DeviceTextStore; onBack?: () => void }) {
  const store = props.store;
  onMount(() => void store.start());
  onCleanup(() => store.stop());
  const senderName = (accountId: string | undefined) => {
    const f = store.friendList().find((x) => x.userId === accountId);
    return f?.nickname || accountId || "";
  };
  return (
    <div class="msg-tab msg-device-text">
      <div class="msg-toolbar">
        <Show when={props.onBack}>
          <button type="button" class="msg-button" onClick={() => props.onBack?.()}>
            {"← " + pageText("friends")}
          </button>
        </Show>
        <p class="msg-note">{pageText("textOnlyHint")}</p>
        <span class="msg-spacer" />
        <button type="button" class="msg-button" onClick={() => void store.sync(true)}>
          {pageText("syncMessages")}
        </button>
      </div>
      <Show when={store.friendsFailed()}>
        <p class="msg-note msg-note--warn">{pageText("error")}</p>
      </Show>
      <div class="msg-form-row">
        <Show when={!store.fixedPeer}>
          <select
            aria-label={pageText("chooseFriend")}
            value={store.friend() ?? ""}
            onChange={(e) => void store.chooseFriend(e.currentTarget.value || null)}
          >
            <option value="">{pageText("chooseFriend")}</option>
            <For each={store.friendList()}>{(f) => <option value={f.userId}>{friendLabel(f)}</option>}</For>
          </select>
        </Show>
        <select
          aria-label={pageText("chooseDevice")}
          value={store.device() ?? ""}
          disabled={store.devices().length === 0}
          onChange={(e) => store.setDevice(e.currentTarget.value || null)}
        >
          <option value="">{pageText("chooseDevice")}</option>
          <For each={store.devices()}>{(d) => <option value={deviceId(d)}>{d.name || deviceId(d)}</option>}</For>
        </select>
      </div>
      <Show when={store.noSharedDevice()}>
        <p class="msg-note msg-note--warn">{pageText("noSharedDevice")}</p>
      </Show>
      <Show when={store.reply()}>
        <p class="msg-note">
          {pageText("replyToMessage")}{" "}
          <button type="button" class="msg-link" onClick={() => store.cancelReply()}>
            {pageText("cancel")}
          </button>
        </p>
      </Show>
      <form
        class="msg-compose"
        onSubmit={(e) => {
          e.preventDefault();
          void store.send();
        }}
      >
        <textarea
          aria-label={pageText("messageDraft")}
          placeholder={pageText("messageDraft")}
          maxLength={TEXT_MAX}
          value={store.text()}
          onInput={(e) => store.setText(e.currentTarget.value)}
        />
        <button type="submit" class="msg-button msg-button--primary" disabled={!store.canSend()}>
          {pageText("sendText")}
        </button>
      </form>
      <Show when={store.sendFailed()}>
        <p class="msg-note msg-note--warn">{pageText("error")}</p>
      </Show>
      <Show when={store.syncFailed()}>
        <p class="msg-note msg-note--warn">{pageText("messageSyncFailed")}</p>
      </Show>
      <h3>{pageText("receivedMessages")}</h3>
      <Show when={store.received().length > 0} fallback={<p class="msg-empty">{pageText("messageEmpty")}</p>}>
        <ul class="msg-list" data-list="received">
          <For each={store.received()}>
            {(m) => (
              <li class="msg-text-item">
                <span class="msg-row-title">
                  {m.authenticated ? senderName(m.sender?.accountId) : pageText("messageRejected")}
                </span>
                <span class="msg-row-time">{formatDate(m.receivedAt)}</span>
                <p class="msg-text-body">{m.text ?? pageText("messageUnavailable")}</p>
                <p class="msg-note">{pageText("messageUntrusted")}</p>
                <Show when={m.authenticated && m.requestId}>
                  <button type="button" class="msg-link" onClick={() => store.startReply(m)}>
                    {pageText("replyText")}
                  </button>
                </Show>
              </li>
            )}
          </For>
        </ul>
      </Show>
      <h3>{pageText("sentMessages")}</h3>
      <ul class="msg-list" data-list="sent">
        <For each={store.sent()}>
          {(m) => (
            <li class="msg-text-item">
              <span class="msg-row-title">{pageText(sentStatusKey(m.state))}</span>
              <span class="msg-row-time">{formatDate(m.createdAt)}</span>
              <p class="msg-text-body">{m.text ?? pageText("messageUnavailable")}</p>
              <Show when={m.lastError}>
                <p class="msg-note msg-note--warn">{pageText("messageSyncFailed")}</p>
              </Show>
            </li>
          )}
        </For>
      </ul>
    </div>
  );
}
