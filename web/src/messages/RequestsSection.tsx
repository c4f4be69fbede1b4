import { For, Show, createSignal, onMount } from "solid-js";
import { showToast } from "../ui/toast";
import { formatDate } from "./formatDate";
import { type FriendsPageKey, pageText } from "./friendsPageTexts";
import type { FriendPorts } from "./friendPorts";
import { PagedRows, createPagedList } from "./PagedList";

interface FriendRequest {
  id: string;
  status: string;
  requesterId: string;
  requesterName?: string;
  requesterVaskId?: string;
  recipientId: string;
  recipientName?: string;
  recipientVaskId?: string;
  createdAt?: string;
  expiresAt?: string;
}

const STATUS_KEYS: Record<string, FriendsPageKey> = {
  pending: "pending",
  accepted: "accepted",
  declined: "declined",
  withdrawn: "withdrawn",
  expired: "expired",
};

/** Friend requests of the friend service, incoming or outgoing, answered in place. */
export function RequestsSection(props: { friends: FriendPorts; now: () => number }) {
  const [direction, setDirection] = createSignal<"incoming" | "outgoing">("incoming");
  const list = createPagedList<FriendRequest>(
    (cursor) =>
      props.friends.command("requests.list", { direction: direction(), limit: 30, ...(cursor ? { cursor } : {}) }),
    () => showToast(pageText("error"), "error"),
  );
  const load = (more = false) => list.load(more);
  const act = async (operation: string, id: string) => {
    try {
      await props.friends.command(operation, { id });
    } catch {
      showToast(pageText("error"), "error");
    }
    await load();
  };
  onMount(() => void load());
  const open = (r: FriendRequest) => r.status === "pending" && !(r.expiresAt && Date.parse(r.expiresAt) <= props.now());
  return (
    <section class="msg-section msg-requests">
      <div class="msg-toolbar">
        <h3>{pageText("requests")}</h3>
        <For each={["incoming", "outgoing"] as const}>
          {(d) => (
            <button
              type="button"
              classList={{ "msg-chip": true, "msg-chip--on": direction() === d }}
              onClick={() => {
                setDirection(d);
                void load();
              }}
            >
              {pageText(d)}
            </button>
          )}
        </For>
      </div>
      <PagedRows items={list.items()} empty="noRequests" hasMore={list.hasMore()} onMore={() => void load(true)}>
        {(r) => {
          const incoming = () => direction() === "incoming";
          const name = () =>
            incoming()
              ? r.requesterName || r.requesterVaskId || r.requesterId
              : r.recipientName || r.recipientVaskId || r.recipientId;
          return (
            <li class="msg-request" data-request={r.id}>
              <span class="msg-row-title">{name()}</span>
              <span class="msg-row-text">
                {incoming() ? r.requesterVaskId : r.recipientVaskId} · {incoming() ? r.requesterId : r.recipientId}
              </span>
              <span class="msg-row-text">{pageText(STATUS_KEYS[r.status] ?? "pending")}</span>
              <span class="msg-row-time">{formatDate(r.createdAt)}</span>
              <Show when={open(r)}>
                <Show
                  when={incoming()}
                  fallback={
                    <button type="button" class="msg-button" onClick={() => void act("requests.withdraw", r.id)}>
                      {pageText("withdraw")}
                    </button>
                  }
                >
                  <button type="button" class="msg-button" onClick={() => void act("requests.decline", r.id)}>
                    {pageText("decline")}
                  </button>
                  <button
                    type="button"
                    class="msg-button msg-button--primary"
                    onClick={() => void act("requests.accept", r.id)}
                  >
                    {pageText("accept")}
                  </button>
                </Show>
              </Show>
            </li>
          );
        }}
      </PagedRows>
    </section>
  );
}
