import { createRoot } from "solid-js";
import { afterEach, describe, expect, test } from "vitest";
import { createFakeClock } from "../../test-support/fakeClock";
import { type AppRow, createAppPickerStore } from "./appPickerStore";
import { mapMentions } from "./mentionMap";
import {
  type DeviceRecord,
  type FriendRecord,
  type FriendSource,
  createMentionPickerStore,
} from "./mentionPickerStore";
import { findTrigger } from "./triggers";

const trigger = (raw: string) => findTrigger(raw, raw.length);

let disposeRoot: (() => void) | undefined;
afterEach(() => disposeRoot?.());

const friend = (id: number, nickname: string, remark?: string): FriendRecord => ({
  userId: String(id),
  nickname,
  remark,
});

/** A friend service of pages of 100, recording what it is asked. */
function friendWorld(all: FriendRecord[], devices: Record<string, DeviceRecord[] | Error> = {}) {
  const calls: string[] = [];
  let connectionListener = () => {};
  let failFriends = false;
  const source: FriendSource = {
    self: () => "42",
    async listFriends(cursor) {
      calls.push(`list ${cursor ?? "-"}`);
      if (failFriends) throw new Error("friend_request_failed");
      const from = cursor ? Number(cursor) : 0;
      const next = from + 100 < all.length ? String(from + 100) : null;
      return { items: all.slice(from, from + 100), nextCursor: next };
    },
    async listDevices(peer) {
      calls.push(`devices ${peer ?? "own"}`);
      const found = devices[peer ?? "own"] ?? [];
      if (found instanceof Error) throw found;
      return found;
    },
    onConnectionChange(listener) {
      connectionListener = listener;
      return () => {};
    },
  };
  return {
    source,
    calls,
    changeConnection: () => connectionListener(),
    failFriends: (fail: boolean) => (failFriends = fail),
  };
}

function people(world: ReturnType<typeof friendWorld>, files: (q: string) => Promise<string[]> = async () => []) {
  const clock = createFakeClock();
  const fileQueries: string[] = [];
  const store = createRoot((dispose) => {
    disposeRoot = dispose;
    return createMentionPickerStore({
      friends: world.source,
      files: {
        searchFiles: (q) => {
          fileQueries.push(q);
          return files(q);
        },
      },
      clock,
      unnamedDevice: () => "电脑",
    });
  });
  return { store, clock, fileQueries };
}

const rowText = (rows: ReturnType<ReturnType<typeof createMentionPickerStore>["rows"]>) =>
  rows.map((r) => (r.kind === "me" ? "me" : r.kind === "friend" ? r.label : r.kind === "file" ? r.path : r.name));

