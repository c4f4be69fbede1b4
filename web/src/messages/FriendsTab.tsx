import { Show, createSignal, onMount } from "solid-js";
import { Avatar } from "../friends/Avatar";
import { PeerMenu } from "../friends/PeerMenu";
import type { FriendEntry } from "./deviceTextStore";
import { pageText } from "./friendsPageTexts";
import type { FriendPorts } from "./friendPorts";
import { PagedRows, createPagedList } from "./PagedList";

type Mode = "vaskId" | "phone";

/** The friend service's friends: listed, or searched by one field at a time. */
export function FriendsTab(props: { friends: FriendPorts; openThread: (peer: string) => void }) {
  const [mode, setMode] = createSignal<Mode>("vaskId");
  const [query, setQuery] = createSignal("");
  const [searched, setSearched] = createSignal(false);
  const [failed, setFailed] = createSignal(false);
  const list = createPagedList<FriendEntry>(
    (cursor) => {
      const text = query().trim();
      const params: Record<string, unknown> = { limit: 50 };
      if (text) params[mode()] = text;
      if (cursor) params.cursor = cursor;
      return props.friends.command(text ? "search" : "list", params);
    },
    () => setFailed(true),
  );
  const load = async (more = false) => {
    const searching = !!query().trim();
    if (!(await list.load(more))) return;
    setFailed(false);
    setSearched(searching);
  };
  onMount(() => void load());
  const name = (f: FriendEntry) => f.remark?.trim() || f.nickname || f.vaskId || f.userId;
  return (
    <div class="msg-tab msg-friends">
      <div class="msg-toolbar">
        <h3>{pageText("friends")}</h3>
        <p class="msg-note">{pageText("permissionsHint")}</p>
        <span class="msg-spacer" />
        <button type="button" class="msg-button" onClick={() => void load()}>
          {pageText("refresh")}
        </button>
      </div>
      <form
        class="msg-form-row"
        onSubmit={(e) => {
          e.preventDefault();
          void load();
        }}
      >
        <select aria-label={pageText("search")} value={mode()} onChange={(e) => setMode(e.currentTarget.value as Mode)}>
          <option value="vaskId">{pageText("vaskId")}</option>
          <option value="phone">{pageText("phone")}</option>
        </select>
        <input
          type="search"
          aria-label={pageText("search")}
          placeholder={pageText("search")}
          value={query()}
          onInput={(e) => setQuery(e.currentTarget.value)}
        />
        <button type="submit" class="msg-button">
          {pageText("search")}
        </button>
      </form>
      <Show when={failed()}>
        <p class="msg-note msg-note--warn">{pageText("error")}</p>
      </Show>
      <PagedRows
        items={list.items()}
        empty={searched() ? "noResults" : "noFriends"}
        hasMore={list.hasMore()}
        onMore={() => void load(true)}
      >
        {(f) => (
          <li class="msg-friend" data-friend={f.userId}>
            <Avatar url={f.avatar} name={name(f)} />
            <span class="msg-row-title">{name(f)}</span>
            <span class="msg-row-text">{f.vaskId || f.userId}</span>
            <span class="msg-spacer" />
            <button type="button" class="msg-button" onClick={() => props.openThread(f.userId)}>
              {pageText("send")}
            </button>
            <PeerMenu
              userId={f.userId}
              displayName={name(f)}
              remark={f.remark}
              showDelete
              run={(operation, params) => props.friends.command(operation, params)}
              onChanged={() => void load()}
            />
          </li>
        )}
      </PagedRows>
    </div>
  );
}
