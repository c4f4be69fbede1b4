import { For, Show, createEffect, on, onCleanup, onMount } from "solid-js";
import { friendText, friendTextOf } from "../friendTexts";
import { AttachmentCard } from "../AttachmentCard";
import { Avatar } from "../Avatar";
import { PeerMenu } from "../PeerMenu";
import type { AttachmentRef } from "../friendFiles";
import { clockTime, eventText, phaseLabel, timeOf } from "../friendLabels";
import { systemClock } from "../../shared/clock";
import { anchorKey, deviceTarget, parseAddress } from "../workspace/address";
import { createReadingTracker } from "../workspace/readingTracker";
import type { FriendsWorkspaceStore } from "../workspace/friendsWorkspaceStore";
import type { FriendMessage } from "../workspace/types";
import { BackButton } from "./BackButton";
import { Composer } from "./Composer";
import { networkBadge } from "./network";
import { type NameBook, conversationTitle, personName } from "./titles";

const FINAL = new Set(["delivered", "partial", "rejected", "expired"]);

/**
 * The status of an outgoing message: an ending reported by its state or its delivery, else
 * "pending" while the service has not taken it, else "queued" while the recipient has not.
 */
export function messageStatus(m: { state?: string; delivery?: string }): string | null {
  if (m.state && FINAL.has(m.state)) return m.state;
  if (m.delivery && FINAL.has(m.delivery)) return m.delivery;
  if (m.state === "pending") return "pending";
  if (m.state === "queued" || m.delivery === "sent" || m.delivery === "queued") return "queued";
  return null;
}

export interface ConversationViewProps {
  store: FriendsWorkspaceStore;
  book: NameBook;
  /** Opens the own pane's share dialog for the first own device that can share. */
  onShare: () => void;
  runPeerCommand: (operation: "remark" | "remove" | "block", params: Record<string, unknown>) => Promise<unknown>;
  bindFileInput?: (input: HTMLInputElement) => void;
}

const dayOf = (m: FriendMessage) => timeOf(m.createdAt)?.toDateString() ?? "";

