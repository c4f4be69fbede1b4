import { type Accessor, createSignal } from "solid-js";
import type { AccessAnswer, AccessCallOptions, AccessChange, AccessRecord } from "../../services/daemon/appAccess";
import { accessAnswerOk, accessErrorText, accessRecordOf } from "./accessRules";

// The access panel of one app: its record, and changes that take effect at once. One change runs at
// a time and each ends by reading the record again, since the service may have done more than asked.

const PANEL_TIMEOUT_MS = 30_000;

export interface AccessPanelClient {
  readAppAccess(id: string, options: AccessCallOptions): Promise<AccessAnswer>;
  changeAppAccess(id: string, change: AccessChange, options: AccessCallOptions): Promise<AccessAnswer>;
}

export type AccessNotice = { kind: "success" | "error"; text: string };

export interface AccessPanelStore {
  record: Accessor<AccessRecord | undefined>;
  loading: Accessor<boolean>;
  loadError: Accessor<string | undefined>;
  busy: Accessor<boolean>;
  notice: Accessor<AccessNotice | undefined>;
  load(): Promise<void>;
  setVisibility(visibility: "public" | "private"): Promise<void>;
  grantPhone(phone: string): Promise<boolean>;
  revoke(userId: string): Promise<void>;
  dispose(): void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function createAccessPanelStore(deps: {
  id: string;
  client: AccessPanelClient;
  /** A change took effect; the owner refreshes what it shows of the record. */
  onChanged(): void;
}): AccessPanelStore {
  const [record, setRecord] = createSignal<AccessRecord>();
  const [loading, setLoading] = createSignal(false);
  const [loadError, setLoadError] = createSignal<string>();
  const [busy, setBusy] = createSignal(false);
  const [notice, setNotice] = createSignal<AccessNotice>();
  const controller = new AbortController();
  const options = () => ({ signal: controller.signal, timeoutMs: PANEL_TIMEOUT_MS });

  /** Reads the record; the failure's text, or nothing when it was read. */
  async function read(): Promise<string | undefined> {
    try {
      const answer = await deps.client.readAppAccess(deps.id, options());
      if (!accessAnswerOk(answer)) return accessErrorText(answer, "权限加载失败");
      const whole = accessRecordOf(answer.data);
      if (!whole) return "权限信息不完整，请重试";
      setRecord(whole);
      return undefined;
    } catch (error) {
      return accessErrorText({ message: messageOf(error) }, "权限加载失败");
    }
  }

  async function load(): Promise<void> {
    setLoading(true);
    setLoadError(await read());
    setLoading(false);
  }

  async function change(body: AccessChange, successText: string): Promise<boolean> {
    if (busy() || loading()) return false;
    setBusy(true);
    setNotice(undefined);
    try {
      let answer: AccessAnswer;
      try {
        answer = await deps.client.changeAppAccess(deps.id, body, options());
      } catch (error) {
        setNotice({ kind: "error", text: accessErrorText({ message: messageOf(error) }) });
        return false;
      }
      if (!accessAnswerOk(answer)) {
        setNotice({ kind: "error", text: accessErrorText(answer) });
        return false;
      }
      deps.onChanged();
      const failed = await read();
      setNotice(
        failed
          ? { kind: "error", text: "修改已生效，但权限列表刷新失败，请点击重试。" }
          : { kind: "success", text: successText },
      );
      return true;
    } finally {
      setBusy(false);
    }
  }

  return {
    record,
    loading,
    loadError,
    busy,
    notice,
    load,
    async setVisibility(visibility) {
      if (record()?.visibility === visibility) return;
      await change({ visibility }, visibility === "public" ? "已设为公开应用" : "已设为私有应用");
    },
    grantPhone: (phone) => change({ grantPhone: phone.trim() }, "已添加授权"),
    revoke: async (userId) => void (await change({ revokeUserId: userId }, "已移除该用户的授权")),
    dispose: () => controller.abort(),
  };
}
