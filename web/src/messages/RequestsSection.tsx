import { For, Show, createSignal, onMount } from "solid-js";
import { showToast } from "../ui/toast";
import { formatDate } from "./formatDate";
import { type FriendsPageKey, pageText } from "./friendsPageTexts";
import type { FriendPorts } from "./friendPorts";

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
  const [items, setItems] = createSignal<FriendRequest[]>([]);
  const [cursor, setCursor] = createSignal<string | null>(null);
  let generation = 0;
  const load = async (more = false) => {
    const mine = ++generation;
    const params: Record<string, unknown> = { direction: direction(), limit: 30 };
    if (more && cursor()) params.cursor = cursor();
    try {
      const page = await props.friends.command<{ items?: FriendRequest[]; nextCursor?: string | null }>(
        "requests.list",
        params,
      );
      if (mine !== generation) return;
      setItems((old) => (more ? [...old, ...(page.items ?? [])] : (page.items ?? [])));
      setCursor(page.nextCursor ?? null);
    } catch {
      if (mine === generation) showToast(pageText("error"), "error");
    }
  };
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
      <Show when={items().length > 0} fallback={<p class="msg-empty">{pageText("noRequests")}</p>}>
        <ul class="msg-list">
          <For each={items()}>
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
          </For>
        </ul>
      </Show>
      <Show when={cursor()}>
        <button type="button" class="msg-button msg-more" onClick={() => void load(true)}>
          {pageText("more")}
        </button>
      </Show>
    </section>
  );
}
