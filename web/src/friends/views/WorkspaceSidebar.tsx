import { For, Show, createSignal } from "solid-js";
import { friendText } from "../friendTexts";
import { DropdownMenu } from "../../ui/Dropdown";
import { Avatar } from "../Avatar";
import { eventText, timeOf } from "../friendLabels";
import { deviceTarget, parseAddress } from "../workspace/address";
import type { FriendsWorkspaceStore } from "../workspace/friendsWorkspaceStore";
import type { ConversationRow } from "../workspace/types";
import { networkBadge } from "./network";
import { type NameBook, conversationTitle, deviceName, personName } from "./titles";

/** Hour and minute for today, else month and day. */
export function listTime(value: unknown, now: Date): string {
  const date = timeOf(value);
  if (!date) return "";
  if (date.toDateString() === now.toDateString())
    return date.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", hour12: false });
  return date.toLocaleDateString(undefined, { month: "numeric", day: "numeric" });
}

export const unreadText = (count: number) => (count > 99 ? "99+" : String(count));

function preview(row: ConversationRow): string {
  if (row.direction === "event") return eventText(row.eventKind);
  if (row.expiredContent) return friendText("friends.contentExpired");
  return row.text ?? "";
}

export interface WorkspaceSidebarProps {
  store: FriendsWorkspaceStore;
  book: NameBook;
  now: () => Date;
  onAdd: () => void;
}

