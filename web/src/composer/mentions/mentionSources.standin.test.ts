import { beforeAll, describe, expect, test } from "vitest";
import { createAppCatalogStore } from "../../market/appCatalogStore";
import { fetchMarketApp, listPlugins } from "../../services/daemon/extensions";
import { searchMarket } from "../../services/daemon/marketSearch";
import { createFriendClient } from "../../services/friends/client";
import { signInAtStandin, useDesktopInfo, useStandin } from "../../test-support/standin";
import { appSourceOf, friendSourceOf } from "./mentionSources";

// The pickers' sources against the stand-in daemon: a signed-in account's friends, a friend's shared
// device, the account's own devices, and the marketplace catalogue.

const ACCOUNT = "1000042";
const daemon = useStandin("daemon");
const owner = { owner: () => ACCOUNT, revision: () => 1, onChange: () => () => {} };
const client = () => createFriendClient({ owner, baseUrl: () => daemon.url, fetch: (url, init) => fetch(url, init) });

useDesktopInfo(() => ({ daemonUrl: daemon.url }));
beforeAll(() => signInAtStandin(daemon.url, ACCOUNT));

describe("mention sources", () => {
  test("friends, a friend's devices and the user's own devices come from the friend service", async () => {
    const source = friendSourceOf(client(), owner);
    const signal = new AbortController().signal;
    const page = await source.listFriends(undefined, signal);
    expect(page.items.map((f) => f.userId)).toContain("20001");
    expect(page.nextCursor).toBeNull();
    expect(await source.listDevices("20001", signal)).toEqual([{ deviceId: "lzx-studio", name: "林知夏的工作室" }]);

    expect(await source.listDevices(null, signal)).toEqual([]);
    const registered = (await client().command("devices.register")) as { deviceId: string; name: string };
    expect(await source.listDevices(null, signal)).toEqual([{ deviceId: registered.deviceId, name: registered.name }]);
    const asked = daemon.role.service.log.map((r) => `${r.method} ${r.path}`);
    expect(asked).toContain("GET /frends/reception/devices");
  });

  test("apps come from the catalogue, installed ones marked", async () => {
    const catalog = createAppCatalogStore({
      client: { listPlugins, searchMarket, fetchMarketApp },
      storage: { readText: () => undefined, writeText: () => {} },
    });
    const apps = await appSourceOf(catalog).search("");
    expect(apps.find((a) => a.id === "weather-glance")).toMatchObject({
      name: "天气速览",
      installed: true,
      plugin: { manifest: { id: "weather-glance" } },
    });
  });
});
