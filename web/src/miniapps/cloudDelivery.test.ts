import { describe, expect, it, vi } from "vitest";
import { UiOpenError } from "../services/daemon/appFrames";
import { createFakeClock } from "../test-support/fakeClock";
import type { AppRecord } from "./appRecord";
import { createCloudDeliveries } from "./cloudDelivery";
import type { FrameEntry } from "./frameRegistry";

const cloudApp = (extra: Partial<NonNullable<AppRecord["manifest"]>> = {}): AppRecord => ({
  manifest: { id: "probe", services: [{ service: "cloud.vask.supabase" }], ownerUserId: "u1", ...extra },
  status: "foreground",
});
const entryOf = (app: AppRecord, mobile = false) =>
  ({ app, key: mobile ? "probe#mobile" : "probe", mobile }) as FrameEntry;

const delivery = (expiresInMs: number | null, now: number) => ({
  ok: true,
  deliveries: [
    {
      serviceId: "cloud.vask.supabase",
      channels: ["vask:cloud:config"],
      refresh: { requestMessage: "vask:cloud:refreshConfig" },
      message: {
        url: "https://db",
        ...(expiresInMs === null ? {} : { expiresAt: new Date(now + expiresInMs).toISOString() }),
      },
    },
  ],
});

function setup(uiOpen: (now: number) => Promise<unknown>) {
  const clock = createFakeClock();
  const log = { warn: vi.fn() };
  const calls = vi.fn((_appId: string) => uiOpen(clock.now()));
  const deliveries = createCloudDeliveries({ clock, uiOpen: calls, log });
  const frame = (app = cloudApp(), mobile = false) => {
    const posted: Array<Record<string, unknown>> = [];
    const service = deliveries.attach(entryOf(app, mobile), (m) => void posted.push(m))!;
    const request = (type = "vask:cloud:requestConfig") => service.onMessage!({ type }, new MessageEvent("message"));
    return { posted, service, request };
  };
  return { clock, log, calls, frame };
}

describe("cloud configuration", () => {
  it("shares one fetch and one cache between an app's frames and serves each its own copy", async () => {
    const { clock, calls, frame } = setup(async (now) => delivery(3_600_000, now));
    const desktop = frame();
    const mobile = frame(cloudApp(), true);
    desktop.service.onLoad!();
    mobile.service.onLoad!();
    await clock.settle();
    expect(calls).toHaveBeenCalledTimes(1);
    const config = { type: "vask:cloud:config", url: "https://db", expiresAt: expect.any(String) };
    expect(desktop.posted).toEqual([config]);
    expect(mobile.posted).toEqual([config]);
    // The delivery's own refresh message is a request too, answered from the cache.
    expect(mobile.request("vask:cloud:refreshConfig")).toBe(true);
    expect(mobile.request("vask:cloud:other")).toBe(false);
    expect(mobile.posted).toHaveLength(2);
    expect(calls).toHaveBeenCalledTimes(1);
  });

  it("fetches again when the configuration expires within the refresh margin", async () => {
    const { clock, calls, frame } = setup(async (now) => delivery(30_000, now));
    const f = frame();
    f.request();
    await clock.settle();
    expect(f.posted).toHaveLength(1);
    f.request();
    await clock.settle();
    expect(calls).toHaveBeenCalledTimes(2);
  });

  it("reports a 403 to the waiting frames at once as a host error", async () => {
    const { clock, calls, frame } = setup(async () => {
      throw new UiOpenError("ui-open failed: forbidden", 403);
    });
    const f = frame();
    f.request();
    await clock.settle();
    expect(f.posted).toEqual([{ type: "vask:cloud:error", code: "host-error", message: "ui-open failed: forbidden" }]);
    // Within the negative cache a new request is answered from the remembered failure.
    f.request();
    await clock.settle();
    expect(calls).toHaveBeenCalledTimes(1);
    expect(f.posted).toHaveLength(2);
  });

  it("retries a 429 after 5, 10, 20, 30 and 30 s while a frame waits, and serves it once it works", async () => {
    let failures = 5;
    const { clock, calls, frame } = setup(async () => {
      if (failures-- > 0) throw new UiOpenError("ui-open failed: rate_limited", 429);
      return delivery(null, 0);
    });
    const f = frame();
    f.request();
    await clock.settle();
    const at: number[] = [];
    for (const step of [5_000, 10_000, 20_000, 30_000, 30_000]) {
      await clock.advance(step - 1);
      at.push(calls.mock.calls.length);
      await clock.advance(1);
    }
    expect(at).toEqual([1, 2, 3, 4, 5]);
    expect(calls).toHaveBeenCalledTimes(6);
    expect(f.posted).toEqual([{ type: "vask:cloud:config", url: "https://db" }]);
    expect(clock.pending).toBe(0);
  });

  it("stops retrying once no frame waits", async () => {
    const { clock, calls, frame } = setup(async () => {
      throw new UiOpenError("ui-open failed: http_500", 500);
    });
    const f = frame();
    f.request();
    await clock.settle();
    f.service.teardown();
    await clock.advance(120_000);
    expect(calls).toHaveBeenCalledTimes(1);
  });

  it("turns a delivery's error code into an error notice and skips it", async () => {
    const { clock, log, frame } = setup(async () => ({
      ok: true,
      deliveries: [
        { serviceId: "s", error: "not provisioned yet", errorCode: "not_provisioned", channels: ["vask:cloud:config"] },
        7,
      ],
    }));
    const f = frame();
    f.request();
    await clock.settle();
    expect(f.posted).toEqual([{ type: "vask:cloud:error", code: "not-provisioned", message: "not provisioned yet" }]);
    expect(log.warn).toHaveBeenCalledWith("[cloud-app] ui-open delivery skipped: not provisioned yet", {
      pluginId: "probe",
      serviceId: "s",
    });
  });

  it("answers an app without an owner that it is not signed in, without fetching", () => {
    const { calls, log, frame } = setup(async () => delivery(null, 0));
    const f = frame(cloudApp({ ownerUserId: undefined, cloud: { enabled: true } }));
    f.request();
    expect(f.posted).toEqual([
      {
        type: "vask:cloud:error",
        code: "not-logged-in",
        message: "未登录：应用缺少 ownerUserId（通常因未登录时安装），无法获取云端配置",
      },
    ]);
    expect(calls).not.toHaveBeenCalled();
    expect(log.warn).toHaveBeenCalledWith(
      "[cloud-app] plugin.json missing ownerUserId — cannot fetch Supabase config",
      { pluginId: "probe" },
    );
  });
});