export function ConversationView(props: ConversationViewProps) {
  const store = props.store;
  const address = () => parseAddress(store.state().selected);
  const title = () => conversationTitle(props.book, store.state().selected ?? "");
  const friend = () => {
    const a = address();
    return a?.kind === "person" ? store.friends().find((f) => f.userId === a.peer) : undefined;
  };
  const localDevices = () =>
    new Set(
      store
        .ownDevices()
        .filter((d) => d.local)
        .map((d) => d.deviceId),
    );
  const subtitle = () =>
    store.canRunTasks()
      ? friendText("friends.deviceChat")
      : address()?.kind === "device"
        ? friendText("friends.sharedDevice")
        : friendText("friends.personal");
  const incomingRequest = () => {
    const a = address();
    return a?.kind === "person" ? store.requests().find((r) => r.requesterId === a.peer) : undefined;
  };
  let scroller: HTMLDivElement | undefined;
  // Where the reader is in the conversation: captured while scrolling, put back after every change
  // of the content (a page loaded, a send shown) and of the size.
  const tracker = createReadingTracker({
    clock: systemClock,
    frame: (callback) => requestAnimationFrame(callback),
    position: store.position,
    setPosition: store.setPosition,
    savePosition: store.savePosition,
    newerCursor: store.newerCursor,
    loadHistory: store.loadHistory,
  });
  onMount(() => onCleanup(tracker.attach(scroller!)));
  createEffect(
    on(
      () => [store.state().selected, store.messages(), store.pendingSends().length],
      () => {
        if (store.scrollToBottom()) store.setPosition({ atBottom: true, key: "", seq: 0, offset: 0 });
        tracker.restore();
      },
      { defer: true },
    ),
  );

  const senderAvatar = (m: FriendMessage) =>
    m.direction === "out"
      ? store.profile()?.avatar
      : store.friends().find((f) => f.userId === (m.peer ?? address()?.peer))?.avatar;
  const senderName = (m: FriendMessage) =>
    m.direction === "out"
      ? personName(props.book, props.book.me ?? "")
      : m.peer
        ? personName(props.book, m.peer)
        : title();

  return (
    <section class="friends-conversation" aria-label={title()}>
      <header class="friends-conversation-header">
        <BackButton onBack={() => store.setDetail(false)} />
        <Avatar url={friend()?.avatar} name={title()} size={32} />
        <div class="friends-conversation-heading">
          <h2 class="friends-conversation-title">
            {title()}
            <Show when={store.canRunTasks()}>
              <span class="friends-ai-badge">AI</span>
            </Show>
          </h2>
          <span class="friends-conversation-subtitle">{subtitle()}</span>
        </div>
        <Show when={deviceTarget(store.state().selected)}>
          {(target) => {
            const badge = () => networkBadge(store.connectionMode(target()));
            return (
              <span class="friends-network" data-mode={badge().mode} title={badge().hint}>
                {badge().text}
              </span>
            );
          }}
        </Show>
        <Show when={friend()}>
          {(f) => (
            <>
              <button type="button" class="friends-button" onClick={() => props.onShare()}>
                {friendText("friends.share")}
              </button>
              <PeerMenu
                userId={f().userId}
                displayName={title()}
                remark={f().remark}
                showDelete
                run={props.runPeerCommand}
                onChanged={() => void store.refresh(true)}
              />
            </>
          )}
        </Show>
      </header>
      <div class="friends-history" ref={scroller}>
        <Show when={store.olderCursor() !== null}>
          <button type="button" class="friends-link friends-more" onClick={() => void store.loadHistory("older")}>
            {friendText("friends.moreHistory")}
          </button>
        </Show>
        <For each={store.messages()}>
          {(m, i) => (
            <>
              <Show when={i() === 0 || dayOf(store.messages()[i() - 1]) !== dayOf(m)}>
                <div class="friends-date-line">{timeOf(m.createdAt)?.toLocaleDateString() ?? ""}</div>
              </Show>
              <Show
                when={m.direction !== "event"}
                fallback={
                  <div class="friends-event" data-friend-message={anchorKey(m)} data-friend-seq={m.seq}>
                    {eventText(m.eventKind)}
                  </div>
                }
              >
                <article
                  class="friends-message"
                  data-direction={m.direction}
                  data-friend-message={anchorKey(m)}
                  data-friend-seq={m.seq}
                >
                  <Avatar url={senderAvatar(m)} name={senderName(m)} size={28} />
                  <div class="friends-message-body">
                    <span class="friends-message-name">{senderName(m)}</span>
                    <Show when={m.agent?.type === "receipt"}>
                      <span class="friends-receipt">
                        {phaseLabel(m.agent?.phase)}
                        <Show when={m.routing?.source?.workspaceName}>{(name) => <> · {name()}</>}</Show>
                      </span>
                    </Show>
                    <Show when={m.expiredContent || m.text}>
                      <p class="friends-message-text">
                        {m.expiredContent ? friendText("friends.contentExpired") : m.text}
                      </p>
                    </Show>
                    <For
                      each={(m.attachments ?? []) as Array<{ id: string; name: string; kind: string; size: number }>}
                    >
                      {(file) => (
                        <AttachmentCard
                          file={
                            {
                              request: m.requestId ?? "",
                              attachment: file,
                              direction: m.direction === "out" ? "out" : "in",
                            } satisfies AttachmentRef
                          }
                          messageKind={m.kind ?? ""}
                          transfer={(m.attachmentStates ?? {})[file.id] as { state?: string } | undefined}
                          onChanged={() => void store.loadHistory("refresh")}
                        />
                      )}
                    </For>
                    <footer class="friends-message-meta">
                      <time>{clockTime(m.createdAt)}</time>
                      <Show when={m.direction === "out" && messageStatus(m)}>
                        {(status) => <span class="friends-message-status">{friendTextOf(`friends.${status()}`)}</span>}
                      </Show>
                      <Show when={m.direction === "out" && messageStatus(m) === "pending" && m.requestId}>
                        <button type="button" class="friends-link" onClick={() => void store.requery(m.requestId!)}>
                          {friendText("friends.retryMessage")}
                        </button>
                      </Show>
                      <Show
                        when={
                          m.direction === "in" &&
                          m.kind === "person.text" &&
                          m.routing?.source?.conversationKind === "agent" &&
                          m.requestId
                        }
                      >
                        <button type="button" class="friends-link" onClick={() => store.quoteReply(m.requestId!)}>
                          {friendText("friends.replyMessage")}
                        </button>
                      </Show>
                      <Show
                        when={
                          m.agent?.type === "receipt" &&
                          m.agent.sessionId &&
                          m.routing?.source?.accountId === props.book.me &&
                          localDevices().has(m.routing?.source?.deviceId ?? "")
                        }
                      >
                        <button
                          type="button"
                          class="friends-link"
                          onClick={() =>
                            window.dispatchEvent(new CustomEvent("vask:open-session", { detail: m.agent!.sessionId }))
                          }
                        >
                          {friendText("friends.openSession")}
                        </button>
                      </Show>
                    </footer>
                  </div>
                </article>
              </Show>
            </>
          )}
        </For>
        <For each={store.pendingSends()}>
          {(send) => (
            <article class="friends-message friends-message--local" data-direction="out">
              <div class="friends-message-body">
                <p class="friends-message-text">{send.text}</p>
                <For each={send.files}>{(file) => <span class="friends-chip">{file.name}</span>}</For>
                <footer class="friends-message-meta">
                  <time>{clockTime(send.createdAt)}</time>
                  <Show
                    when={send.phase === "failed"}
                    fallback={
                      <span class="friends-message-status">
                        {friendText(
                          send.phase === "accepted"
                            ? "friends.localAccepted"
                            : send.phase === "saving"
                              ? "friends.localSaving"
                              : "friends.localSending",
                        )}
                      </span>
                    }
                  >
                    <span class="friends-message-status friends-message-status--failed">
                      {friendText("friends.localSendFailed")}
                      {send.error ? ` · ${friendTextOf(send.error)}` : ""}
                    </span>
                    <button type="button" class="friends-link" onClick={() => void store.retrySubmission(send.id)}>
                      {friendText("friends.retry")}
                    </button>
                  </Show>
                </footer>
              </div>
            </article>
          )}
        </For>
        <Show when={store.messages().length === 0 && store.pendingSends().length === 0 && !store.messagesLoading()}>
          <p class="friends-empty">{friendText("friends.noMessages")}</p>
        </Show>
      </div>
      <Show when={incomingRequest()}>
        {(request) => (
          <div class="friends-request">
            <span>{friendText("friends.requestReceived")}</span>
            <button
              type="button"
              class="friends-button"
              disabled={store.actionRunning()}
              onClick={() => void store.respond(request().id, false)}
            >
              {friendText("friends.decline")}
            </button>
            <button
              type="button"
              class="friends-button friends-button--primary"
              disabled={store.actionRunning()}
              onClick={() => void store.respond(request().id, true)}
            >
              {friendText("friends.accept")}
            </button>
          </div>
        )}
      </Show>
      <Show when={store.awayFromLatest()}>
        <button type="button" class="friends-latest" onClick={() => void store.loadHistory("latest")}>
          {friendText("friends.latestMessages")}
        </button>
      </Show>
      <Composer store={store} title={title()} bindFileInput={props.bindFileInput} />
    </section>
  );
}
