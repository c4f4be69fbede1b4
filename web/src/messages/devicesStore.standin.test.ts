// @vitest-environment node
import { createRoot } from "solid-js";
import { beforeAll, describe, expect, it } from "vitest";
import { issueCard } from "../../../tools/standin/src/roles/friendCards";
import { createFakeClock } from "../test-support/fakeClock";
import { signedInFriendPorts } from "../test-support/friendPorts";
import { useStandin } from "../test-support/standin";
import { createDevicesStore } from "./devicesStore";
import type { FriendPorts } from "./friendPorts";
import { grantState } from "./manualGrant";

const ACCOUNT = "1000042";
const FRIEND = "20001";
const daemon = useStandin("daemon");
let friends: FriendPorts;

beforeAll(async () => {
  friends = await signedInFriendPorts(daemon.url, ACCOUNT);
});

const manualRequests = () => daemon.role.service.log.filter((r) => r.path.startsWith("/frends/manual/"));

describe("own devices and manual grants against the stand-in daemon", () => {
  it("registers this device, sets up verification and grants the friend's device through the opened page", async () => {
    const clock = createFakeClock(Date.now());
    const opened: string[] = [];
    const copied: string[] = [];
    const store = createRoot(() =>
      createDevicesStore({
        friends,
        clock,
        openUrl: async (url) => void opened.push(url),
        copyText: async (text) => void copied.push(text),
        locale: () => "zh-CN",
      }),
    );
    await store.load();
    expect(store.devices()).toEqual([]);
    await store.register();
    expect(store.devices().map((d) => d.revokedAt)).toEqual([null]);

    store.togglePanel();
    await expect.poll(() => store.current()?.bundle?.deviceId).toBe(store.devices()[0].bundle?.deviceId);
    await store.copyCard();
    expect(JSON.parse(copied[0])).toEqual(store.current()!.bundle);
    expect(copied[0].startsWith('{"accountId":')).toBe(true);

    await store.setUpVerification();
    expect(store.notice()).toBe("verificationWaiting");
    expect(daemon.role.manual.confirm(opened[0])).toBe(true);
    await clock.advance(1_500);
    await expect.poll(() => store.notice()).toBe("verificationDone");
    expect(store.current()?.grants?.humanKeyRegistered).toBe(true);

    // Refused before anything is sent: another realm, another friend, someone not on the list.
    const world = daemon.role.friends.world;
    const studio = world.data.devices.find((d) => d.accountId === FRIEND)!.card;
    const before = manualRequests().length;
    for (const [friend, card] of [
      [FRIEND, issueCard("vask-other", FRIEND, studio.deviceId)],
      ["20002", studio],
      ["20005", issueCard(world.realm, "20005", "dev-x")],
    ] as const) {
      await store.grant(friend, JSON.stringify(card));
      expect(store.notice()).toBe("invalidDeviceCard");
    }
    expect(manualRequests().length).toBe(before);

    await store.grant(FRIEND, JSON.stringify(studio));
    expect(manualRequests().at(-1)!.body).toMatchObject({ kind: "human.grant", revision: 0, locale: "zh-CN" });
    expect(daemon.role.manual.confirm(opened[1])).toBe(true);
    await clock.advance(1_500);
    await expect.poll(() => store.notice()).toBe("verificationDone");
    const { grants, localTrust } = store.current()!;
    expect(grants!.items!.map((g) => grantState(g, localTrust ?? [], Date.now()))).toEqual(["permissionActive"]);
    store.stop();
  });

  it("a verification answer past its expiry and grace ends in an unknown result", async () => {
    const clock = createFakeClock(Date.now());
    const store = createRoot(() =>
      createDevicesStore({ friends, clock, openUrl: async () => {}, copyText: async () => {}, locale: () => "en" }),
    );
    store.togglePanel();
    await expect.poll(() => store.current()).not.toBeNull();
    await store.setUpVerification();
    expect(store.notice()).toBe("verificationWaiting");
    await clock.advance(5 * 60_000 + 45_000 + 1_500);
    await expect.poll(() => store.notice()).toBe("verificationResultUnknown");
    store.stop();
  });
});
