import { useNavigate, useParams, useSearchParams } from "@solidjs/router";
import { For, Match, Show, Switch, createEffect, createSignal, on, onCleanup, untrack } from "solid-js";
import { t } from "../i18n";
import { PageFrame } from "../shell/PageFrame";
import { BesidePageRequest } from "../shell/standaloneView";
import { ConfirmDialog } from "../ui/dialogs";
import { showToast } from "../ui/toast";
import { AddTab } from "./AddTab";
import { type CardActionContext, openCardLink } from "./cardActions";
import { CardThread } from "./CardThread";
import { DeviceTextView } from "./DeviceTextView";
import { FriendsTab } from "./FriendsTab";
import { pageText } from "./friendsPageTexts";
import { HistoryTab } from "./HistoryTab";
import { type MessagesStores, useMessagesStores } from "./messagesStores";
import { NotificationsTab } from "./NotificationsTab";
import { OwnDevicesTab } from "./OwnDevicesTab";
import "./messages.css";

type Tab = "notifications" | "ownDevices" | "history" | "messages" | "friends" | "add";
const TABS: Tab[] = ["notifications", "ownDevices", "history", "messages", "friends", "add"];
const ACCOUNT_ID = /^\d{1,19}$/;

function tabLabel(tab: Tab): string {
  if (tab === "messages" || tab === "friends" || tab === "add") return t(`messages.tab.${tab}`);
  return pageText(tab);
}

/** The route "/messages/:peerId?" of the frame. */
export default function MessagesPage() {
  return <MessagesRoute stores={useMessagesStores()} />;
}

export function MessagesRoute(props: { stores: MessagesStores }) {
  const stores = props.stores;
  const deps = stores.deps;
  onCleanup(stores.attach());
  const params = useParams();
  const [search, setSearch] = useSearchParams();
  const navigate = useNavigate();
  const [asking, setAsking] = createSignal<{ host: string; answer: (yes: boolean) => void } | null>(null);
  const actions: CardActionContext = {
    deps,
    confirmHost: (host) => new Promise((answer) => setAsking({ host, answer })),
    toast: (text, level = "info") => void showToast(text, level),
    navigate: (path) => navigate(path),
  };
  const peer = () => params.peerId || "";
  const legacy = () => search.legacy === "1";

  // Taking the card out of the query changes the route again; that change opens no pane either.
  let cardTaken = false;
  createEffect(
    on([peer, () => search.legacy, () => search.card], ([peerId, legacyFlag, card]) => {
      if (cardTaken && !card) {
        cardTaken = false;
        return;
      }
      if (legacyFlag !== "1" && !card) {
        const detail = ACCOUNT_ID.test(peerId) ? { peerId } : {};
        // The pane opens beside this page, which stays.
        window.dispatchEvent(new BesidePageRequest("vask:open-messages", { detail }));
      }
      if (typeof card === "string" && card) {
        cardTaken = true;
        setSearch({ card: undefined }, { replace: true });
        void openCardLink(card, actions);
      }
    }),
  );

  const back = () => navigate("/messages");
  return (
    <>
      <Switch>
        <Match when={peer() && legacy()}>
          <PeerTexts stores={stores} peer={peer()} onBack={back} />
        </Match>
        <Match when={peer()}>
          <PeerThread stores={stores} peer={peer()} actions={actions} onBack={back} />
        </Match>
        <Match when={true}>
          <MessagesTabs
            stores={stores}
            initial={untrack(() => search.tab) === "notifications" ? "notifications" : "messages"}
          />
        </Match>
      </Switch>
      <Show when={asking()}>
        {(ask) => (
          <ConfirmDialog
            title={pageText("externalSiteTitle")}
            message={
              <>
                {pageText("externalSitePrompt")}
                <br />
                {ask().host}
              </>
            }
            confirmLabel={pageText("openLink")}
            onConfirm={() => {
              ask().answer(true);
              setAsking(null);
            }}
            onClose={() => {
              ask().answer(false);
              setAsking(null);
            }}
          />
        )}
      </Show>
    </>
  );
}

function PeerTexts(props: { stores: MessagesStores; peer: string; onBack: () => void }) {
  const store = props.stores.peerTexts(props.peer);
  onCleanup(props.stores.deps.friends.owner.onChange(() => void store.reset()));
  return (
    <PageFrame title={pageText("textMessages")}>
      <DeviceTextView store={store} onBack={props.onBack} />
    </PageFrame>
  );
}

function PeerThread(props: { stores: MessagesStores; peer: string; actions: CardActionContext; onBack: () => void }) {
  const store = props.stores.cardThread(props.peer);
  return (
    <PageFrame title={pageText("history")} hideHeader>
      <CardThread store={store} deps={props.stores.deps} actions={props.actions} onBack={props.onBack} />
    </PageFrame>
  );
}

function MessagesTabs(props: { stores: MessagesStores; initial: Tab }) {
  const { deps, notifications, devices, texts, owner } = props.stores;
  const navigate = useNavigate();
  const [tab, setTab] = createSignal<Tab>(props.initial);
  return (
    <PageFrame title={pageText("title")} subtitle={pageText("subtitle")}>
      <div class="msg-tabs" role="tablist">
        <For each={TABS}>
          {(name) => (
            <button
              type="button"
              role="tab"
              data-tab={name}
              aria-selected={tab() === name}
              classList={{ "msg-tab-button": true, "msg-tab-button--on": tab() === name }}
              onClick={() => setTab(name)}
            >
              {tabLabel(name)}
            </button>
          )}
        </For>
      </div>
      <Show when={String(owner())} keyed>
        <Switch>
          <Match when={tab() === "notifications"}>
            <NotificationsTab store={notifications} />
          </Match>
          <Match when={tab() === "ownDevices"}>
            <OwnDevicesTab store={devices} now={() => deps.clock.now()} />
          </Match>
          <Match when={tab() === "history"}>
            <HistoryTab
              deps={deps}
              openPeerTexts={(peer) => navigate(`/messages/${encodeURIComponent(peer)}?legacy=1`)}
            />
          </Match>
          <Match when={tab() === "messages"}>
            <DeviceTextView store={texts} />
          </Match>
          <Match when={tab() === "friends"}>
            <FriendsTab
              friends={deps.friends}
              openThread={(peer) => navigate(`/messages/${encodeURIComponent(peer)}`)}
            />
          </Match>
          <Match when={tab() === "add"}>
            <AddTab deps={deps} />
          </Match>
        </Switch>
      </Show>
    </PageFrame>
  );
}
