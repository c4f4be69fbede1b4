// @vitest-environment node
import { beforeAll, describe, expect, it } from "vitest";
import { createRoot } from "solid-js";
import { createFakeClock } from "../test-support/fakeClock";
import { signedInFriendPorts } from "../test-support/friendPorts";
import { useStandin } from "../test-support/standin";
import type { FriendPorts } from "./friendPorts";
import { createDeviceTextStore } from "./deviceTextStore";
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
