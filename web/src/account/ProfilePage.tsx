import { useNavigate, useParams } from "@solidjs/router";
import Camera from "lucide-solid/icons/camera";
import Check from "lucide-solid/icons/check";
import Copy from "lucide-solid/icons/copy";
import Pencil from "lucide-solid/icons/pencil";
import { For, Show, createSignal, onCleanup, onMount } from "solid-js";
import { language, t } from "../i18n";
import { recordDiagnostic } from "../native/diagnostics";
import { webStorage } from "../native/storage";
import { useAgentEventHub } from "../sessions/eventHub";
import { useSettings } from "../settings/settingsStore";
import { relativeTime } from "../shell/sidebar/rowText";
import { PageFrame } from "../shell/PageFrame";
import { showToast } from "../ui/toast";
import { avatarInitial, deviceLastSeenMs, ipRegion } from "./accountRules";
import { failureText, useAccountServices } from "./accountServices";
import { squareAvatar } from "./avatarImage";
import { PROFILE_DISPLAY_EVENT, type ProfileStore, createProfileStore } from "./profileStore";
import { RechargeView } from "./RechargeView";
import "./account.css";

const COPIED_MS = 1_200;

function AccountCard(props: { store: ProfileStore }) {
  const services = useAccountServices();
  const profile = () => props.store.profile();
  const [uploading, setUploading] = createSignal(false);
  const [brokenAvatar, setBrokenAvatar] = createSignal<string>();
  const [editing, setEditing] = createSignal(false);
  const [draft, setDraft] = createSignal("");
  const [saving, setSaving] = createSignal(false);
  const [copied, setCopied] = createSignal(false);
  let picker: HTMLInputElement | undefined;
  let copiedTimer: unknown;
  onCleanup(() => services.clock.clearTimeout(copiedTimer));

  const upload = async (file: File | undefined) => {
    if (!file || uploading()) return;
    setUploading(true);
    try {
      await props.store.uploadAvatar(await squareAvatar(file));
      showToast(t("panel.profile.avatarUpdated"), "success");
    } catch (error) {
      showToast(failureText(error, t("panel.profile.avatarFailed")), "error");
    } finally {
      setUploading(false);
    }
  };

  const save = async () => {
    if (saving()) return;
    setSaving(true);
    try {
      if (await props.store.saveNickname(draft())) showToast(t("panel.profile.nicknameUpdated"), "success");
      setEditing(false);
    } catch (error) {
      showToast(failureText(error, t("panel.profile.nicknameFailed")), "error");
    } finally {
      setSaving(false);
    }
  };

  const copyId = async () => {
    const id = profile()?.vaskId;
    if (!id || !(await services.copy(id))) return;
    setCopied(true);
    services.clock.clearTimeout(copiedTimer);
    copiedTimer = services.clock.setTimeout(() => setCopied(false), COPIED_MS);
  };

  const region = () => ipRegion(profile()?.ipCountry, profile()?.ipProvince);
  return (
    <section class="vask-profile-card vask-profile-account" aria-label={t("panel.profile.account")}>
      <button
        type="button"
        class="vask-profile-avatar"
        title={t("panel.profile.avatarTip")}
        aria-label={t("panel.profile.avatarTip")}
        aria-busy={uploading() || undefined}
        onClick={() => picker?.click()}
      >
        <Show
          when={props.store.avatar() && brokenAvatar() !== props.store.avatar()}
          fallback={<span class="vask-profile-initial">{avatarInitial(profile()?.nickname)}</span>}
        >
          <img src={props.store.avatar()} alt="" onError={() => setBrokenAvatar(props.store.avatar())} />
        </Show>
        <span class="vask-profile-avatar-overlay" aria-hidden="true">
          <Camera size={16} />
        </span>
      </button>
      <input
        ref={picker}
        type="file"
        accept="image/*"
        class="vask-profile-avatar-input"
        hidden
        onChange={(e) => {
          const file = e.currentTarget.files?.[0];
          e.currentTarget.value = "";
          void upload(file);
        }}
      />
      <div class="vask-profile-identity">
        <Show
          when={editing()}
          fallback={
            <div class="vask-profile-name-row">
              <span class="vask-profile-name">{profile()?.nickname || profile()?.vaskId || ""}</span>
              <button
                type="button"
                class="vask-profile-icon-btn"
                title={t("panel.profile.nicknameTip")}
                aria-label={t("panel.profile.nicknameTip")}
                onClick={() => {
                  setDraft(profile()?.nickname ?? "");
                  setEditing(true);
                }}
              >
                <Pencil size={14} aria-hidden="true" />
              </button>
            </div>
          }
        >
          <input
            class="vask-profile-name-input"
            aria-label={t("panel.profile.nicknameTip")}
            value={draft()}
            disabled={saving()}
            ref={(el) => queueMicrotask(() => el.focus())}
            onInput={(e) => setDraft(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && !e.isComposing) {
                e.preventDefault();
                void save();
              } else if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                setEditing(false);
              }
            }}
          />
        </Show>
        <Show when={profile()?.vaskId}>
          <div class="vask-profile-id">
            <span>{profile()?.vaskId}</span>
            <button
              type="button"
              class="vask-profile-icon-btn"
              title={t("common.copy")}
              aria-label={t("common.copy")}
              onClick={() => void copyId()}
            >
              {copied() ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
            </button>
          </div>
        </Show>
        <Show when={region()}>
          <div class="vask-profile-region">{t("panel.profile.ipRegion", { region: region() })}</div>
        </Show>
        <Show when={profile()}>
          {(p) => (
            <div class="vask-profile-counts">
              <span>
                <strong>{p().following}</strong> {t("panel.profile.following")}
              </span>
              <span>
                <strong>{p().followers}</strong> {t("panel.profile.followers")}
              </span>
              <span>
                <strong>{p().friends}</strong> {t("panel.profile.mutual")}
              </span>
            </div>
          )}
        </Show>
      </div>
    </section>
  );
}

