import { createRoot } from "solid-js";
import { describe, expect, test, vi } from "vitest";
import { AuthRequestError } from "../services/cloud/errors";
import { createFakeClock } from "../test-support/fakeClock";
import { squareAvatar } from "./avatarImage";
import { createPrivacyStore } from "./privacyStore";
import { createProfileStore } from "./profileStore";
import { createQrLoginStore } from "./qrLoginStore";
import { createRechargeStore } from "./rechargeStore";

const cloudError = (status: number, message = "boom") => new AuthRequestError({ status, message, targetKind: "cloud" });

/** A promise the test settles by hand. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function inRoot<T>(make: () => T): T {
  return createRoot(() => make());
}

describe("QR login", () => {
  const base = () => ({
    getUserInfo: vi.fn(async () => ({ device_id: "dev-1" })),
    getDeviceSessions: vi.fn(async () => ({ items: [{ device_id: "dev-1", device_name: "my-pc" }] })),
    createQrLoginTicket: vi.fn(async (_name?: string) => ({ ticketId: "qr_1", expiresIn: 120, status: "new" })),
    getQrLoginTicket: vi.fn(async (_id: string): Promise<unknown> => ({ status: "new" })),
  });

  test("a ticket turns to expired after its lifetime although the service never answers a poll", async () => {
    const clock = createFakeClock();
    const cloud = base();
    cloud.getQrLoginTicket.mockImplementation(() => new Promise(() => {}));
    const store = inRoot(() => createQrLoginStore({ cloud, clock }));
    await store.create();
    expect(cloud.createQrLoginTicket).toHaveBeenCalledWith("my-pc");
    await clock.advance(118_000);
    expect(store.state()).toMatchObject({ kind: "ticket", view: "new" });
    await clock.advance(2_000);
    expect(store.state()).toMatchObject({ kind: "ticket", view: "expired" });
    expect(clock.pending).toBe(0);
    // only the first poll was sent; the rest waited for it
    expect(cloud.getQrLoginTicket).toHaveBeenCalledTimes(1);
  });

  test("a 410 expires the ticket and stops polling", async () => {
    const clock = createFakeClock();
    const cloud = base();
    cloud.getQrLoginTicket.mockRejectedValue(cloudError(410, "二维码已过期"));
    const store = inRoot(() => createQrLoginStore({ cloud, clock }));
    await store.create();
    await clock.advance(2_000);
    expect(store.state()).toMatchObject({ view: "expired" });
    await clock.advance(10_000);
    expect(cloud.getQrLoginTicket).toHaveBeenCalledTimes(1);
  });

  test("scanned keeps the phone's name, confirmed is done; other failures of a poll are ignored", async () => {
    const clock = createFakeClock();
    const cloud = base();
    cloud.getQrLoginTicket
      .mockRejectedValueOnce(cloudError(0, "offline"))
      .mockResolvedValueOnce({ status: "scanned", deviceName: "Pixel 8" })
      .mockResolvedValueOnce({ status: "scanned" })
      .mockResolvedValueOnce({ status: "confirmed" });
    const store = inRoot(() => createQrLoginStore({ cloud, clock }));
    await store.create();
    await clock.advance(2_000);
    expect(store.state()).toMatchObject({ view: "new" });
    await clock.advance(4_000);
    expect(store.state()).toMatchObject({ view: "scanned", deviceName: "Pixel 8" });
    await clock.advance(2_000);
    expect(store.state()).toMatchObject({ view: "done" });
    expect(clock.pending).toBe(0);
  });

  test("an unknown status shows no status line and ends the polling", async () => {
    const clock = createFakeClock();
    const cloud = base();
    cloud.getQrLoginTicket.mockResolvedValue({ status: "revoked" });
    const store = inRoot(() => createQrLoginStore({ cloud, clock }));
    await store.create();
    await clock.advance(2_000);
    expect(store.state()).toMatchObject({ kind: "ticket", view: undefined });
    expect(clock.pending).toBe(0);
  });

  test("a regenerated ticket ignores the late answers of the one before", async () => {
    const clock = createFakeClock();
    const cloud = base();
    const firstCreate = deferred<unknown>();
    cloud.createQrLoginTicket
      .mockImplementationOnce(() => firstCreate.promise as never)
      .mockResolvedValueOnce({ ticketId: "qr_2", expiresIn: 120, status: "new" });
    const latePoll = deferred<unknown>();
    cloud.getQrLoginTicket.mockImplementation((id: string) =>
      id === "qr_old" ? (latePoll.promise as never) : Promise.resolve({ status: "new" }),
    );
    const store = inRoot(() => createQrLoginStore({ cloud, clock }));
    const first = store.create();
    await clock.settle();
    await store.create();
    firstCreate.resolve({ ticketId: "qr_old", expiresIn: 120 });
    await first;
    expect(store.state()).toMatchObject({ ticketId: "qr_2", view: "new" });
    await clock.advance(2_000);
    latePoll.resolve({ status: "confirmed" });
    await clock.settle();
    expect(store.state()).toMatchObject({ ticketId: "qr_2", view: "new" });
  });

  test.each([
    [401, { kind: "unauth" }],
    [403, { kind: "unauth" }],
    [500, { kind: "error", message: "boom" }],
  ])("creation failing with %i shows %j", async (status, shown) => {
    const clock = createFakeClock();
    const cloud = base();
    cloud.createQrLoginTicket.mockRejectedValue(cloudError(status));
    const store = inRoot(() => createQrLoginStore({ cloud, clock }));
    await store.create();
    expect(store.state()).toEqual(shown);
  });

  test("without a device list the ticket is asked for without a PC name", async () => {
    const clock = createFakeClock();
    const cloud = base();
    cloud.getDeviceSessions.mockRejectedValue(cloudError(500));
    const store = inRoot(() => createQrLoginStore({ cloud, clock }));
    await store.create();
    expect(cloud.createQrLoginTicket).toHaveBeenCalledWith(undefined);
  });
});

describe("recharge", () => {
  const products = [
    { id: "p-off", name: "off", price: "¥1", points: 1, enabled: false },
    { id: "p-1", name: "600", price: "¥6.00", points: 600, bonusPoints: 0, enabled: true },
    { id: "p-2", name: "3000", price: "¥30.00", points: 3000, bonusPoints: 300, enabled: true },
  ];
  const order = (id: string, channel: string, status = "pending_payment") => ({
    id,
    status,
    channel,
    qrCodeUrl: `https://pay.example/qr/${id}`,
    amount: "¥6.00",
    points: 600,
  });
  const base = () => ({
    getRechargeProducts: vi.fn(async (): Promise<unknown[]> => products),
    createPaymentOrder: vi.fn(async (_product: string, channel: string): Promise<unknown> => order("o-1", channel)),
    getPaymentOrder: vi.fn(async (id: string): Promise<unknown> => order(id, "wechat")),
  });

  test("only enabled products are offered and the first becomes the order's", async () => {
    const clock = createFakeClock();
    const cloud = base();
    const store = inRoot(() => createRechargeStore({ cloud, clock, onCredited: () => {} }));
    await store.loadProducts();
    expect(store.products().map((p) => p.id)).toEqual(["p-1", "p-2"]);
    expect(store.products()[1].bonusPoints).toBe(300);
    expect(cloud.createPaymentOrder).toHaveBeenCalledWith("p-1", "wechat");
    store.dispose();
  });

  test("switching channel creates a second order and the first one's late answer is not shown", async () => {
    const clock = createFakeClock();
    const cloud = base();
    const slow = deferred<unknown>();
    cloud.createPaymentOrder
      .mockImplementationOnce(() => slow.promise as never)
      .mockImplementationOnce(async () => order("o-ali", "alipay"));
    const store = inRoot(() => createRechargeStore({ cloud, clock, onCredited: () => {} }));
    const loading = store.loadProducts();
    await clock.settle();
    expect(store.order().kind).toBe("creating");
    store.setChannel("alipay");
    await clock.settle();
    slow.resolve(order("o-wx", "wechat"));
    await loading;
    expect(cloud.createPaymentOrder.mock.calls).toEqual([
      ["p-1", "wechat"],
      ["p-1", "alipay"],
    ]);
    expect(store.order()).toMatchObject({ kind: "ready", order: { id: "o-ali", channel: "alipay" } });
    store.dispose();
  });

  test("an order is followed through paid until credited, which reloads the balance once", async () => {
    const clock = createFakeClock();
    const cloud = base();
    cloud.getPaymentOrder
      .mockRejectedValueOnce(new Error("offline"))
      .mockResolvedValueOnce(order("o-other", "wechat", "credited"))
      .mockResolvedValueOnce(order("o-1", "wechat", "paid"))
      .mockResolvedValueOnce(order("o-1", "wechat", "credited"));
    const onCredited = vi.fn();
    const store = inRoot(() => createRechargeStore({ cloud, clock, onCredited }));
    await store.loadProducts();
    await clock.advance(6_000);
    expect(store.order()).toMatchObject({ order: { id: "o-1", status: "pending_payment" } });
    await clock.advance(3_000);
    expect(store.order()).toMatchObject({ order: { status: "paid" } });
    expect(onCredited).not.toHaveBeenCalled();
    await clock.advance(3_000);
    expect(store.order()).toMatchObject({ order: { status: "credited" } });
    expect(onCredited).toHaveBeenCalledTimes(1);
    expect(clock.pending).toBe(0);
    await clock.advance(9_000);
    expect(cloud.getPaymentOrder).toHaveBeenCalledTimes(4);
  });

  test.each([
    ["fails", () => Promise.reject(new Error("503 busy")), { kind: "failed", message: "503 busy" }],
    ["is empty", () => Promise.resolve([]), { kind: "ready" }],
  ])("a product list that %s makes no order", async (_name, answer, load) => {
    const clock = createFakeClock();
    const cloud = base();
    cloud.getRechargeProducts.mockImplementation(answer as () => Promise<unknown[]>);
    const store = inRoot(() => createRechargeStore({ cloud, clock, onCredited: () => {} }));
    await store.loadProducts();
    expect(store.load()).toEqual(load);
    expect(cloud.createPaymentOrder).not.toHaveBeenCalled();
  });
});

describe("privacy", () => {
  test("controls wait for a running write; a failed write shows its message and reloads", async () => {
    const write = deferred<unknown>();
    const cloud = {
      getProfile: vi.fn(async (): Promise<unknown> => ({ is_private: false, cards_from: "everyone" })),
      updatePrivacy: vi.fn((_change: Record<string, unknown>) => write.promise),
    };
    const store = inRoot(() => createPrivacyStore({ cloud }));
    await store.reload();
    expect(store.privacy()).toMatchObject({ is_private: false, presence_visible: "friends", searchable_vask_id: true });
    const first = store.set("is_private", true);
    expect(store.privacy().is_private).toBe(true);
    expect(store.busy()).toBe(true);
    await store.set("cards_from", "friends");
    expect(cloud.updatePrivacy).toHaveBeenCalledTimes(1);
    expect(cloud.updatePrivacy).toHaveBeenCalledWith({ is_private: true });
    write.reject(cloudError(500, "privacy service down"));
    await first;
    expect(store.busy()).toBe(false);
    expect(store.error()).toBe("privacy service down");
    expect(cloud.getProfile).toHaveBeenCalledTimes(2);
    expect(store.privacy().is_private).toBe(false);
  });
});

describe("profile", () => {
  const memoryStorage = () => {
    const data = new Map<string, string>();
    return {
      data,
      readText: (key: string) => data.get(key),
      writeText: (key: string, value: string) => void data.set(key, value),
      remove: (key: string) => void data.delete(key),
    };
  };

  test("failed loads leave their block empty and are recorded with their own prefix", async () => {
    const diagnose = vi.fn();
    const cloud = {
      getProfile: vi.fn(async () => Promise.reject(cloudError(500, "profile down"))),
      getPointBalance: vi.fn(async () => Promise.reject(cloudError(0, "offline"))),
      invalidatePointBalanceCache: vi.fn(),
      getDeviceSessions: vi.fn(async () => Promise.reject(cloudError(502, "bad gateway"))),
      getUserInfo: vi.fn(async () => ({ device_id: "dev-1" })),
      updateNickname: vi.fn(),
      uploadAvatar: vi.fn(),
    };
    const engine = {
      listProviders: vi.fn(async () => ({ providers: [{ id: "rivivu", kind: "rivivu", connected: true }] })),
    };
    const store = inRoot(() =>
      createProfileStore({ cloud, engine, storage: memoryStorage(), diagnose, announce: () => {} } as never),
    );
    await store.loadAll();
    expect(diagnose.mock.calls.map(([message]) => message).sort()).toEqual(
      ["余额拉取失败：offline", "资料卡拉取失败：profile down", "登录设备拉取失败：bad gateway"].sort(),
    );
    expect([store.profile(), store.balance(), store.devices()]).toEqual([undefined, undefined, undefined]);
    expect(store.currentDeviceId()).toBe("dev-1");
    expect(store.platformConnected()).toBe(true);
  });

  test("an upload raises the avatar counter and announces the new address; a blank nickname is not sent", async () => {
    const storage = memoryStorage();
    storage.data.set("vask:avatar-version", "4");
    const announce = vi.fn();
    const cloud = {
      getProfile: vi.fn(async () => ({ nickname: "n", avatar: "http://a.example/u/1/avatar?v=2" })),
      uploadAvatar: vi.fn(async () => ({ avatar: "http://a.example/u/1/avatar?v=3" })),
      updateNickname: vi.fn(async () => ({})),
    };
    const store = inRoot(() =>
      createProfileStore({ cloud, engine: {}, storage, diagnose: () => {}, announce } as never),
    );
    await store.uploadAvatar(new Blob(["x"]));
    expect(storage.data.get("vask:avatar-version")).toBe("5");
    expect(announce).toHaveBeenCalledWith({ avatar: "http://a.example/u/1/avatar?v=5" });
    expect(store.avatar()).toBe("http://a.example/u/1/avatar?v=5");
    expect(await store.saveNickname("   ")).toBe(false);
    expect(cloud.updateNickname).not.toHaveBeenCalled();
    expect(await store.saveNickname("  新名字 ")).toBe(true);
    expect(cloud.updateNickname).toHaveBeenCalledWith("新名字");
    expect(announce).toHaveBeenLastCalledWith({ nickname: "新名字" });
  });

  test("a picture the platform cannot decode is sent unchanged", async () => {
    const file = new File(["not an image"], "scan.heic", { type: "image/heic" });
    expect(await squareAvatar(file)).toBe(file);
  });
});
