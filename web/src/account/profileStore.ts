import { type Accessor, createSignal } from "solid-js";
import type { TextStorage } from "../native/storage";
import { decodeProviders } from "../settings/providers/providerRules";
import { isRecord } from "../shared/json";
import { AVATAR_VERSION_KEY, avatarUrl, readAvatarVersion } from "../shell/sidebar/accountStore";
import { type AccountCloud, type AccountEngine, failureText } from "./accountServices";

export const PROFILE_DISPLAY_EVENT = "vask:profile-display-updated";

export interface ProfileCard {
  nickname: string;
  avatar: string;
  vaskId: string;
  ipCountry: string;
  ipProvince: string;
  following: number;
  followers: number;
  friends: number;
}

export interface DeviceSession {
  device_id: string;
  device_name: string;
  platform: string;
  status: string;
  last_seen_at?: number;
  last_login_at?: number;
}

const text = (value: unknown): string =>
  typeof value === "string" ? value : typeof value === "number" ? String(value) : "";
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function readProfileCard(answer: unknown): ProfileCard {
  const p = isRecord(answer) ? answer : {};
  return {
    nickname: text(p.nickname),
    avatar: text(p.avatar),
    vaskId: text(p.vask_id),
    ipCountry: text(p.ip_country),
    ipProvince: text(p.ip_province),
    following: count(p.following_count),
    followers: count(p.follower_count),
    friends: count(p.friends_count),
  };
}

export function readDeviceSessions(answer: unknown): DeviceSession[] {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.items) ? answer.items : [];
  return list.filter(isRecord).map((s) => ({
    device_id: text(s.device_id),
    device_name: text(s.device_name),
    platform: text(s.platform),
    status: text(s.status),
    last_seen_at: typeof s.last_seen_at === "number" ? s.last_seen_at : undefined,
    last_login_at: typeof s.last_login_at === "number" ? s.last_login_at : undefined,
  }));
}

export interface ProfileDeps {
  cloud: Pick<
    AccountCloud,
    | "getProfile"
    | "getPointBalance"
    | "invalidatePointBalanceCache"
    | "getDeviceSessions"
    | "getUserInfo"
    | "updateNickname"
    | "uploadAvatar"
  >;
  engine: Pick<AccountEngine, "listProviders">;
  storage: TextStorage;
  /** Records a failure in the page's diagnostics. */
  diagnose(message: string): void;
  /** Tells the other screens of the page (sidebar, messages) what changed. */
  announce(detail: { avatar: string } | { nickname: string }): void;
}

export interface ProfileStore {
  profile: Accessor<ProfileCard | undefined>;
  balance: Accessor<number | undefined>;
  devices: Accessor<DeviceSession[] | undefined>;
  currentDeviceId: Accessor<string>;
  platformConnected: Accessor<boolean>;
  /** The avatar address with the upload counter, so a new upload is not served from a cache. */
  avatar(): string;
  loadAll(): Promise<void>;
  loadBalance(): Promise<void>;
  loadProfile(): Promise<void>;
  loadProviders(): Promise<void>;
  /** Uploads a prepared avatar; throws with the failure's text. */
  uploadAvatar(file: Blob): Promise<void>;
  /** Saves a nickname; false when there was nothing to save. Throws with the failure's text. */
  saveNickname(nickname: string): Promise<boolean>;
}

export function createProfileStore(deps: ProfileDeps): ProfileStore {
  const [profile, setProfile] = createSignal<ProfileCard>();
  const [balance, setBalance] = createSignal<number>();
  const [devices, setDevices] = createSignal<DeviceSession[]>();
  const [currentDeviceId, setCurrentDeviceId] = createSignal("");
  const [platformConnected, setPlatformConnected] = createSignal(false);
  const [avatarVersion, setAvatarVersion] = createSignal(readAvatarVersion(deps.storage));

  const report = (prefix: string) => (error: unknown) => deps.diagnose(prefix + failureText(error, "unknown"));

  const loadBalance = () =>
    deps.cloud.getPointBalance().then((answer) => {
      const value = isRecord(answer) ? Number(answer.balance) : Number.NaN;
      if (Number.isFinite(value)) setBalance(value);
    }, report("余额拉取失败："));
  const loadProfile = () =>
    deps.cloud.getProfile().then((answer) => void setProfile(readProfileCard(answer)), report("资料卡拉取失败："));
  const loadDevices = () =>
    deps.cloud
      .getDeviceSessions()
      .then((answer) => void setDevices(readDeviceSessions(answer)), report("登录设备拉取失败："));
  const loadCurrentDevice = () =>
    deps.cloud.getUserInfo().then(
      (info) => void setCurrentDeviceId(text(info?.device_id)),
      () => undefined,
    );
  const loadProviders = () =>
    deps.engine.listProviders().then(
      (answer) => void setPlatformConnected(decodeProviders(answer).some((p) => p.kind === "rivivu" && p.connected)),
      () => undefined,
    );

  return {
    profile,
    balance,
    devices,
    currentDeviceId,
    platformConnected,
    avatar: () => avatarUrl(profile()?.avatar ?? "", avatarVersion()),
    async loadAll() {
      await Promise.all([loadProviders(), loadBalance(), loadProfile(), loadDevices(), loadCurrentDevice()]);
    },
    loadBalance: async () => {
      deps.cloud.invalidatePointBalanceCache();
      await loadBalance();
    },
    loadProfile,
    loadProviders,
    async uploadAvatar(file) {
      const answer = await deps.cloud.uploadAvatar(file);
      const version = avatarVersion() + 1;
      setAvatarVersion(version);
      deps.storage.writeText(AVATAR_VERSION_KEY, String(version));
      const uploaded = text(isRecord(answer) ? answer.avatar : undefined) || profile()?.avatar || "";
      deps.announce({ avatar: avatarUrl(uploaded, version) });
      await loadProfile();
    },
    async saveNickname(nickname) {
      const next = nickname.trim();
      if (!next) return false;
      await deps.cloud.updateNickname(next);
      deps.announce({ nickname: next });
      await loadProfile();
      return true;
    },
  };
}
