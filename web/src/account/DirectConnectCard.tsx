import CircleCheck from "lucide-solid/icons/circle-check";
import CircleX from "lucide-solid/icons/circle-x";
import { For, Match, Show, Switch, createSignal, onMount } from "solid-js";
import { language, t } from "../i18n";
import { fullTime } from "../shell/sidebar/rowText";
import { SettingsCard, SettingsError, SettingsLoading, SmallButton } from "../settings/widgets";
import { type DirectConnectDiag, isDirectConnectReady, routerPageUrl } from "./accountRules";
import { useAccountServices } from "./accountServices";
import { createDirectConnectStore } from "./directConnectStore";

const key = <const Rest extends string>(rest: Rest) => `settings.directConnect.${rest}` as const;

function WayRow(props: { label: string; ok: boolean; detail: string; sub?: string }) {
  return (
    <li class="vask-direct-way" data-ok={props.ok ? "yes" : "no"}>
      <span class="vask-direct-way-icon" aria-hidden="true">
        {props.ok ? <CircleCheck size={16} /> : <CircleX size={16} />}
      </span>
      <span class="vask-direct-way-label">{props.label}</span>
      <span class="vask-direct-way-detail">{props.detail}</span>
      <Show when={props.sub}>
        <span class="vask-direct-way-sub">{props.sub}</span>
      </Show>
    </li>
  );
}

function Diagnosis(props: { diag: DirectConnectDiag; now: number }) {
  const ready = () => isDirectConnectReady(props.diag, props.now);
  const cellularSub = () => {
    if (props.diag.activeDevices > 0) return t(key("cellular.active"), { count: props.diag.activeDevices });
    if (props.diag.lastEstablishedAt !== undefined)
      return t(key("cellular.lastOk"), { at: fullTime(props.diag.lastEstablishedAt, language()) });
    return undefined;
  };
  return (
    <>
      <div class="vask-direct-banner" data-ready={ready() ? "yes" : "no"} role="status">
        {ready() ? t(key("ready.yes")) : t(key("ready.no"))}
      </div>
      <ul class="vask-direct-ways">
        <WayRow
          label={t(key("way.lan"))}
          ok={props.diag.lanOk}
          detail={props.diag.lanOk ? t(key("state.okLan"), { addr: props.diag.lanAddr || "-" }) : t(key("state.fail"))}
        />
        <WayRow
          label={t(key("way.cellular"))}
          ok={ready()}
          detail={ready() ? t(key("state.ok")) : t(key("state.fail"))}
          sub={cellularSub()}
        />
        <WayRow label={t(key("way.post"))} ok detail={t(key("state.post"))} />
      </ul>
      <Show when={!ready() && props.diag.advice}>
        <p class="vask-direct-advice">{props.diag.advice}</p>
      </Show>
    </>
  );
}

function FixPanel(props: { recheck: () => void; store: ReturnType<typeof createDirectConnectStore> }) {
  const services = useAccountServices();
  const fix = () => props.store.fix();
  const done = () => {
    const state = fix();
    return state.kind === "done" ? state.fix : undefined;
  };
  return (
    <div class="vask-direct-fix">
      <SmallButton variant="primary" busy={fix().kind === "running"} onClick={() => void props.store.runFix()}>
        {t(key("fix.button"))}
      </SmallButton>
      <Show when={fix().kind === "failed"}>
        <div class="vask-account-failure" role="alert">
          {t(key("fix.failed"))}
          <Show when={(fix() as { message: string }).message}>：{(fix() as { message: string }).message}</Show>
        </div>
      </Show>
      <Show when={done()}>
        {(result) => (
          <Show
            when={result().upnpFound}
            fallback={
              <div class="vask-direct-noupnp">
                <strong>{t(key("fix.noUpnpTitle"))}</strong>
                <p>{t(key("fix.noUpnpDesc"))}</p>
                <ol>
                  <li>{t(key("fix.step1"))}</li>
                  <li>{t(key("fix.step2"))}</li>
                  <li>{t(key("fix.step3"))}</li>
                </ol>
                <div class="vask-direct-fix-actions">
                  <Show when={routerPageUrl(result().gatewayIp)}>
                    {(url) => (
                      <SmallButton onClick={() => void services.openUrl(url())}>{t(key("fix.openRouter"))}</SmallButton>
                    )}
                  </Show>
                  <SmallButton onClick={props.recheck}>{t(key("fix.recheckAfter"))}</SmallButton>
                </div>
                <Show when={result().gatewayGuessed && result().gatewayIp}>
                  <p class="vask-account-tip">{t(key("fix.guessedNote"), { ip: result().gatewayIp })}</p>
                </Show>
              </div>
            }
          >
            <div class="vask-direct-upnp">
              <Show when={result().igdName}>
                <p>{t(key("fix.foundRouter"), { name: result().igdName })}</p>
              </Show>
              <ul class="vask-direct-steps">
                <For each={result().steps}>
                  {(step) => (
                    <li data-ok={step.ok ? "yes" : "no"}>
                      {step.ok ? (
                        <CircleCheck size={14} aria-hidden="true" />
                      ) : (
                        <CircleX size={14} aria-hidden="true" />
                      )}
                      <span>{step.step}</span>
                      <Show when={step.detail}>
                        <span class="vask-direct-step-detail">{step.detail}</span>
                      </Show>
                    </li>
                  )}
                </For>
              </ul>
              <div
                class="vask-direct-verify"
                data-verify={
                  result().verifyReachable === undefined ? "unknown" : result().verifyReachable ? "ok" : "fail"
                }
                role="status"
              >
                {result().verifyReachable === true
                  ? t(key("fix.verifyOk"))
                  : result().verifyReachable === false
                    ? t(key("fix.verifyFail"))
                    : t(key("fix.verifyUnknown"))}
              </div>
            </div>
          </Show>
        )}
      </Show>
    </div>
  );
}

/** Whether the phone reaches this computer directly, with the router fix under "advanced". */
export function DirectConnectCard() {
  const services = useAccountServices();
  const store = createDirectConnectStore({ engine: services.engine });
  const [advanced, setAdvanced] = createSignal(false);
  onMount(() => void store.recheck());
  const recheck = () => void store.recheck();
  return (
    <SettingsCard class="vask-direct-card">
      <header class="vask-account-card-head">
        <h3 class="vask-account-card-title">{t("settings.mobile.directTitle")}</h3>
        <SmallButton busy={store.diag().kind === "loading"} onClick={recheck}>
          {t(key("recheck"))}
        </SmallButton>
      </header>
      <Switch>
        <Match when={store.diag().kind === "loading"}>
          <SettingsLoading />
        </Match>
        <Match when={store.diag().kind === "failed"}>
          <SettingsError
            message={(store.diag() as { message: string }).message || t("settings.loadFailed")}
            onRetry={recheck}
          />
        </Match>
        <Match when={store.diag().kind === "ready"}>
          <Diagnosis diag={(store.diag() as { diag: DirectConnectDiag }).diag} now={services.clock.now()} />
        </Match>
      </Switch>
      <details class="vask-direct-advanced" open={advanced()} onToggle={(e) => setAdvanced(e.currentTarget.open)}>
        <summary>{t(key("advanced.title"))}</summary>
        <Show when={advanced()}>
          <FixPanel recheck={recheck} store={store} />
        </Show>
      </details>
    </SettingsCard>
  );
}
