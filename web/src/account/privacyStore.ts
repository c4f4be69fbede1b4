import { type Accessor, createSignal } from "solid-js";
import { t } from "../i18n";
import { isRecord } from "../shared/json";
import { type AccountCloud, failureText } from "./accountServices";

export interface PrivacySettings {
  is_private: boolean;
  cards_from: "everyone" | "friends";
  presence_visible: "friends" | "none";
  searchable_phone: boolean;
  searchable_vask_id: boolean;
}

export type PrivacyField = keyof PrivacySettings;

export function readPrivacy(profile: unknown): PrivacySettings {
  const p = isRecord(profile) ? profile : {};
  return {
    is_private: p.is_private === true,
    cards_from: p.cards_from === "friends" ? "friends" : "everyone",
    presence_visible: p.presence_visible === "none" ? "none" : "friends",
    searchable_phone: p.searchable_phone === true,
    searchable_vask_id: p.searchable_vask_id !== false,
  };
}

export type PrivacyLoad = { kind: "loading" } | { kind: "failed"; message: string } | { kind: "ready" };

export interface PrivacyStore {
  load: Accessor<PrivacyLoad>;
  privacy: Accessor<PrivacySettings>;
  /** A write is on its way: the controls wait for it. */
  busy: Accessor<boolean>;
  /** The last write's failure, until the next write. */
  error: Accessor<string | undefined>;
  reload(): Promise<void>;
  set<K extends PrivacyField>(field: K, value: PrivacySettings[K]): Promise<void>;
}

export function createPrivacyStore(deps: { cloud: Pick<AccountCloud, "getProfile" | "updatePrivacy"> }): PrivacyStore {
  const [load, setLoad] = createSignal<PrivacyLoad>({ kind: "loading" });
  const [privacy, setPrivacy] = createSignal<PrivacySettings>(readPrivacy({}));
  const [busy, setBusy] = createSignal(false);
  const [error, setError] = createSignal<string>();

  const reload = async () => {
    if (load().kind !== "ready") setLoad({ kind: "loading" });
    try {
      setPrivacy(readPrivacy(await deps.cloud.getProfile()));
      setLoad({ kind: "ready" });
    } catch (failure) {
      setLoad({ kind: "failed", message: failureText(failure, t("settings.loadFailed")) });
    }
  };

  return {
    load,
    privacy,
    busy,
    error,
    reload,
    async set(field, value) {
      if (busy()) return;
      setError(undefined);
      setPrivacy({ ...privacy(), [field]: value });
      setBusy(true);
      try {
        await deps.cloud.updatePrivacy({ [field]: value });
      } catch (failure) {
        setError(failureText(failure, t("settings.loadFailed")));
        await reload();
      } finally {
        setBusy(false);
      }
    },
  };
}