export function WorkspaceSidebar(props: WorkspaceSidebarProps) {
  const store = props.store;
  const [expanded, setExpanded] = createSignal<string | null>(null);
  const needle = () => store.search().trim().toLowerCase();
  const matches = (...words: Array<string | undefined>) =>
    !needle() || words.some((w) => !!w && w.toLowerCase().includes(needle()));
  const me = () => props.book.me ?? "";
  const ownShown = () => store.ownDevices().filter((d) => matches(deviceName(d, d.deviceId)));
  const friendsShown = () =>
    store
      .friends()
      .filter((f) =>
        matches(f.remark, f.nickname, f.vaskId, ...(store.deviceLists()[f.userId] ?? []).map((d) => d.name)),
      );
  const viewLabel = () => {
    const viewAs = store.state().viewAs;
    if (viewAs === "me") return friendText("friends.me");
    const device = store.ownDevices().find((d) => d.deviceId === viewAs);
    return `${friendText("friends.me")}.${deviceName(device, viewAs)}`;
  };
  const switchView = (viewAs: string) => {
    store.setViewAs(viewAs);
    store.setTab("messages");
    store.showMe(false);
  };

  return (
    <aside class="friends-sidebar">
      <div class="friends-sidebar-top">
        <DropdownMenu
          class="friends-user"
          buttonClass="friends-user-button"
          face={
            <>
              <Avatar
                url={store.profile()?.avatar}
                name={store.profile()?.nickname ?? friendText("friends.me")}
                size={28}
              />
              <span>{viewLabel()}</span>
            </>
          }
          listClass="friends-menu"
          items={[
            { label: friendText("friends.viewPersonMessages"), run: () => switchView("me") },
            ...store
              .ownDevices()
              .filter((d) => d.local)
              .map((device) => ({
                label: `${friendText("friends.me")}.${deviceName(device, device.deviceId)} · ${friendText("friends.viewDeviceMessages")}`,
                run: () => switchView(device.deviceId),
              })),
            { label: friendText("friends.manageMyDevices"), run: () => store.showMe(true) },
          ]}
        />
        <button
          type="button"
          class="friends-icon-button"
          title={friendText("friends.allRead")}
          aria-label={friendText("friends.allRead")}
          disabled={!store.notificationCursor() || store.actionRunning()}
          onClick={() => void store.markAllRead()}
        >
          ✓
        </button>
        <button
          type="button"
          class="friends-icon-button"
          title={friendText("friends.refresh")}
          aria-label={friendText("friends.refresh")}
          onClick={() => void store.refresh(true)}
        >
          ↻
        </button>
      </div>
      <div class="friends-search-row">
        <input
          class="friends-input"
          type="search"
          placeholder={friendText("friends.search")}
          aria-label={friendText("friends.search")}
          value={store.search()}
          onInput={(event) => store.setSearch(event.currentTarget.value)}
        />
        <button
          type="button"
          class="friends-icon-button"
          title={friendText("friends.add")}
          aria-label={friendText("friends.add")}
          onClick={() => props.onAdd()}
        >
          +
        </button>
      </div>
      <div class="friends-tabs" role="tablist">
        <For each={["messages", "contacts"] as const}>
          {(tab) => (
            <button
              type="button"
              role="tab"
              class="friends-tab"
              aria-selected={store.state().tab === tab}
              onClick={() => store.setTab(tab)}
            >
              {friendText(`friends.${tab}`)}
            </button>
          )}
        </For>
      </div>
      <div class="friends-list">
        <Show
          when={store.state().tab === "messages"}
          fallback={
            <>
              <For each={ownShown()}>
                {(device) => (
                  <button
                    type="button"
                    class="friends-row"
                    onClick={() => store.select(`device:${me()}:${me()}:${device.deviceId}`)}
                  >
                    <span class="friends-device-glyph" aria-hidden="true">
                      {/mac/i.test(device.name) ? "💻" : "🖥"}
                    </span>
                    <span class="friends-row-title">{deviceName(device, device.deviceId)}</span>
                    <Show when={device.local}>
                      <span class="friends-mark">{friendText("friends.local")}</span>
                    </Show>
                  </button>
                )}
              </For>
              <For each={friendsShown()}>
                {(friend) => (
                  <div class="friends-friend">
                    <div class="friends-row">
                      <button
                        type="button"
                        class="friends-expand"
                        aria-expanded={expanded() === friend.userId}
                        aria-label={friendText("friends.device")}
                        onClick={() => {
                          const next = expanded() === friend.userId ? null : friend.userId;
                          setExpanded(next);
                          if (next) void store.loadDevices(next);
                        }}
                      >
                        {expanded() === friend.userId ? "▾" : "▸"}
                      </button>
                      <button
                        type="button"
                        class="friends-row-main"
                        onClick={() => store.select(`person:${friend.userId}`)}
                      >
                        <Avatar url={friend.avatar} name={personName(props.book, friend.userId)} size={28} />
                        <span class="friends-row-title">{personName(props.book, friend.userId)}</span>
                      </button>
                    </div>
                    <Show when={expanded() === friend.userId}>
                      <For each={store.deviceLists()[friend.userId] ?? []}>
                        {(device) => (
                          <button
                            type="button"
                            class="friends-row friends-row--device"
                            onClick={() => store.select(`device:${friend.userId}:${friend.userId}:${device.deviceId}`)}
                          >
                            <span class="friends-device-glyph" aria-hidden="true">
                              🖥
                            </span>
                            <span class="friends-row-title">{deviceName(device, device.deviceId)}</span>
                          </button>
                        )}
                      </For>
                    </Show>
                  </div>
                )}
              </For>
              <Show when={store.friendsCursor()}>
                <button type="button" class="friends-link friends-more" onClick={() => void store.moreFriends()}>
                  {friendText("friends.moreFriends")}
                </button>
              </Show>
              <Show when={ownShown().length === 0 && friendsShown().length === 0}>
                <p class="friends-empty">
                  {needle() ? friendText("friends.noResults") : friendText("friends.noFriends")}
                </p>
              </Show>
            </>
          }
        >
          <For each={store.conversations()}>
            {(row) => {
              const title = () => conversationTitle(props.book, row.conversation);
              const target = deviceTarget(row.conversation);
              const address = parseAddress(row.conversation);
              const friend = () => store.friends().find((f) => f.userId === address?.peer);
              return (
                <button
                  type="button"
                  class="friends-row friends-conversation-row"
                  aria-current={store.state().selected === row.conversation ? "true" : undefined}
                  onClick={() => store.select(row.conversation)}
                >
                  <Show
                    when={!target}
                    fallback={
                      <span class="friends-device-glyph" aria-hidden="true">
                        🖥
                      </span>
                    }
                  >
                    <Avatar url={friend()?.avatar} name={title()} size={32} />
                  </Show>
                  <span class="friends-row-lines">
                    <span class="friends-row-first">
                      <span class="friends-row-title">{title()}</span>
                      <Show when={target}>
                        {(tg) => {
                          const badge = () => networkBadge(store.connectionMode(tg()));
                          return (
                            <span class="friends-network" data-mode={badge().mode} title={badge().hint}>
                              {badge().text}
                            </span>
                          );
                        }}
                      </Show>
                      <time class="friends-row-time">{listTime(row.createdAt, props.now())}</time>
                    </span>
                    <span class="friends-row-preview">{preview(row)}</span>
                  </span>
                  <Show when={(row.unread ?? 0) > 0}>
                    <span class="friends-unread">{unreadText(row.unread!)}</span>
                  </Show>
                </button>
              );
            }}
          </For>
          <Show when={store.conversationsCursor() !== null}>
            <button type="button" class="friends-link friends-more" onClick={() => void store.moreConversations()}>
              {friendText("friends.moreFriends")}
            </button>
          </Show>
          <Show when={store.conversations().length === 0}>
            <p class="friends-empty">
              {store.loading()
                ? friendText("friends.loading")
                : needle()
                  ? friendText("friends.noResults")
                  : friendText("friends.noMessages")}
            </p>
          </Show>
        </Show>
      </div>
    </aside>
  );
}