function PlatformCard(props: { store: ProfileStore }) {
  const services = useAccountServices();
  const settings = useSettings();
  const user = () => {
    const value = settings.getSetting<{ email?: unknown; avatar?: unknown }>("rivivu.user");
    return {
      email: typeof value?.email === "string" ? value.email : "",
      avatar: typeof value?.avatar === "string" ? value.avatar : "",
    };
  };
  const [connecting, setConnecting] = createSignal(false);
  const connect = async () => {
    if (connecting()) return;
    setConnecting(true);
    try {
      await services.engine.connectRivivu();
      showToast(t("session.error.reloginStarted"), "info");
      await props.store.loadProviders();
    } catch (error) {
      showToast(failureText(error, t("panel.profile.notConnected")), "error");
    } finally {
      setConnecting(false);
    }
  };
  return (
    <section class="vask-profile-card vask-profile-platform" aria-label={t("panel.profile.rivivuAccount")}>
      <h3 class="vask-account-card-title">{t("panel.profile.rivivuAccount")}</h3>
      <Show
        when={props.store.platformConnected()}
        fallback={
          <div class="vask-profile-platform-row">
            <span class="vask-account-tip">{t("panel.profile.notConnected")}</span>
            <button
              type="button"
              class="tond-settings-btn tond-settings-btn--primary"
              disabled={connecting()}
              onClick={() => void connect()}
            >
              {t("common.connect")}
            </button>
          </div>
        }
      >
        <div class="vask-profile-platform-row">
          <Show when={user().avatar}>
            <img class="vask-profile-platform-avatar" src={user().avatar} alt="" />
          </Show>
          <span class="vask-profile-platform-email">{user().email}</span>
        </div>
      </Show>
    </section>
  );
}

function BalanceCard(props: { store: ProfileStore; recharge: () => void }) {
  const navigate = useNavigate();
  const amount = () => {
    const value = props.store.balance();
    return value === undefined ? "—" : new Intl.NumberFormat(language() === "zh" ? "zh-CN" : "en-US").format(value);
  };
  return (
    <section class="vask-profile-card vask-profile-balance" aria-label={t("panel.profile.balance")}>
      <h3 class="vask-account-card-title">{t("panel.profile.balance")}</h3>
      <div class="vask-profile-balance-amount">
        <strong>{amount()}</strong> <span>{t("panel.profile.balanceUnit")}</span>
      </div>
      <div class="vask-profile-balance-actions">
        <button type="button" class="tond-settings-btn tond-settings-btn--primary" onClick={props.recharge}>
          {t("panel.profile.recharge")}
        </button>
        <button
          type="button"
          class="tond-settings-btn"
          title={t("panel.profile.settingsTip")}
          onClick={() => navigate("/settings")}
        >
          {t("panel.profile.settings")}
        </button>
      </div>
    </section>
  );
}

