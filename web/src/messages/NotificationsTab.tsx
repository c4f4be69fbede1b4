import { Show, onMount } from "solid-js";
import { formatDate } from "./formatDate";
import { notificationText, pageText } from "./friendsPageTexts";
import { type NotificationsStore, notificationPeer } from "./notificationsStore";
import { PagedRows } from "./PagedList";

export function NotificationsTab(props: { store: NotificationsStore }) {
  const store = props.store;
  onMount(() => void store.load());
  return (
    <div class="msg-tab msg-notifications">
      <div class="msg-toolbar">
        <button
          type="button"
          classList={{ "msg-chip": true, "msg-chip--on": store.filter() === "all" }}
          onClick={() => void store.setFilter("all")}
        >
          {pageText("all")}
        </button>
        <button
          type="button"
          classList={{ "msg-chip": true, "msg-chip--on": store.filter() === "unread" }}
          onClick={() => void store.setFilter("unread")}
        >
          {pageText("unread")}
        </button>
        <span class="msg-spacer" />
        <button type="button" class="msg-button" disabled={!store.canReadAll()} onClick={() => void store.readAll()}>
          {pageText("readAll")}
        </button>
        <button type="button" class="msg-button" onClick={() => void store.load()}>
          {pageText("refresh")}
        </button>
      </div>
      <Show when={store.stale()}>
        <p class="msg-note msg-note--warn">{pageText("stale")}</p>
      </Show>
      <PagedRows
        items={store.items()}
        empty="notificationEmpty"
        hasMore={store.hasMore()}
        onMore={() => void store.load(true)}
      >
        {(row) => (
          <li>
            <button type="button" class="msg-row" data-notification={row.id} onClick={() => void store.open(row)}>
              <Show when={!row.read}>
                <span class="msg-unread-dot" aria-label={pageText("unread")} />
              </Show>
              <span class="msg-row-title">{notificationPeer(row)}</span>
              <span class="msg-row-text">{notificationText(row.kind)}</span>
              <span class="msg-row-time">{formatDate(row.createdAt)}</span>
            </button>
          </li>
        )}
      </PagedRows>
      <Show when={store.selected()}>
        {(row) => (
          <section class="msg-details" aria-label={pageText("details")}>
            <h3>{pageText("details")}</h3>
            <p>{notificationPeer(row())}</p>
            <p>{notificationText(row().kind)}</p>
            <p>{formatDate(row().createdAt)}</p>
            <button type="button" class="msg-button" onClick={() => store.closeDetails()}>
              {pageText("close")}
            </button>
          </section>
        )}
      </Show>
    </div>
  );
}
