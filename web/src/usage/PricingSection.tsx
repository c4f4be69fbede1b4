import { For, type JSX, Show, createMemo, createSignal, onMount } from "solid-js";
import { t, textOf, isTextKey } from "../i18n";
import { useSettingsPageServices } from "../settings/settingsPageServices";
import { SettingsCard, SettingsLoading, SettingsSection } from "../settings/widgets";
import type { AudioPriceEntry, ModelPriceEntry, ModelPriceList, ServicePrice, ServicePriceList } from "./priceLists";
import { creditsNumber, formatCredits, formatDate, formatUsdPrice } from "./usageFormat";
import "./usage.css";

// The two public price lists, fetched each time the section opens; each block fails on its own.

type Load<T> = { kind: "loading" } | { kind: "failed"; reason: string } | { kind: "ready"; value: T };

function createListLoad<T>(fetchList: () => Promise<T>) {
  const [state, setState] = createSignal<Load<T>>({ kind: "loading" });
  let request = 0;
  async function load() {
    const mine = ++request;
    setState({ kind: "loading" });
    try {
      const value = await fetchList();
      if (mine === request) setState({ kind: "ready", value });
    } catch (error) {
      if (mine === request)
        setState({ kind: "failed", reason: error instanceof Error ? error.message : String(error) });
    }
  }
  return { state, load };
}

export default function PricingSection() {
  const { client } = useSettingsPageServices().usage;
  const services = createListLoad(() => client.fetchServiceList());
  const models = createListLoad(() => client.fetchModelList());
  onMount(() => {
    void services.load();
    void models.load();
  });
  const rates = () => {
    const state = services.state();
    return state.kind === "ready" ? state.value.rates : undefined;
  };
  return (
    <SettingsSection title={t("settings.nav.pricing")}>
      <div class="vask-pricing">
        <Show when={rates()?.points_per_usd !== undefined}>
          <div class="vask-pricing-rate">
            {t("settings.pricing.rate", { points: creditsNumber(rates()?.points_per_usd ?? 0) })}
            <Show when={rates()?.cny_per_credit !== undefined}>
              {" · "}
              {t("settings.pricing.rateCny", { cny: rates()?.cny_per_credit ?? "" })}
              {"（"}
              {t("settings.pricing.rateNote")}
              {"）"}
            </Show>
          </div>
        </Show>
        <ListBlock title={t("settings.pricing.modelsTitle")} block="models" load={models}>
          {(list) => <ModelPrices list={list} pointsPerUsd={rates()?.points_per_usd} />}
        </ListBlock>
        <ListBlock title={t("settings.pricing.servicesTitle")} block="services" load={services}>
          {(list) => <ServicePrices list={list} />}
        </ListBlock>
      </div>
    </SettingsSection>
  );
}

function ListBlock<T>(props: {
  title: string;
  block: string;
  load: { state: () => Load<T>; load: () => Promise<void> };
  children: (value: T) => JSX.Element;
}) {
  return (
    <SettingsCard class="vask-pricing-block">
      <div class="vask-usage-card-head" data-block={props.block}>
        <span class="vask-usage-card-title">{props.title}</span>
      </div>
      <div data-block={props.block}>
        {(() => {
          const state = props.load.state();
          if (state.kind === "loading") return <SettingsLoading />;
          if (state.kind === "failed")
            return (
              <div class="vask-pricing-failed" role="alert">
                <div>{t("settings.pricing.failed", { reason: state.reason })}</div>
                <div class="vask-usage-muted">{t("settings.pricing.failedTip")}</div>
                <button type="button" class="tond-settings-btn" onClick={() => void props.load.load()}>
                  {t("settings.pricing.retry")}
                </button>
              </div>
            );
          return props.children(state.value);
        })()}
      </div>
    </SettingsCard>
  );
}

type PricedModel = (ModelPriceEntry | AudioPriceEntry) & {
  kind?: string;
  inputUsdPerMTok?: number;
  outputUsdPerMTok?: number;
};

