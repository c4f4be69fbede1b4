import { type Accessor, createSignal } from "solid-js";
import { t } from "../i18n";
import { isRecord } from "../shared/json";
import type { Clock, TimerHandle } from "../shared/clock";
import type { PaymentChannel } from "./accountRules";
import { type AccountCloud, failureText } from "./accountServices";

export const ORDER_POLL_MS = 3_000;

// A paid order is still followed: the points arrive with "credited", and only then is the balance
// worth reading again.
const FOLLOWED = new Set(["pending_payment", "paid"]);

export interface RechargeProduct {
  id: string;
  name: string;
  price: string;
  points: number;
  bonusPoints: number;
}

export type OrderStatus = "pending_payment" | "paid" | "credited";

export interface PaymentOrder {
  id: string;
  status: string;
  channel: string;
  qrCodeUrl: string;
  amount: string;
  points: number;
}

export type ProductsLoad = { kind: "loading" } | { kind: "failed"; message: string } | { kind: "ready" };
export type OrderState =
  | { kind: "none" }
  | { kind: "creating" }
  | { kind: "failed"; message: string }
  | { kind: "ready"; order: PaymentOrder };

export interface RechargeStore {
  load: Accessor<ProductsLoad>;
  products: Accessor<RechargeProduct[]>;
  selected: Accessor<string | undefined>;
  channel: Accessor<PaymentChannel>;
  order: Accessor<OrderState>;
  loadProducts(): Promise<void>;
  select(productId: string): void;
  setChannel(channel: PaymentChannel): void;
  /** Asks for the order's status now. */
  refreshOrder(): Promise<void>;
  dispose(): void;
}

export interface RechargeDeps {
  cloud: Pick<AccountCloud, "getRechargeProducts" | "createPaymentOrder" | "getPaymentOrder">;
  clock: Clock;
  /** The order was credited: the balance is worth reading again. */
  onCredited(): void;
}

const text = (value: unknown): string =>
  typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function readProducts(list: unknown[]): RechargeProduct[] {
  return list.flatMap((raw) => {
    if (!isRecord(raw) || raw.enabled !== true || !text(raw.id)) return [];
    return [
      {
        id: text(raw.id),
        name: text(raw.name),
        price: text(raw.price),
        points: count(raw.points),
        bonusPoints: count(raw.bonusPoints ?? raw.bonus_points),
      },
    ];
  });
}

function readOrder(answer: unknown): PaymentOrder | undefined {
  if (!isRecord(answer) || !text(answer.id)) return undefined;
  return {
    id: text(answer.id),
    status: text(answer.status),
    channel: text(answer.channel),
    qrCodeUrl: text(answer.qrCodeUrl),
    amount: text(answer.amount),
    points: count(answer.points),
  };
}

export function createRechargeStore(deps: RechargeDeps): RechargeStore {
  const [load, setLoad] = createSignal<ProductsLoad>({ kind: "loading" });
  const [products, setProducts] = createSignal<RechargeProduct[]>([]);
  const [selected, setSelected] = createSignal<string>();
  const [channel, setChannelSignal] = createSignal<PaymentChannel>("wechat");
  const [order, setOrder] = createSignal<OrderState>({ kind: "none" });
  let request = 0;
  let timer: TimerHandle | undefined;
  let disposed = false;

  const stopPolling = () => {
    if (timer !== undefined) deps.clock.clearInterval(timer);
    timer = undefined;
  };

  const current = (): PaymentOrder | undefined => {
    const state = order();
    return state.kind === "ready" ? state.order : undefined;
  };

  const adopt = (next: PaymentOrder) => {
    const before = current();
    if (!before || before.id !== next.id) return;
    setOrder({ kind: "ready", order: next });
    if (!FOLLOWED.has(next.status)) stopPolling();
    if (next.status === "credited" && before.status !== "credited") deps.onCredited();
  };

  const refreshOrder = async () => {
    const shown = current();
    if (!shown) return;
    try {
      const next = readOrder(await deps.cloud.getPaymentOrder(shown.id));
      if (next && !disposed) adopt(next);
    } catch {
      // A missed poll is asked again at the next one.
    }
  };

  const createOrder = async () => {
    const productId = selected();
    if (!productId || load().kind !== "ready") return;
    const mine = ++request;
    stopPolling();
    setOrder({ kind: "creating" });
    try {
      const answer = readOrder(await deps.cloud.createPaymentOrder(productId, channel()));
      if (mine !== request || disposed) return;
      if (!answer) throw new Error(t("panel.recharge.orderFailed"));
      setOrder({ kind: "ready", order: answer });
      if (FOLLOWED.has(answer.status)) timer = deps.clock.setInterval(() => void refreshOrder(), ORDER_POLL_MS);
    } catch (error) {
      if (mine !== request || disposed) return;
      setOrder({ kind: "failed", message: failureText(error, t("panel.recharge.orderFailed")) });
    }
  };

  const loadProducts = async () => {
    setLoad({ kind: "loading" });
    try {
      const list = readProducts(await deps.cloud.getRechargeProducts());
      if (disposed) return;
      setProducts(list);
      setLoad({ kind: "ready" });
      const keep = list.some((product) => product.id === selected());
      if (!keep) setSelected(list[0]?.id);
      if (list.length > 0) await createOrder();
      else {
        stopPolling();
        setOrder({ kind: "none" });
      }
    } catch (error) {
      if (disposed) return;
      setLoad({ kind: "failed", message: failureText(error, "") });
    }
  };

  return {
    load,
    products,
    selected,
    channel,
    order,
    loadProducts,
    select(productId) {
      if (productId === selected()) return;
      setSelected(productId);
      void createOrder();
    },
    setChannel(next) {
      if (next === channel()) return;
      setChannelSignal(next);
      void createOrder();
    },
    refreshOrder,
    dispose() {
      disposed = true;
      request += 1;
      stopPolling();
    },
  };
}
