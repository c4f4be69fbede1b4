import { useNavigate } from "@solidjs/router";
import { Match, Show, Switch, createSignal, onCleanup, onMount } from "solid-js";
import { useHome } from "../../home/homeStore";
import { t } from "../../i18n";
import { DialogFrame } from "../../ui/dialogs";
import { useProviderSections } from "../providerSectionStores";
import { type Provider, authBadges } from "../providers/providerRules";
import { SettingsTextInput, SmallButton, Spinner } from "../widgets";
import { type DependencyView, type Gate, OAUTH_DEPENDENCY, createOAuthFlow, openableUrl } from "./oauthFlow";

// The OAuth sign-in: a button gated on the sign-in worker's runtime, and the dialog that runs one
// sign-in. The verification address only ever goes to the system opener, and only when it is an
// http(s) address; anything else is shown as plain text.

interface DependencyLookup {
  (id: string): DependencyView | undefined;
  /** Reads the list again, so a dependency the engine says is pending is followed closely. */
  refresh(): void;
}

function useDependency(): DependencyLookup {
  const deps = useHome().dependencies;
  onMount(() => onCleanup(deps.watch()));
  return Object.assign((id: string) => deps.items().find((item) => item.id === id), {
    refresh: () => void deps.refresh(),
  });
}

function GateNotice(props: { gate: Gate; onRetry?: () => void }) {
  const navigate = useNavigate();
  return (
    <Switch>
      <Match when={props.gate.kind === "waiting" && props.gate}>
        {(gate) => (
          <div class="tond-oauth-gate" role="status">
            <span>
              {(gate() as { percent?: number }).percent !== undefined
                ? t("settings.providers.oauthDepWaiting", {
                    percent: Math.round((gate() as { percent: number }).percent),
                  })
                : t("settings.providers.oauthDepWaitingNoPercent")}
            </span>
            <progress class="tond-oauth-progress" max={100} value={(gate() as { percent?: number }).percent} />
          </div>
        )}
      </Match>
      <Match when={props.gate.kind === "failed"}>
        <div class="tond-oauth-gate tond-custom-error" role="alert">
          <span>{t("settings.providers.oauthDepFailed")}</span>
          <SmallButton onClick={() => navigate("/settings/deps")}>{t("settings.providers.oauthGoDeps")}</SmallButton>
          <Show when={props.onRetry}>
            <SmallButton onClick={() => props.onRetry?.()}>{t("common.retry")}</SmallButton>
          </Show>
        </div>
      </Match>
    </Switch>
  );
}

/** The sign-in entry of a provider's accounts view. */
export function OAuthLogin(props: { provider: Provider; hasAccounts: boolean; onCompleted: () => void }) {
  const dependency = useDependency();
  const [open, setOpen] = createSignal(false);
  const gate = (): Gate => {
    const item = dependency(OAUTH_DEPENDENCY);
    if (!item || item.state === "ready") return { kind: "open" };
    if (item.state === "failed") return { kind: "failed", depId: OAUTH_DEPENDENCY };
    return { kind: "waiting", percent: item.percent };
  };
  return (
    <Show when={authBadges(props.provider).oauth}>
      <div class="tond-oauth-entry">
        <Show when={gate().kind === "open"} fallback={<GateNotice gate={gate()} />}>
          <SmallButton title={t("settings.providers.oauthConnectTip")} onClick={() => setOpen(true)}>
            {props.hasAccounts ? t("settings.providers.accountAdd") : t("settings.providers.oauthLogin")}
          </SmallButton>
        </Show>
      </div>
      <Show when={open()}>
        <OAuthDialog
          provider={props.provider}
          dependency={dependency}
          onDependencyRefused={dependency.refresh}
          onCompleted={props.onCompleted}
          onClosed={() => setOpen(false)}
        />
      </Show>
    </Show>
  );
}

