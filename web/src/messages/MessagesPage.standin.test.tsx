import { MemoryRouter, Route, createMemoryHistory } from "@solidjs/router";
import { render } from "solid-js/web";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { cloudOperations } from "../services/cloud/operations";
import { callSysapp } from "../services/daemon/sysapp";
import { getPlugin, showPluginInForeground } from "../services/daemon/extensions";
import { createFakeClock } from "../test-support/fakeClock";
import { signedInFriendPorts } from "../test-support/friendPorts";
import { useStandin } from "../test-support/standin";
import { toasts } from "../ui/toast";
import type { MessagesDeps } from "./messagesDeps";
import { MessagesRoute } from "./MessagesPage";
import { type MessagesStores, createMessagesStores } from "./messagesStores";

// The messages route against the stand-in daemon and account service, signed in as one account.

const ACCOUNT = "1000042";
const FRIEND = "20001";
const daemon = useStandin("daemon");
const account = useStandin("account");
let deps: MessagesDeps;
let stores: MessagesStores;
const life = new AbortController();
let dispose: (() => void) | undefined;
const opened: Array<{ peerId?: string }> = [];
const onOpen = (e: Event) => opened.push((e as CustomEvent).detail);

beforeAll(async () => {
  window.__VASK_DESKTOP__ = { daemonUrl: daemon.url, accountBaseUrl: account.url };
  deps = {
    friends: await signedInFriendPorts(daemon.url, ACCOUNT),
    cloud: cloudOperations,
    apps: {
      installedApp: getPlugin,
      foreground: showPluginInForeground,
      dispatchIntent: async (intent) => (await callSysapp("dispatchIntent", intent)).ok,
    },
    clock: createFakeClock(Date.now()),
    openUrl: async () => undefined,
    copyText: async () => undefined,
    humanCheck: async () => null,
    hidden: () => false,
  };
  stores = createMessagesStores(deps, life.signal);
  window.addEventListener("vask:open-messages", onOpen);
});
afterAll(() => {
  window.removeEventListener("vask:open-messages", onOpen);
  life.abort();
  delete window.__VASK_DESKTOP__;
});
afterEach(() => {
  dispose?.();
  dispose = undefined;
  document.body.innerHTML = "";
  opened.length = 0;
});

function mount(path: string) {
  const history = createMemoryHistory();
  history.set({ value: path });
  const host = document.createElement("div");
  document.body.append(host);
  dispose = render(
    () => (
      <MemoryRouter history={history}>
        <Route path="/messages/:peerId?" component={() => <MessagesRoute stores={stores} />} />
        <Route path="/apps" component={() => <p id="apps-page" />} />
      </MemoryRouter>
    ),
    host,
  );
  return history;
}

const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];

describe("the messages route", () => {
  it("with a friend's id opens the friends pane for them and shows the card thread with every kind of card", async () => {
    mount(`/messages/${FRIEND}`);
    expect(opened).toEqual([{ peerId: FRIEND }]);
    await expect.poll(() => all(".msg-card").length).toBeGreaterThanOrEqual(7);
    const types = new Set(all(".msg-card").map((c) => c.dataset.type));
    expect([...types].sort()).toEqual(["app-invite", "app-share", "contact-card", "file", "text"]);
    const expired = all(".msg-card--expired");
    expect(expired.map((c) => c.querySelector("button")?.disabled)).toEqual([true]);
  });

  it("with legacy=1 shows the friend's device texts without opening the pane", async () => {
    mount(`/messages/${FRIEND}?legacy=1`);
    await expect.poll(() => all('[data-list="received"] li').length).toBeGreaterThan(0);
    expect(opened).toEqual([]);
    expect(document.querySelector(".msg-thread")).toBeNull();
  });

  it("without a peer shows six tabs, the text messages first, or the notifications when asked", async () => {
    mount("/messages");
    expect(opened).toEqual([{}]);
    expect(all('[role="tab"]').map((b) => b.dataset.tab)).toEqual([
      "notifications",
      "ownDevices",
      "history",
      "messages",
      "friends",
      "add",
    ]);
    expect(document.querySelector('[aria-selected="true"]')?.getAttribute("data-tab")).toBe("messages");
    dispose?.();
    document.body.innerHTML = "";
    mount("/messages?tab=notifications");
    expect(document.querySelector('[aria-selected="true"]')?.getAttribute("data-tab")).toBe("notifications");
    await expect.poll(() => all("[data-notification]").length).toBeGreaterThan(0);
  });

  it("a card link to an invitation for an app that is not installed asks to install it on the app's page", async () => {
    const cards = account.role.store.cards;
    const invite = cards.find((c) => c.payload.includes("team-whiteboard"))!;
    const history = mount(`/messages?card=${invite.id}`);
    expect(opened).toEqual([]);
    await expect.poll(() => history.get()).toBe("/apps?app=team-whiteboard");
    expect(opened).toEqual([]);
    expect(toasts().map((x) => x.text)).toContain("请先安装该应用");
    expect(invite.status).toBe("accepted");
  });
});
