import { render } from "solid-js/web";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createFakeClock } from "../test-support/fakeClock";
import { type AccountServices, AccountServicesProvider } from "./accountServices";
import { RechargeView } from "./RechargeView";

const order = (id: string, channel: string, qrCodeUrl: string) => ({
  id,
  status: "pending_payment",
  channel,
  qrCodeUrl,
  amount: "¥6.00",
  points: 600,
});

describe("recharge view", () => {
  let dispose: (() => void) | undefined;
  afterEach(() => {
    dispose?.();
    document.body.innerHTML = "";
  });

  it("an unconfigured channel shows the notice and no code; a configured one shows the code as an SVG image", async () => {
    const cloud = {
      getRechargeProducts: vi.fn(async () => [{ id: "p-1", name: "600", price: "¥6.00", points: 600, enabled: true }]),
      createPaymentOrder: vi.fn(async (_id: string, channel: string) =>
        channel === "wechat"
          ? order("o-1", "wechat", "vask-pay://unconfigured/o-1")
          : order("o-2", "alipay", "https://pay.example/qr/o-2"),
      ),
      getPaymentOrder: vi.fn(async () => new Promise(() => {})),
    };
    const services = { cloud, clock: createFakeClock() } as unknown as AccountServices;
    const host = document.createElement("div");
    document.body.append(host);
    dispose = render(
      () => (
        <AccountServicesProvider value={services}>
          <RechargeView back={() => {}} onCredited={() => {}} />
        </AccountServicesProvider>
      ),
      host,
    );
    await vi.waitFor(() => expect(host.querySelector(".vask-recharge-gateway")).not.toBeNull());
    expect(host.querySelector(".vask-recharge-qr img")).toBeNull();

    [...host.querySelectorAll<HTMLButtonElement>('[role="radio"]')].find((b) => b.textContent === "支付宝")!.click();
    await vi.waitFor(() => expect(host.querySelector(".vask-recharge-qr img")).not.toBeNull());
    expect(host.querySelector(".vask-recharge-gateway")).toBeNull();
    expect(host.querySelector(".vask-recharge-qr img")!.getAttribute("src")).toMatch(
      /^data:image\/svg\+xml;charset=utf-8,/,
    );
    expect(host.querySelector(".vask-recharge-scan-tip")!.textContent).toBe("请使用支付宝扫码支付");
  });
});
