// @vitest-environment node
import { beforeAll, describe, expect, it, vi } from "vitest";
import { createRoot } from "solid-js";
import { createFakeClock } from "../test-support/fakeClock";
import { signedInFriendPorts } from "../test-support/friendPorts";
import { useStandin } from "../test-support/standin";
import type { FriendPorts } from "./friendPorts";
import { createDeviceTextStore } from "./deviceTextStore";
import type { MessagesDeps } from "./messagesDeps";
import { createMessagesStores } from "./messagesStores";
import { createNotificationsStore } from "./notificationsStore";

const ACCOUNT = "1000042";
const FRIEND = "20001";
const daemon = useStandin("daemon");
let friends: FriendPorts;

beforeAll(async () => {
  friends = await signedInFriendPorts(daemon.url, ACCOUNT);
});

const inRoot = <T>(make: () => T): T => createRoot(() => make());
const commands = () =>
  daemon.role.service.log
    .filter((r) => r.path === "/frends/command")
    .map((r) => r.body as { operation: string; params: Record<string, unknown> });

describe("notifications against the friend service", () => {
  it("filters unread, reads one, reads all through the list's cursor, and keeps the list when a load fails", async () => {
    const store = inRoot(() => createNotificationsStore({ friends }));
    await store.load();
    const all = store.items();
    expect(all.length).toBeGreaterThanOrEqual(2);
    expect(all.every((n) => !n.read)).toBe(true);

    await store.open(all[0]);
    expect(store.selected()?.id).toBe(all[0].id);
    expect(store.items().find((n) => n.id === all[0].id)?.read).toBe(true);
    await store.setFilter("unread");
    expect(store.items().map((n) => n.id)).not.toContain(all[0].id);
    expect(commands().at(-1)).toEqual({ operation: "notifications.list", params: { limit: 20, unread: "true" } });

    daemon.setFaults([{ path: "/frends/command", status: 503, body: { ok: false, error: { code: "unavailable" } } }]);
    const shown = store.items();
    await store.load();
    expect([store.stale(), store.items()]).toEqual([true, shown]);
    daemon.setFaults([]);

    expect(store.canReadAll()).toBe(true);
    await store.readAll();
    const through = commands().find((c) => c.operation === "notifications.read-all")!.params.through;
    expect(typeof through).toBe("string");
    expect([store.stale(), store.items()]).toEqual([false, []]);
    await store.setFilter("all");
    expect(store.items().every((n) => n.read)).toBe(true);
  });
});

describe("device text against the friend service", () => {
  it("sends to the friend's only shared device, reusing the key for unchanged text and drawing a new one on an edit", async () => {
    const clock = createFakeClock();
    let n = 0;
    const store = inRoot(() =>
      createDeviceTextStore({ friends, clock, hidden: () => false, uuid: () => `key-${++n}` }, { peer: FRIEND }),
    );
    await store.start();
    expect(store.device()).not.toBeNull();
    store.setText("你好");

    const sends = () =>
      commands()
        .filter((c) => c.operation === "send")
        .map((c) => c.params);
    daemon.setFaults([{ path: "/frends/command", status: 503, body: { ok: false, error: { code: "unavailable" } } }]);
    await store.send();
    await store.send();
    store.setText("你好！");
    await store.send();
    daemon.setFaults([]);
    await store.send();
    expect(store.sendFailed()).toBe(false);
    expect(sends().map((s) => [s.text, s.idempotencyKey])).toEqual([
      ["你好", "key-1"],
      ["你好", "key-1"],
      ["你好！", "key-2"],
      ["你好！", "key-2"],
    ]);
    expect(sends()[0].to).toBe(`${FRIEND}/${store.device()}`);
    expect(store.text()).toBe("");
    expect(store.sent().map((m) => m.text)).toContain("你好！");

    // The next text after a success is a new send.
    store.setText("你好！");
    await store.send();
    expect(sends().at(-1)!.idempotencyKey).toBe("key-3");
    store.stop();
  });

  it("syncs every 15 s while the document is visible, and not while it is hidden", async () => {
    const clock = createFakeClock();
    let hidden = false;
    const asked: string[] = [];
    const counting: FriendPorts = {
      ...friends,
      command: (operation, params) => (asked.push(operation), friends.command(operation, params)),
    };
    const store = inRoot(() => createDeviceTextStore({ friends: counting, clock, hidden: () => hidden }));
    await store.start();
    const syncs = () => asked.filter((op) => op === "inbox.list").length;
    expect([asked.filter((op) => op === "sync").length, syncs()]).toEqual([1, 1]);
    await clock.advance(15_000);
    expect(syncs()).toBe(2);
    expect(asked.filter((op) => op === "sync").length, "a periodic sync is not forced").toBe(1);
    hidden = true;
    await clock.advance(30_000);
    expect(syncs()).toBe(2);
    store.stop();
  });
});

describe("the messages page's stores", () => {
  it("read the lists again for another account only while the page shows, else when it next shows", async () => {
    const asked: string[] = [];
    let revision = 1;
    const listeners = new Set<() => void>();
    const ports: FriendPorts = {
      ...friends,
      command: (operation, params) => (asked.push(operation), friends.command(operation, params)),
      owner: {
        owner: () => ACCOUNT,
        revision: () => revision,
        onChange: (listener) => (listeners.add(listener), () => void listeners.delete(listener)),
      },
    };
    const switchAccount = () => {
      revision += 1;
      for (const listener of [...listeners]) listener();
    };
    const life = new AbortController();
    const stores = inRoot(() =>
      createMessagesStores(
        {
          friends: ports,
          cloud: {} as MessagesDeps["cloud"],
          apps: {} as MessagesDeps["apps"],
          clock: createFakeClock(),
          openUrl: async () => undefined,
          copyText: async () => undefined,
          humanCheck: async () => null,
          hidden: () => false,
        },
        life.signal,
      ),
    );
    const lists = () => asked.filter((op) => op === "notifications.list").length;
    const detach = stores.attach();
    await stores.notifications.load();
    expect(stores.notifications.items().length).toBeGreaterThan(0);
    detach();

    switchAccount();
    expect(stores.owner()).toBe(2);
    expect(lists(), "nothing is read while the page is away").toBe(1);
    const again = stores.attach();
    expect(stores.notifications.items(), "the previous account's list is gone at once").toEqual([]);
    await vi.waitFor(() => expect(stores.notifications.items().length).toBeGreaterThan(0));
    expect(lists()).toBe(2);

    switchAccount();
    await vi.waitFor(() => expect(lists()).toBe(3));
    again();
    life.abort();
    switchAccount();
    expect(stores.owner(), "the page's life ended: no longer following the account").toBe(3);
  });
});
