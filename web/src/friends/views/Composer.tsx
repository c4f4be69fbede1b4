import { For, Show, createSignal } from "solid-js";
import { friendText } from "../friendTexts";
import { FileComposerBar, useFileDrop } from "../FileComposerBar";
import type { FriendsWorkspaceStore } from "../workspace/friendsWorkspaceStore";
import { ExecutionPicker } from "./ExecutionPicker";

export const MAX_DRAFT = 15_000;
export const EMOJI = ["🙂", "👍", "😊", "🎉", "🙏", "❤️"];

/** Enter sends; Shift+Enter is a new line, and an Enter that ends an input method's composition is its own. */
export function isSendKey(event: KeyboardEvent): boolean {
  return event.key === "Enter" && !event.shiftKey && !event.isComposing && event.keyCode !== 229;
}

export function Composer(props: {
  store: FriendsWorkspaceStore;
  title: string;
  bindFileInput?: (input: HTMLInputElement) => void;
}) {
  const store = props.store;
  const [emojiOpen, setEmojiOpen] = createSignal(false);
  let box: HTMLDivElement | undefined;
  useFileDrop(() => box);

  const placeholder = () => {
    if (store.canSend()) return friendText("friends.placeholder", { name: props.title });
    if (store.isOwned()) return friendText("friends.missingReply");
    const peer = store.state().selected?.startsWith("person:") ? store.state().selected!.slice(7) : null;
    if (peer && store.requests().some((r) => r.requesterId === peer)) return friendText("friends.pendingRequest");
    return friendText("friends.noLongerFriend");
  };
  const quoted = () => {
    const id = store.replyRequest();
    if (!id) return null;
    const message = store.messages().find((m) => m.requestId === id);
    return (message?.text ?? "").slice(0, 80);
  };
  const send = () => {
    setEmojiOpen(false);
    void store.send();
  };

  return (
    <div class="friends-composer" ref={box}>
      <Show when={quoted() !== null}>
        <div class="friends-composer-reply">
          <span class="friends-composer-reply-label">{friendText("friends.replyMessage")}</span>
          <span class="friends-composer-reply-text">{quoted()}</span>
          <button type="button" class="friends-link" onClick={() => store.clearReply()}>
            {friendText("friends.cancelReply")}
          </button>
        </div>
      </Show>
      <FileComposerBar bindInput={props.bindFileInput} />
      <textarea
        class="friends-composer-input"
        rows={3}
        maxLength={MAX_DRAFT}
        placeholder={placeholder()}
        aria-label={placeholder()}
        disabled={!store.canSend()}
        value={store.draft()}
        onInput={(event) => store.writeDraft(event.currentTarget.value)}
        onKeyDown={(event) => {
          if (!isSendKey(event)) return;
          event.preventDefault();
          send();
        }}
      />
      <div class="friends-composer-tools">
        <div class="friends-emoji">
          <button
            type="button"
            class="friends-icon-button"
            aria-label={friendText("friends.emoji")}
            title={friendText("friends.emoji")}
            aria-expanded={emojiOpen()}
            disabled={!store.canSend()}
            onClick={() => setEmojiOpen(!emojiOpen())}
          >
            🙂
          </button>
          <Show when={emojiOpen()}>
            <div class="friends-emoji-panel" role="menu">
              <For each={EMOJI}>
                {(emoji) => (
                  <button
                    type="button"
                    role="menuitem"
                    onClick={() => {
                      store.writeDraft(store.draft() + emoji);
                      setEmojiOpen(false);
                    }}
                  >
                    {emoji}
                  </button>
                )}
              </For>
            </div>
          </Show>
        </div>
        <Show when={store.canRunTasks()}>
          <ExecutionPicker store={store} />
        </Show>
        <span class="friends-composer-hint">{friendText("friends.keyboard")}</span>
        <button type="button" class="friends-button friends-button--primary" disabled={!store.canSend()} onClick={send}>
          {friendText("friends.send")}
        </button>
      </div>
    </div>
  );
}