describe("the @ picker", () => {
  test("asks 100 ms after the last change, then lists me, up to 30 matching friends paged in on demand, and 8 files", async () => {
    // 150 friends; "li" matches remark, nickname or id in 25 of the first page and 10 of the second
    const all = Array.from({ length: 150 }, (_, i) =>
      i < 25
        ? friend(1000 + i, `li${i}`)
        : i >= 120 && i < 130
          ? friend(1000 + i, "x", `Li${i}`)
          : friend(1000 + i, "x"),
    );
    const world = friendWorld(all);
    const files = Array.from({ length: 12 }, (_, i) => `src/li${i}.ts`);
    const { store, clock, fileQueries } = people(world, async () => files);

    store.update(trigger("@l"));
    await clock.advance(60);
    store.update(trigger("@li"));
    await clock.advance(99);
    expect(world.calls).toEqual([]);
    expect(store.status()).toBe("loading");
    await clock.advance(1);
    await clock.settle();

    expect(fileQueries).toEqual(["li"]);
    expect(world.calls).toEqual(["list -", "list 100"]);
    const shown = rowText(store.rows());
    expect(shown.filter((t) => /^li\d/i.test(t))).toHaveLength(30);
    expect(shown.slice(-8)).toEqual(files.slice(0, 8));
    expect(shown[0]).toBe("li0");

    // "me" leads an empty query; the pages already read are not read again
    store.update(trigger("@"));
    await clock.advance(100);
    expect(rowText(store.rows())[0]).toBe("me");
    expect(world.calls).toEqual(["list -", "list 100"]);
  });

  test("a newer query wins over a slower older search", async () => {
    let answer!: (paths: string[]) => void;
    const world = friendWorld([]);
    const { store, clock } = people(world, (q) =>
      q === "a" ? new Promise((resolve) => (answer = resolve)) : Promise.resolve([`new/${q}`]),
    );
    store.update(trigger("@a"));
    await clock.advance(100);
    store.update(trigger("@ab"));
    await clock.advance(100);
    answer(["old/a"]);
    await clock.settle();
    expect(rowText(store.rows())).toEqual(["new/ab"]);
  });

  test.each([
    ["@me.", "devices own", ["pc", "电脑"], "ready"],
    ["@me.p", "devices own", ["pc"], "ready"],
    ["@Alice.", "devices 7", ["laptop"], "ready"],
    ["[@Alice](vask-friend://7).", "devices 7", ["laptop"], "ready"],
    ["[@Alice.laptop](vask-friend://7/l1).", "devices 7", ["laptop"], "ready"],
    ["@b.", "devices 8", [], "noDevices"],
    ["@Bob.", "devices 8", [], "noDevices"],
    ["@Carol.", "devices 9", [], "unavailable"],
    ["@Alice.zzz", "devices 7", [], "empty"],
  ])("%s lists devices", async (raw, call, names, status) => {
    const world = friendWorld([friend(7, "Alice"), friend(8, "b", "Bob"), friend(9, "Carol")], {
      own: [{ deviceId: "d1", name: "pc" }, { deviceId: "d2" }],
      "7": [{ deviceId: "l1", name: "laptop" }],
      "8": [],
      "9": new Error("friend_request_failed"),
    });
    const { store, clock } = people(world);
    store.update(findTrigger(raw, raw.length, mapMentions(raw)));
    await clock.advance(100);
    await clock.settle();
    expect(world.calls).toContain(call);
    expect(rowText(store.rows())).toEqual(names);
    expect(store.status()).toBe(status);
  });

  test("choosing gives the insertion for each kind of row", async () => {
    const world = friendWorld([friend(7, "Alice", "Al")], { "7": [{ deviceId: "l1" }] });
    const { store, clock } = people(world, async () => ["a.ts"]);
    store.update(trigger("@a"));
    await clock.advance(100);
    expect(store.choose(0)).toEqual({ kind: "friend", account: "7", label: "Al" });
    store.update(trigger("@a "));
    store.update(trigger("@a"));
    await clock.advance(100);
    expect(store.choose(1)).toEqual({ kind: "file", path: "a.ts" });
    store.update(trigger("@Al."));
    await clock.advance(100);
    expect(store.choose()).toEqual({ kind: "device", account: "7", label: "Al", device: "l1", deviceName: "电脑" });
    // "." after a device mention lists the friend's devices again, under the friend's own name
    const again = "[@Al.电脑](vask-friend://7/l1).";
    store.update(findTrigger(again, again.length));
    await clock.advance(100);
    expect(store.choose()).toMatchObject({ kind: "device", label: "Al" });
    store.update(trigger("@m"));
    await clock.advance(100);
    expect(store.choose()).toEqual({ kind: "me" });
  });

  test("friends that cannot be read leave the files; nothing at all says why", async () => {
    const world = friendWorld([friend(7, "Alice")]);
    world.failFriends(true);
    let paths: string[] = ["notes.md"];
    const { store, clock } = people(world, async () => paths);
    store.update(trigger("@no"));
    await clock.advance(100);
    expect(rowText(store.rows())).toEqual(["notes.md"]);
    expect(store.friendsUnavailable()).toBe(true);
    paths = [];
    store.update(trigger("@not"));
    await clock.advance(100);
    expect(store.status()).toBe("unavailable");
    world.failFriends(false);
    store.update(trigger("@zz"));
    await clock.advance(100);
    expect(store.status()).toBe("empty");
  });

  test("a connection change closes the picker and drops the friends read so far", async () => {
    const world = friendWorld([friend(7, "Alice")]);
    const { store, clock } = people(world);
    store.update(trigger("@A"));
    await clock.advance(100);
    world.changeConnection();
    expect(store.open()).toBe(false);
    store.update(trigger("@Al"));
    await clock.advance(100);
    expect(world.calls).toEqual(["list -", "list -"]);
  });

  test("Escape keeps it closed until the query changes; arrows wrap around", async () => {
    const world = friendWorld([friend(7, "a1"), friend(8, "a2"), friend(9, "a3")]);
    const { store, clock } = people(world);
    store.update(trigger("@a"));
    await clock.advance(100);
    store.move(-1);
    expect(store.active()).toBe(2);
    store.move(1);
    expect(store.active()).toBe(0);
    store.close();
    store.update(trigger("@a"));
    expect(store.open()).toBe(false);
    store.update(trigger("@a1"));
    expect(store.open()).toBe(true);
  });
});

describe("the # picker", () => {
  const app = (id: string, name: string, installed = false): AppRow => ({ id, name, installed });

  function apps(search: (q: string) => Promise<AppRow[]>, known: AppRow[] = []) {
    const clock = createFakeClock();
    const queries: string[] = [];
    const store = createRoot((dispose) => {
      disposeRoot = dispose;
      return createAppPickerStore({
        apps: {
          search: (q) => {
            queries.push(q);
            return search(q);
          },
          known: () => known,
        },
        clock,
      });
    });
    return { store, clock, queries };
  }

  test("searches 150 ms after the last change and keeps apps whose name and id contain the query, at most 50", async () => {
    const catalog = [
      app("weather-glance", "天气速览", true),
      app("notes", "Weather Notes"),
      app("calc", "计算器"),
      ...Array.from({ length: 60 }, (_, i) => app(`w${i}`, `工具${i}`)),
    ];
    const { store, clock, queries } = apps(async () => catalog);
    store.update(trigger("#w"));
    await clock.advance(149);
    store.update(trigger("#WEA"));
    await clock.advance(149);
    expect(queries).toEqual([]);
    await clock.advance(1);
    expect(queries).toEqual(["WEA"]);
    expect(store.rows().map((r) => r.id)).toEqual(["weather-glance", "notes"]);
    store.move(2);
    expect(store.active()).toBe(0);
    expect(store.choose()).toEqual({ kind: "app", appId: "weather-glance", name: "天气速览" });

    store.update(trigger("#w"));
    await clock.advance(150);
    expect(store.rows()).toHaveLength(50);
  });

  test("a failed search still matches the apps known, and says why when none match", async () => {
    const { store, clock } = apps(async () => Promise.reject(new Error("市场暂时不可用")), [app("calc", "计算器")]);
    store.update(trigger("#calc"));
    await clock.advance(150);
    expect(store.rows().map((r) => r.id)).toEqual(["calc"]);
    store.update(trigger("#zzz"));
    await clock.advance(150);
    expect(store.status()).toBe("empty");
    expect(store.error()).toBe("市场暂时不可用");
  });
});
