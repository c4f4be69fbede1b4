import { type Accessor, createSignal } from "solid-js";
import { createStoreContext } from "../shared/storeContext";
import { type CardThreadStore, createCardThreadStore } from "./cardThreadStore";
import { type DeviceTextStore, createDeviceTextStore } from "./deviceTextStore";
import { type DevicesStore, createDevicesStore } from "./devicesStore";
import type { MessagesDeps } from "./messagesDeps";
import { type NotificationsStore, createNotificationsStore } from "./notificationsStore";

/** The messages page's stores, made once at the application root with the page's services. */
export interface MessagesStores {
  deps: MessagesDeps;
  notifications: NotificationsStore;
  devices: DevicesStore;
  texts: DeviceTextStore;
  /** The friend-owner revision the lists belong to; the tabs are remade when it changes. */
  owner: Accessor<number>;
  /** One friend's device texts, for as long as its route shows. */
  peerTexts(peer: string): DeviceTextStore;
  /** The card thread with one peer, for as long as its route shows. */
  cardThread(peer: string): CardThreadStore;
  /** The page is showing until the returned function is called. */
  attach(): () => void;
}

export function createMessagesStores(deps: MessagesDeps, signal: AbortSignal): MessagesStores {
  const notifications = createNotificationsStore({ friends: deps.friends });
  const devices = createDevicesStore({
    friends: deps.friends,
    clock: deps.clock,
    openUrl: deps.openUrl,
    copyText: deps.copyText,
    locale: () => (document.documentElement.lang.startsWith("en") ? "en" : "zh-CN"),
  });
  const texts = createDeviceTextStore({ friends: deps.friends, clock: deps.clock, hidden: deps.hidden });
  const [owner, setOwner] = createSignal(deps.friends.owner.revision());

  // Another account: every list is emptied and read again while the page shows; when it does not,
  // the next time it shows, so no list of the previous account is ever seen.
  let showing = 0;
  let stale = false;
  const resetAll = () => {
    stale = false;
    void notifications.reset();
    void devices.reset();
    void texts.reset();
  };
  const stop = deps.friends.owner.onChange(() => {
    setOwner(deps.friends.owner.revision());
    if (showing > 0) resetAll();
    else stale = true;
  });
  signal.addEventListener("abort", stop, { once: true });

  return {
    deps,
    notifications,
    devices,
    texts,
    owner,
    peerTexts: (peer) =>
      createDeviceTextStore({ friends: deps.friends, clock: deps.clock, hidden: deps.hidden }, { peer }),
    cardThread: (peer) => createCardThreadStore(deps, peer),
    attach() {
      showing += 1;
      if (stale) resetAll();
      return () => {
        showing -= 1;
      };
    },
  };
}

export const [MessagesStoresProvider, useMessagesStores] = createStoreContext<MessagesStores>("useMessagesStores");
