import ArrowLeft from "lucide-solid/icons/arrow-left";
import Check from "lucide-solid/icons/check";
import { For, Match, Show, Switch, onCleanup, onMount } from "solid-js";
import { t, textOf } from "../i18n";
import { SettingsLoading, SettingsSegmented } from "../settings/widgets";
import { PAYMENT_CHANNELS, paymentQrState } from "./accountRules";
import { useAccountServices } from "./accountServices";
import { QrImage } from "./QrImage";
import { type PaymentOrder, createRechargeStore } from "./rechargeStore";

const PAY_QR_PX = 200;

const channelLabel = (channel: string) => textOf(`panel.recharge.channel.${channel}`);

function OrderView(props: { order: PaymentOrder; refresh: () => void }) {
  const settled = () => props.order.status === "paid" || props.order.status === "credited";
  return (
    <div class="vask-recharge-order" data-status={props.order.status}>
      <p class="vask-recharge-scan-tip">
        {t("panel.recharge.scanTip", { channel: channelLabel(props.order.channel) })}
      </p>
      <div class="vask-recharge-qr">
        <Switch>
          <Match when={paymentQrState(props.order.qrCodeUrl) === "qr"}>
            <QrImage
              text={props.order.qrCodeUrl}
              width={PAY_QR_PX}
              alt={t("panel.recharge.title")}
              fallback={<span class="vask-account-failure">{t("panel.recharge.qrFailed")}</span>}
            />
          </Match>
          <Match when={paymentQrState(props.order.qrCodeUrl) === "gatewayPending"}>
            <p class="vask-recharge-gateway" role="status">
              {t("panel.recharge.gatewayPending")}
            </p>
          </Match>
        </Switch>
        <Show when={settled()}>
          <div class="vask-recharge-paid" role="status">
            <Check size={28} aria-hidden="true" />
            {t("panel.recharge.paid")}
          </div>
        </Show>
      </div>
      <div class="vask-recharge-summary">
        <strong class="vask-recharge-amount">{props.order.amount}</strong>
        <span class="vask-recharge-points">
          {props.order.points} {t("panel.profile.balanceUnit")}
        </span>
      </div>
      <Show when={props.order.status !== "credited"}>
        <button type="button" class="tond-settings-btn" onClick={props.refresh}>
          {t("panel.recharge.refreshOrder")}
        </button>
      </Show>
    </div>
  );
}

/** Buying points: a product and a channel make an order whose payment code is shown and followed. */
export function RechargeView(props: { back: () => void; onCredited: () => void }) {
  const services = useAccountServices();
  const store = createRechargeStore({
    cloud: services.cloud,
    clock: services.clock,
    onCredited: () => props.onCredited(),
  });
  onCleanup(store.dispose);
  onMount(() => void store.loadProducts());
  return (
    <section class="vask-recharge" aria-label={t("panel.recharge.title")}>
      <header class="vask-recharge-head">
        <button type="button" class="tond-settings-btn" onClick={props.back}>
          <ArrowLeft size={14} aria-hidden="true" />
          {t("common.back")}
        </button>
        <h3 class="vask-account-card-title">{t("panel.recharge.title")}</h3>
      </header>
      <Switch>
        <Match when={store.load().kind === "loading"}>
          <SettingsLoading />
        </Match>
        <Match when={store.load().kind === "failed" || store.products().length === 0}>
          <div class="vask-account-failure" role="alert">
            <span>
              {store.load().kind === "failed" ? t("panel.recharge.loadFailed") : t("panel.recharge.empty")}
              <Show when={store.load().kind === "failed" && (store.load() as { message: string }).message}>
                ：{(store.load() as { message: string }).message}
              </Show>
            </span>
            <button type="button" class="tond-settings-btn" onClick={() => void store.loadProducts()}>
              {t("common.refresh")}
            </button>
          </div>
        </Match>
        <Match when={store.load().kind === "ready"}>
          <h4 class="vask-recharge-label">{t("panel.recharge.selectProduct")}</h4>
          <div class="vask-recharge-products" role="radiogroup" aria-label={t("panel.recharge.selectProduct")}>
            <For each={store.products()}>
              {(product) => (
                <button
                  type="button"
                  role="radio"
                  class="vask-recharge-product"
                  aria-checked={store.selected() === product.id}
                  data-product={product.id}
                  onClick={() => store.select(product.id)}
                >
                  <span class="vask-recharge-product-name">{product.name}</span>
                  <span class="vask-recharge-product-price">{product.price}</span>
                  <Show when={product.bonusPoints > 0}>
                    <span class="vask-recharge-product-bonus">
                      {t("panel.recharge.bonus", { points: product.bonusPoints })}
                    </span>
                  </Show>
                </button>
              )}
            </For>
          </div>
          <h4 class="vask-recharge-label">{t("panel.recharge.selectChannel")}</h4>
          <SettingsSegmented
            options={PAYMENT_CHANNELS.map((id) => ({ value: id, label: channelLabel(id) }))}
            value={store.channel()}
            onChange={(next) => store.setChannel(next)}
          />
          <Switch>
            <Match when={store.order().kind === "creating"}>
              <div class="vask-recharge-creating" role="status">
                {t("panel.recharge.creating")}
              </div>
            </Match>
            <Match when={store.order().kind === "failed"}>
              <div class="vask-account-failure" role="alert">
                {(store.order() as { message: string }).message}
              </div>
            </Match>
            <Match when={store.order().kind === "ready" && (store.order() as { order: PaymentOrder }).order}>
              {(order) => <OrderView order={order()} refresh={() => void store.refreshOrder()} />}
            </Match>
          </Switch>
        </Match>
      </Switch>
    </section>
  );
}
