import Check from "lucide-solid/icons/check";
import ImageOff from "lucide-solid/icons/image-off";
import { Match, Show, Switch, createSignal, onCleanup, onMount } from "solid-js";
import { t } from "../i18n";
import { SettingsCard, SettingsLoading, SettingsSection, SmallButton } from "../settings/widgets";
import { mobileInstallUrl, qrLoginLink } from "./accountRules";
import { useAccountServices } from "./accountServices";
import { DirectConnectCard } from "./DirectConnectCard";
import { QrImage } from "./QrImage";
import { createQrLoginStore } from "./qrLoginStore";
import { releaseSiteUrl } from "./sites";
import "./account.css";

const LOGIN_QR_PX = 200;
const INSTALL_QR_PX = 176;

function QrLoginView() {
  const services = useAccountServices();
  const store = createQrLoginStore({ cloud: services.cloud, clock: services.clock });
  onCleanup(store.dispose);
  onMount(() => void store.create());
  const ticket = () => {
    const state = store.state();
    return state.kind === "ticket" ? state : undefined;
  };
  const regenerate = (
    <SmallButton variant="primary" onClick={() => void store.create()}>
      {t("panel.qrLogin.regenerate")}
    </SmallButton>
  );
  return (
    <div
      class="vask-qr-login"
      data-state={store.state().kind === "ticket" ? (ticket()?.view ?? "unknown") : store.state().kind}
    >
      <h3 class="vask-account-card-title">{t("panel.qrLogin.title")}</h3>
      <Switch>
        <Match when={store.state().kind === "loading"}>
          <SettingsLoading />
        </Match>
        <Match when={store.state().kind === "unauth"}>
          <div class="vask-account-hint" role="status">
            <strong>{t("settings.mobile.loginUnauth")}</strong>
            <span>{t("settings.mobile.loginUnauthTip")}</span>
          </div>
        </Match>
        <Match when={store.state().kind === "error"}>
          <div class="vask-account-failure" role="alert">
            <span>{(store.state() as { message: string }).message}</span>
            {regenerate}
          </div>
        </Match>
        <Match when={ticket()}>
          {(shown) => (
            <div class="vask-qr-login-body">
              <div
                class="vask-qr-frame"
                classList={{ "vask-qr-frame--dim": shown().view === "expired" || shown().view === "done" }}
              >
                <QrImage
                  text={qrLoginLink(shown().ticketId)}
                  width={LOGIN_QR_PX}
                  alt={t("panel.qrLogin.title")}
                  fallback={<span class="vask-account-failure">{t("panel.qrLogin.qrFailed")}</span>}
                />
              </div>
              <div class="vask-qr-status" role="status">
                <Switch>
                  <Match when={shown().view === "new"}>{t("panel.qrLogin.scan")}</Match>
                  <Match when={shown().view === "scanned"}>
                    <span>{t("panel.qrLogin.scanned")}</span>
                    <Show when={shown().deviceName}>
                      <span class="vask-qr-device">
                        {t("panel.qrLogin.scannedDevice", { name: shown().deviceName })}
                      </span>
                    </Show>
                  </Match>
                  <Match when={shown().view === "done"}>
                    <span class="vask-qr-done">
                      <Check size={16} aria-hidden="true" />
                      {t("panel.qrLogin.done")}
                    </span>
                  </Match>
                  <Match when={shown().view === "expired"}>
                    <span>{t("panel.qrLogin.expired")}</span>
                    {regenerate}
                  </Match>
                </Switch>
              </div>
            </div>
          )}
        </Match>
      </Switch>
    </div>
  );
}

function DownloadView() {
  const services = useAccountServices();
  const url = mobileInstallUrl(releaseSiteUrl(), services.runtimeInfo().environment);
  return (
    <div class="vask-mobile-download">
      <QrImage
        text={url}
        width={INSTALL_QR_PX}
        dark="#111827"
        light="#ffffff"
        alt={t("settings.mobile.downloadQrAlt")}
        fallback={<ImageOff size={48} aria-label={t("settings.mobile.downloadQrAlt")} />}
      />
      <h3 class="vask-account-card-title">{t("settings.mobile.downloadHeading")}</h3>
      <p class="vask-account-tip">{t("settings.mobile.downloadTip")}</p>
      <code class="vask-mobile-download-url">{url}</code>
      <SmallButton onClick={() => void services.openUrl(url)}>{t("settings.mobile.downloadOpen")}</SmallButton>
    </div>
  );
}

export default function MobileSection() {
  const [view, setView] = createSignal<"login" | "download">("login");
  return (
    <SettingsSection title={t("settings.nav.mobile")}>
      <SettingsCard class="vask-mobile-card">
        <Show when={view() === "login"} fallback={<DownloadView />}>
          <QrLoginView />
        </Show>
        <button
          type="button"
          class="vask-account-link"
          onClick={() => setView(view() === "login" ? "download" : "login")}
        >
          {view() === "login" ? t("settings.mobile.toDownload") : t("settings.mobile.toLogin")}
        </button>
      </SettingsCard>
      <DirectConnectCard />
    </SettingsSection>
  );
}