function ModelPrices(props: { list: ModelPriceList; pointsPerUsd?: number }) {
  const byProvider = createMemo(() => {
    const groups = new Map<string, PricedModel[]>();
    for (const model of [...props.list.models, ...props.list.audioModels] as PricedModel[]) {
      const provider = model.provider ?? t("settings.pricing.provider.other");
      groups.set(provider, [...(groups.get(provider) ?? []), model]);
    }
    return [...groups.entries()];
  });
  const estimate = (usd: number) =>
    props.pointsPerUsd !== undefined ? ` ≈ ${formatCredits(usd * props.pointsPerUsd)}` : "";
  const price = (model: PricedModel): string => {
    if (model.inputUsdPerMTok !== undefined && model.outputUsdPerMTok !== undefined) {
      return [
        t("settings.pricing.tokenIn", { price: formatUsdPrice(model.inputUsdPerMTok) }) +
          estimate(model.inputUsdPerMTok),
        t("settings.pricing.tokenOut", { price: formatUsdPrice(model.outputUsdPerMTok) }) +
          estimate(model.outputUsdPerMTok),
      ].join(" · ");
    }
    if (model.priceUsdPerUnit !== undefined) {
      const unit = model.unit ? textOf(`settings.pricing.unit.${model.unit}`) : "";
      return `${formatUsdPrice(model.priceUsdPerUnit)} / ${unit}${estimate(model.priceUsdPerUnit)}`;
    }
    return t("settings.pricing.unpriced");
  };
  const groupLabel = (model: PricedModel) => {
    if (model.group) {
      const key = `settings.pricing.group.${model.group}`;
      if (isTextKey(key)) return t(key);
    }
    return model.group_label ?? "";
  };
  return (
    <Show when={byProvider().length > 0} fallback={<div class="vask-usage-muted">{t("settings.pricing.empty")}</div>}>
      <For each={byProvider()}>
        {([provider, list]) => (
          <div class="vask-pricing-provider">
            <div class="vask-usage-group-head">{provider}</div>
            <For each={list}>
              {(model) => (
                <div class="vask-pricing-row" data-model={model.id}>
                  <span class="vask-usage-rank-model" title={model.description}>
                    {model.label ?? model.id}
                  </span>
                  <span class="vask-usage-muted">{model.kind ?? ""}</span>
                  <span class="vask-usage-muted">{groupLabel(model)}</span>
                  <span class="vask-usage-muted">
                    {model.billing ? textOf(`settings.pricing.billing.${model.billing}`) : ""}
                  </span>
                  <span class="vask-pricing-price">{price(model)}</span>
                </div>
              )}
            </For>
          </div>
        )}
      </For>
      <Show when={props.list.asOf}>
        <div class="vask-usage-muted">
          {t("settings.pricing.asOfModels", { date: formatDate(props.list.asOf ?? "") })}
        </div>
      </Show>
    </Show>
  );
}

/** A service price in credits: per million for tokens, per unit otherwise. */
export function servicePrice(service: ServicePrice): string {
  const perMillion = service.meter_key === "ai_tokens";
  const credits = (Number(service.unit_price_ucr) * (perMillion ? 1_000_000 : 1)) / 1_000_000;
  const suffix = perMillion
    ? t("settings.pricing.unitPerM")
    : t("settings.pricing.perUnit", { unit: service.unit_label || service.meter_key });
  return `${formatCredits(credits)} ${suffix}`;
}

function ServicePrices(props: { list: ServicePriceList }) {
  return (
    <Show
      when={props.list.services.length > 0}
      fallback={<div class="vask-usage-muted">{t("settings.pricing.empty")}</div>}
    >
      <table class="vask-pricing-table">
        <thead>
          <tr>
            <th>{t("settings.pricing.col.service")}</th>
            <th>{t("settings.pricing.col.price")}</th>
            <th>{t("settings.pricing.col.effective")}</th>
          </tr>
        </thead>
        <tbody>
          <For each={props.list.services}>
            {(service) => (
              <tr data-service={service.service_id}>
                <td>
                  <div>{service.service_id}</div>
                  <div class="vask-usage-muted">{service.meter_key}</div>
                </td>
                <td>{servicePrice(service)}</td>
                <td>{service.effective_at ? formatDate(service.effective_at) : ""}</td>
              </tr>
            )}
          </For>
        </tbody>
      </table>
      <Show when={props.list.asOf}>
        <div class="vask-usage-muted">
          {t("settings.pricing.asOfServices", { date: formatDate(props.list.asOf ?? "") })}
        </div>
      </Show>
    </Show>
  );
}