export function OAuthDialog(props: {
  provider: Provider;
  dependency: (id: string) => DependencyView | undefined;
  onDependencyRefused?: () => void;
  onCompleted: () => void;
  onClosed: () => void;
}) {
  const { client, clock, toast, openUrl, copy } = useProviderSections();
  const flow = createOAuthFlow({
    client,
    clock,
    providerId: props.provider.id,
    dependency: props.dependency,
    onDependencyRefused: () => props.onDependencyRefused?.(),
    onCompleted: () => {
      toast(t("settings.providers.oauthCompleted"), "success");
      props.onCompleted();
    },
    onClosed: () => props.onClosed(),
  });
  const [code, setCode] = createSignal("");
  onMount(() => void flow.start());

  const copyText = async (text: string) => {
    if (await copy(text)) toast(t("settings.providers.oauthCopied"), "success");
    else toast(t("common.copyFailed"), "error");
  };
  const url = () => flow.status()?.verificationUrl;
  const safeUrl = () => openableUrl(url());
  const gateBlocks = () => flow.gate().kind !== "open";

  return (
    <DialogFrame
      title={`${props.provider.name} ${t("settings.providers.oauthTitle")}`}
      overlayClass="tond-oauth-overlay"
      onClose={() => flow.close()}
    >
      <div class="tond-oauth-dialog" data-testid="oauth-dialog" data-phase={flow.phase()}>
        <Switch>
          <Match when={gateBlocks()}>
            <GateNotice gate={flow.gate()} onRetry={() => void flow.start()} />
          </Match>
          <Match when={flow.error()}>
            <div class="tond-custom-error" role="alert">
              {flow.error()}
            </div>
            <SmallButton onClick={() => void flow.start()}>{t("common.retry")}</SmallButton>
          </Match>
          <Match when={flow.phase() === "starting"}>
            <div class="tond-oauth-starting">
              <Spinner /> {t("settings.providers.oauthStarting")}
            </div>
          </Match>
          <Match when={flow.phase() === "waiting" || flow.phase() === "manual"}>
            <div>{t("settings.providers.oauthWaiting")}</div>
            <Show when={url()}>
              <Show
                when={safeUrl()}
                fallback={
                  <div class="tond-oauth-url tond-pool-mono" data-testid="oauth-url-text">
                    {url()}
                  </div>
                }
              >
                {(address) => (
                  <div class="tond-oauth-url-row">
                    <button
                      type="button"
                      class="tond-oauth-url tond-pool-mono"
                      data-testid="oauth-url"
                      onClick={() => void openUrl(address())}
                    >
                      {address()}
                    </button>
                    <SmallButton variant="primary" onClick={() => void openUrl(address())}>
                      {t("settings.providers.oauthOpenBrowser")}
                    </SmallButton>
                    <SmallButton onClick={() => void copyText(address())}>{t("common.copy")}</SmallButton>
                  </div>
                )}
              </Show>
            </Show>
            <Show
              when={flow.status()?.userCode}
              fallback={
                <Show when={flow.status()?.instructions}>
                  <div class="tond-provider-note">{flow.status()?.instructions}</div>
                </Show>
              }
            >
              {(userCode) => (
                <button type="button" class="tond-oauth-code" onClick={() => void copyText(userCode())}>
                  {userCode()}
                </button>
              )}
            </Show>
            <Show when={flow.phase() === "manual"}>
              <div class="tond-oauth-manual">
                <SettingsTextInput
                  value={code()}
                  mono
                  placeholder={t("settings.providers.oauthManualCode")}
                  onInput={setCode}
                />
                <SmallButton variant="primary" onClick={() => void flow.submitCode(code())}>
                  {t("settings.providers.oauthSubmitCode")}
                </SmallButton>
              </div>
            </Show>
            <SmallButton onClick={() => void flow.cancel()}>{t("common.cancel")}</SmallButton>
          </Match>
          <Match when={flow.phase() === "failed"}>
            <div class="tond-custom-error" role="alert">
              {t("settings.providers.oauthFailed")}：{flow.status()?.error ?? ""}
            </div>
            <SmallButton onClick={() => void flow.start()}>{t("common.retry")}</SmallButton>
            <SmallButton onClick={() => flow.close()}>{t("common.close")}</SmallButton>
          </Match>
        </Switch>
      </div>
    </DialogFrame>
  );
}