function DevicesCard(props: { store: ProfileStore }) {
  const services = useAccountServices();
  return (
    <section class="vask-profile-card vask-profile-devices" aria-label={t("panel.profile.devices")}>
      <h3 class="vask-account-card-title">{t("panel.profile.devices")}</h3>
      <ul>
        <For each={props.store.devices() ?? []}>
          {(device) => {
            const seen = deviceLastSeenMs(device);
            return (
              <li
                class="vask-profile-device"
                data-current={device.device_id === props.store.currentDeviceId() ? "yes" : undefined}
              >
                <span class="vask-profile-device-dot" data-active={device.status === "active" ? "yes" : "no"} />
                <span class="vask-profile-device-name">{device.device_name || device.device_id}</span>
                <Show when={device.device_id && device.device_id === props.store.currentDeviceId()}>
                  <span class="tond-settings-tag tond-settings-tag--accent">{t("panel.profile.currentDevice")}</span>
                </Show>
                <span class="vask-profile-device-platform">{device.platform}</span>
                <Show when={seen !== undefined}>
                  <span class="vask-profile-device-seen">
                    {t("panel.profile.lastLogin", { time: relativeTime(seen!, services.clock.now(), language()) })}
                  </span>
                </Show>
              </li>
            );
          }}
        </For>
      </ul>
    </section>
  );
}

function LogoutButton() {
  const services = useAccountServices();
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string>();
  const logout = async () => {
    setBusy(true);
    setError(undefined);
    try {
      await services.cloud.logout();
      services.reloadPage();
    } catch (failure) {
      setError(failureText(failure, t("panel.profile.logout")));
      setBusy(false);
    }
  };
  return (
    <div class="vask-profile-logout">
      <button
        type="button"
        class="tond-settings-btn tond-settings-btn--danger"
        disabled={busy()}
        onClick={() => void logout()}
      >
        {t("panel.profile.logout")}
      </button>
      <Show when={error()}>
        <span class="vask-account-failure" role="alert">
          {error()}
        </span>
      </Show>
    </div>
  );
}

/** The account's page: its card, the platform account, points, devices and the recharge view. */
export default function ProfilePage() {
  const params = useParams<{ view?: string }>();
  const navigate = useNavigate();
  const services = useAccountServices();
  const settings = useSettings();
  const hub = useAgentEventHub();
  const store = createProfileStore({
    cloud: services.cloud,
    engine: services.engine,
    storage: webStorage,
    diagnose: (message) => recordDiagnostic(message, "warn", "profile"),
    announce: (detail) => window.dispatchEvent(new CustomEvent(PROFILE_DISPLAY_EVENT, { detail })),
  });
  onMount(() => {
    void settings.loadSettings();
    void store.loadAll();
    onCleanup(
      hub.subscribeGlobal((event) => {
        if (event.type === "config.updated") void store.loadProviders();
      }),
    );
  });
  const view = () => (params.view === "recharge" ? "recharge" : "overview");
  const show = (next: "overview" | "recharge") =>
    navigate(next === "recharge" ? "/profile/recharge" : "/profile", { replace: true });
  return (
    <PageFrame title={t("panel.profile.title")} subtitle={t("panel.profile.subtitle")} width="panel">
      <div class="vask-profile" data-view={view()}>
        <Show
          when={view() === "overview"}
          fallback={<RechargeView back={() => show("overview")} onCredited={() => void store.loadBalance()} />}
        >
          <AccountCard store={store} />
          <PlatformCard store={store} />
          <BalanceCard store={store} recharge={() => show("recharge")} />
          <DevicesCard store={store} />
          <LogoutButton />
        </Show>
      </div>
    </PageFrame>
  );
}
