import { beforeAll, describe, expect, it } from "vitest";
import { chooseProvider, openAppUi, providerChoices, providersForApp } from "../services/daemon/appFrames";
import { useDesktopInfo, useStandin } from "../test-support/standin";
import { relayAppLinkOperation, requestDesktopAppLink } from "./app-link-host";

// The daemon calls behind frames against the stand-in daemon: what each sends, what it makes of
// the answer, and ids that never reach a path.

const daemon = useStandin("daemon");
const PROBE = "Bridge_Probe.1";

useDesktopInfo(() => ({ daemonUrl: daemon.url }));
beforeAll(() => daemon.role.extensions.reset());

const sent = () => daemon.role.service.log.map((r) => `${r.method} ${r.path}`);
const outcome = (promise: Promise<unknown>) =>
  promise.then(
    (value) => ({ value }),
    (error: Error & { status?: number }) => ({ error: error.message, status: error.status }),
  );

describe("app links through the relay", () => {
  it.each([
    [
      "a link for another app is queued in canonical form",
      PROBE,
      "open",
      { href: "VASK-APP://Bridge_Probe.1/open?b=2&a=1" },
      {
        result: expect.objectContaining({
          ok: true,
          link: expect.objectContaining({ href: "vask-app://Bridge_Probe.1/open?a=1&b=2" }),
        }),
      },
      ["POST /sysapp/app-links/open"],
    ],
    [
      "pending lists it",
      PROBE,
      "pending",
      {},
      { result: expect.objectContaining({ links: [expect.objectContaining({ id: "link-1" })] }) },
      ["GET /sysapp/app-links/pending"],
    ],
    [
      "claim takes it",
      PROBE,
      "claim",
      { id: "link-1" },
      { result: expect.objectContaining({ ok: true }) },
      ["POST /sysapp/app-links/claim"],
    ],
    [
      "a second claim fails with the daemon's error",
      PROBE,
      "claim",
      { id: "link-1" },
      { error: "link_not_pending" },
      ["POST /sysapp/app-links/claim"],
    ],
    ["an invalid link", PROBE, "open", { href: "vask-app://x/a/../b" }, { error: "无效的应用链接" }, []],
    ["an unknown operation", PROBE, "explode", {}, { error: "unknown_app_link_operation" }, []],
    ["claim without an id", PROBE, "claim", {}, { error: "unknown_app_link_operation" }, []],
    ["an invalid app id", "../x", "pending", {}, { error: "invalid_app_id" }, []],
  ])("%s", async (_, appId, operation, params, expected, requests) => {
    expect(await relayAppLinkOperation(appId, operation, params)).toEqual(expected);
    expect(sent()).toEqual(requests);
  });

  it("says the links are unavailable on a bare 404 and raises for an invalid link", async () => {
    daemon.setFaults([{ path: "/sysapp/app-links/pending", status: 404, body: {} }]);
    expect(await relayAppLinkOperation(PROBE, "pending", {})).toEqual({ error: "app_link_unavailable" });
    expect(await outcome(requestDesktopAppLink("nope"))).toEqual({ error: "无效的应用链接" });
  });
});

describe("cloud configuration and providers", () => {
  it.each([
    [
      "an app with the cloud service",
      PROBE,
      [],
      {
        value: expect.objectContaining({
          ok: true,
          deliveries: [expect.objectContaining({ channels: ["vask:cloud:config"] })],
        }),
      },
    ],
    [
      "a 403",
      PROBE,
      [{ path: "/ext/Bridge_Probe.1/ui-open", status: 403, body: { ok: false, error: "forbidden" } }],
      { error: "ui-open failed: forbidden", status: 403 },
    ],
    [
      "a 429 without a text",
      PROBE,
      [{ path: "/ext/Bridge_Probe.1/ui-open", status: 429, body: {} }],
      { error: "ui-open failed: http_429", status: 429 },
    ],
    ["an id outside the rule", "a/b", [], { error: "应用ID无效", status: undefined }],
  ])("ui-open for %s", async (_, appId, faults, expected) => {
    daemon.setFaults(faults);
    expect(await outcome(openAppUi(appId))).toEqual(expected);
    if (appId === "a/b") expect(sent()).toEqual([]);
  });

  it("reads the enabled provider groups of each slot and stores a choice", async () => {
    const slots = await providersForApp(PROBE);
    expect(Object.keys(slots)).toEqual(["chat"]);
    expect(slots.chat.providerGroups.map((g) => g.id)).toEqual(["vask-cloud"]);
    expect(await chooseProvider(PROBE, "chat", "vask-cloud", "vask-chat-mini")).toBe(true);
    expect(await providerChoices(PROBE)).toEqual({
      selectedProviders: { chat: "vask-cloud" },
      selectedModels: { chat: "vask-chat-mini" },
    });
    expect(await providersForApp("..")).toEqual({});
    expect(sent().filter((r) => r.includes(".."))).toEqual([]);
  });
});
