import { For, Show, createSignal, onMount } from "solid-js";
import { Avatar } from "../friends/Avatar";
import { textOf } from "../i18n";
import { showToast } from "../ui/toast";
import { cardSummary, cardTime } from "./cardPayload";
import { relativeTime } from "./formatDate";
import { pageText } from "./friendsPageTexts";
import type { MessagesDeps } from "./messagesDeps";
import { RequestsSection } from "./RequestsSection";

interface Conversation {
  peer_id: string;
  avatar?: string;
  remark?: string;
  nickname?: string;
  vask_id?: string;
  updated_at?: unknown;
  last_card?: { type: string; text?: unknown; payload?: unknown };
  unread_count?: number;
}

/** Friend requests, then the card conversations with friends; a row opens that friend's texts. */
export function HistoryTab(props: { deps: MessagesDeps; openPeerTexts: (peer: string) => void }) {
  const [items, setItems] = createSignal<Conversation[]>([]);
  const [loading, setLoading] = createSignal(true);
  onMount(async () => {
    try {
      const answer = await props.deps.cloud.getCardConversations("friend");
      setItems(Array.isArray(answer?.items) ? answer.items : []);
    } catch {
      showToast(pageText("error"), "error");
    } finally {
      setLoading(false);
    }
  });
  const name = (c: Conversation) => c.remark?.trim() || c.nickname || c.vask_id || c.peer_id;
  return (
    <div class="msg-tab msg-history">
      <RequestsSection friends={props.deps.friends} now={() => props.deps.clock.now()} />
      <Show when={!loading()} fallback={<p class="msg-empty">{pageText("loading")}</p>}>
        <Show when={items().length > 0} fallback={<p class="msg-empty">{pageText("empty")}</p>}>
          <ul class="msg-list">
            <For each={items()}>
              {(c) => (
                <li>
                  <button
                    type="button"
                    class="msg-row msg-conversation"
                    data-peer={c.peer_id}
                    onClick={() => props.openPeerTexts(c.peer_id)}
                  >
                    <Avatar url={c.avatar} name={name(c)} />
                    <span class="msg-row-title">{name(c)}</span>
                    <span class="msg-row-text">
                      {c.last_card ? cardSummary(c.last_card, textOf(`card.type.${c.last_card.type}`)) : ""}
                    </span>
                    <span class="msg-row-time">{relativeTime(cardTime(c.updated_at), props.deps.clock.now())}</span>
                    <Show when={(c.unread_count ?? 0) > 0}>
                      <span class="msg-badge">{c.unread_count}</span>
                    </Show>
                  </button>
                </li>
              )}
            </For>
          </ul>
        </Show>
      </Show>
    </div>
  );
}
