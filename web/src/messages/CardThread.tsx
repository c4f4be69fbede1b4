import { For, Match, Show, Switch, createEffect, onMount } from "solid-js";
import { Avatar } from "../friends/Avatar";
import { PeerMenu } from "../friends/PeerMenu";
import { type TextKey, t, textOf } from "../i18n";
import { type CardActionContext, runCardAction } from "./cardActions";
import { type CardRecord, cardDetail, cardTime, field } from "./cardPayload";
import type { CardThreadStore } from "./cardThreadStore";
import type { MessagesDeps } from "./messagesDeps";
import { formatDate } from "./formatDate";

const ACTION_KEYS: Record<string, TextKey> = {
  file: "card.action.save",
  "app-invite": "card.action.join",
  "app-share": "card.action.viewApp",
  "agent-share": "card.action.viewSession",
};

const GLYPHS: Record<string, string> = {
  text: "💬",
  file: "📄",
  "app-invite": "🎟",
  "app-share": "🧩",
  "agent-share": "🔗",
  "contact-card": "👤",
};

function statusText(card: CardRecord): string | undefined {
  if (!card.incoming) return textOf(`card.status.${card.expired ? "expired" : card.status}`);
  return card.status === "accepted" || card.status === "declined" ? t(`card.status.${card.status}`) : undefined;
}

export function CardThread(props: {
  store: CardThreadStore;
  deps: MessagesDeps;
  actions: CardActionContext;
  onBack: () => void;
}) {
  const store = props.store;
  let list: HTMLUListElement | undefined;
  // The newest card is at the end: each load shows it.
  createEffect(() => {
    if (store.cards().length && list) list.scrollTop = list.scrollHeight;
  });
  onMount(() => {
    void store.load();
    void store.show();
    void store.presence();
  });
  const name = () => {
    const f = store.friend();
    if (store.shown() === false) return t("messages.deactivatedUser");
    return f?.remark?.trim() || f?.nickname || f?.vaskId || store.peer;
  };
  const afterPeerChange = async () => {
    if (await store.show()) await store.load();
    else props.onBack();
  };
  return (
    <div class="msg-thread" data-peer={store.peer}>
      <header class="msg-thread-head">
        <button type="button" class="msg-button" onClick={() => props.onBack()}>
          {t("common.back")}
        </button>
        <Avatar url={store.friend()?.avatar} name={name()} online={store.online()} size={30} />
        <span class="msg-row-title">{name()}</span>
        <Show when={store.online()}>
          <span class="msg-note">{t("conv.online")}</span>
        </Show>
        <span class="msg-spacer" />
        <PeerMenu
          userId={store.peer}
          displayName={name()}
          remark={store.friend()?.remark}
          showDelete={store.shown() === true}
          run={(operation, params) => props.deps.friends.command(operation, params)}
          onChanged={() => void afterPeerChange()}
        />
      </header>
      <Switch>
        <Match when={store.failed()}>
          <p class="msg-empty">
            {t("messages.loadFailed")}{" "}
            <button type="button" class="msg-link" onClick={() => void store.load()}>
              {t("common.retry")}
            </button>
          </p>
        </Match>
        <Match when={store.loading() && store.cards().length === 0}>
          <p class="msg-empty">
            <span class="msg-spinner" /> {t("messages.loading")}
          </p>
        </Match>
        <Match when={store.cards().length === 0}>
          <p class="msg-empty">{t("conv.empty")}</p>
        </Match>
        <Match when={true}>
          <ul class="msg-cards" ref={list}>
            <For each={store.cards()}>
              {(card) => (
                <li
                  classList={{
                    "msg-card": true,
                    "msg-card--in": !!card.incoming,
                    "msg-card--out": !card.incoming,
                    "msg-card--expired": !!card.expired,
                  }}
                  data-card={card.id}
                  data-type={card.type}
                >
                  <div class="msg-card-head">
                    <span aria-hidden="true">{GLYPHS[card.type] ?? "•"}</span>
                    <span>{textOf(`card.type.${card.type}`)}</span>
                    <span class="msg-row-time">{formatDate(cardTime(card.created_at))}</span>
                  </div>
                  <Show when={card.type === "contact-card"}>
                    <div class="msg-card-contact">
                      <Avatar
                        url={field(card.payload, "contactAvatar")}
                        name={field(card.payload, "contactName") ?? field(card.payload, "contactId") ?? ""}
                        size={28}
                      />
                      <span>{field(card.payload, "contactName") ?? field(card.payload, "contactId")}</span>
                    </div>
                  </Show>
                  <p class="msg-text-body">
                    {(typeof card.text === "string" && card.text.trim()) || cardDetail(card) || ""}
                  </p>
                  <div class="msg-card-actions">
                    <Show when={ACTION_KEYS[card.type]}>
                      <button
                        type="button"
                        class="msg-button"
                        disabled={!!card.expired || store.busy()}
                        onClick={() => void store.exclusive(() => runCardAction(card, props.actions))}
                      >
                        {card.expired ? t("card.status.expired") : t(ACTION_KEYS[card.type])}
                      </button>
                    </Show>
                    <Show
                      when={
                        card.type === "app-invite" &&
                        card.incoming &&
                        !card.expired &&
                        card.status !== "accepted" &&
                        card.status !== "declined"
                      }
                    >
                      <button
                        type="button"
                        class="msg-button"
                        disabled={store.busy()}
                        onClick={() =>
                          void store.exclusive(async () => {
                            await props.deps.cloud.declineCard(card.id);
                          })
                        }
                      >
                        {t("card.action.decline")}
                      </button>
                    </Show>
                    <Show when={statusText(card)}>{(text) => <span class="msg-note">{text()}</span>}</Show>
                  </div>
                </li>
              )}
            </For>
          </ul>
        </Match>
      </Switch>
    </div>
  );
}
