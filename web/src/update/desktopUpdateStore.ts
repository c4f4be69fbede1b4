import { createSignal } from "solid-js";
import type { DesktopUpdateCheck, DesktopUpdateInfo } from "../native/commands";
import type { DiagnosticLevel } from "../native/diagnostics";
import type { TextStorage } from "../native/storage";
import type { Clock } from "../shared/clock";
import { createStoreContext } from "../shared/storeContext";
import {
  fractionalPercent,
  friendlyUpdateError,
  progressText,
  releaseNotesLine,
  wholePercent,
} from "./desktopUpdateText";

// The page's side of self-update: the schedule of checks, the notice, the offered update that the
// frame's update button and the automatic-update button read, and the busy flag that keeps a
// manual check, an install and that button from overlapping.

export const FIRST_CHECK_MS = 1_800;
export const CHECK_EVERY_MS = 600_000;
export const AUTO_RESULT_MS = 2_500;
export const SKIPPED_VERSION_KEY = "vask:desktop-update:skipped-version";
export const CHECK_REQUESTED_EVENT = "vask:desktop-update-check-requested";
export const INSTALL_REQUESTED_EVENT = "vask:desktop-update-install-requested";

export interface DesktopUpdateEvent {
  status: "downloading" | "installing" | "installed" | "error" | "cancelled";
  version: string | null;
  downloaded: number | null;
  total: number | null;
  message: string | null;
}

export interface DesktopUpdateClient {
  check(): Promise<DesktopUpdateCheck>;
  install(): Promise<unknown>;
  cancel(): Promise<unknown>;
  listen(handler: (event: DesktopUpdateEvent) => void): Promise<() => void>;
}

export type NoticeTone = "info" | "success" | "muted" | "error";

export interface DesktopUpdateNoticeModel {
  tone: NoticeTone;
  title: string;
  message: string;
  details: string | null;
  primaryLabel: string | null;
  secondaryLabel: string | null;
  skipLabel: string | null;
  updateVersion: string | null;
}

export interface DesktopUpdateStore {
  notice(): DesktopUpdateNoticeModel | null;
  offeredUpdate(): DesktopUpdateInfo | null;
  busy(): boolean;
  /** True from an install's start until it ends, fails or is cancelled (not during a check). */
  installing(): boolean;
  /** Downloaded ÷ total in percent with fractions, or null. */
  progress(): number | null;
  /** The whole percentage the notice's bar shows, or null. */
  progressBar(): number | null;
  /** Starts the schedule, the request listeners and the event subscription; gives their end. */
  mount(): () => void;
  check(manual: boolean): Promise<void>;
  install(silent: boolean): Promise<void>;
  primary(): void;
  secondary(): Promise<void>;
  skip(): void;
  autoButton: { label(): string; disabled(): boolean; spinning(): boolean; click(): Promise<void> };
}

export interface DesktopUpdateDeps {
  client: DesktopUpdateClient;
  clock: Clock;
  storage: TextStorage;
  record: (message: string, level: DiagnosticLevel, service: string) => void;
  /** The page's window, where check and install requests are dispatched. */
  target: EventTarget;
}

const model = (
  m: Partial<DesktopUpdateNoticeModel> & Pick<DesktopUpdateNoticeModel, "tone" | "title" | "message">,
) => ({
  details: null,
  primaryLabel: null,
  secondaryLabel: null,
  skipLabel: null,
  updateVersion: null,
  ...m,
});

export function createDesktopUpdateStore(deps: DesktopUpdateDeps): DesktopUpdateStore {
  const [notice, setNotice] = createSignal<DesktopUpdateNoticeModel | null>(null);
  const [offeredUpdate, setOffered] = createSignal<DesktopUpdateInfo | null>(null);
  const [busy, setBusy] = createSignal(false);
  const [installing, setInstalling] = createSignal(false);
  const [progress, setProgress] = createSignal<number | null>(null);
  const [progressBar, setProgressBar] = createSignal<number | null>(null);
  const [autoChecking, setAutoChecking] = createSignal(false);
  const [autoResult, setAutoResult] = createSignal<string | null>(null);
  let downloading = false;
  let silent = false;
  let autoResultTimer: unknown;

  const clearProgress = () => {
    setProgress(null);
    setProgressBar(null);
  };
  const resetInstall = () => {
    clearProgress();
    downloading = false;
    silent = false;
    setInstalling(false);
  };
  const current = (answer: DesktopUpdateCheck) => answer.update?.currentVersion || answer.currentVersion || "未知";

  function showAnswer(answer: DesktopUpdateCheck): void {
    if (answer.status === "available" && answer.update) {
      const u = answer.update;
      setNotice(
        model({
          tone: "info",
          title: `发现新版本 ${u.version}`,
          message: `当前版本 ${current(answer)}，可立即下载并安装。`,
          details: releaseNotesLine(u),
          primaryLabel: "立即更新",
          secondaryLabel: "稍后",
          skipLabel: "跳过此版本",
          updateVersion: u.version,
        }),
      );
    } else if (answer.status === "none") {
      setNotice(
        model({
          tone: "success",
          title: "已是最新版本",
          message: `当前版本 ${current(answer)}，暂无可用更新。`,
          secondaryLabel: "知道了",
        }),
      );
    } else {
      setNotice(
        model({
          tone: "muted",
          title: "暂不支持检查更新",
          message: answer.message || "当前运行环境不支持桌面端更新。",
          secondaryLabel: "知道了",
        }),
      );
    }
  }

  const installFailed = (text: string) =>
    setNotice(model({ tone: "error", title: "更新失败", message: text, primaryLabel: "重试", secondaryLabel: "稍后" }));
  const cancelledNotice = (message: string | null) =>
    setNotice(
      model({ tone: "muted", title: "已取消更新", message: message || "已停止下载更新包。", secondaryLabel: "知道了" }),
    );

  async function check(manual: boolean): Promise<void> {
    if (busy()) return;
    if (manual) {
      setBusy(true);
      setNotice(model({ tone: "muted", title: "正在检查更新", message: "正在连接发布服务..." }));
    }
    try {
      const answer = await deps.client.check();
      setOffered(answer.status === "available" && answer.update?.version ? answer.update : null);
      if (!manual) return;
      clearProgress();
      showAnswer(answer);
    } catch (error) {
      const text = friendlyUpdateError(error, "检查更新失败，请稍后重试。");
      deps.record(`desktop updater check failed: ${text}`, "warn", "updater");
      if (manual) setNotice(model({ tone: "error", title: "检查更新失败", message: text, secondaryLabel: "知道了" }));
    } finally {
      if (manual) setBusy(false);
    }
  }

  async function install(quiet: boolean): Promise<void> {
    if (busy()) return;
    setBusy(true);
    setInstalling(true);
    silent = quiet;
    setOffered(null);
    downloading = true;
    clearProgress();
    if (!quiet)
      setNotice(model({ tone: "info", title: "正在下载更新", message: "准备下载更新包...", secondaryLabel: "取消" }));
    try {
      await deps.client.install();
    } catch (error) {
      const text = friendlyUpdateError(error, "安装更新时发生错误，请稍后重试。");
      deps.record(`desktop updater install failed: ${text}`, "error", "updater");
      installFailed(text);
      resetInstall();
      setBusy(false);
    }
  }

  function onEvent(e: DesktopUpdateEvent): void {
    switch (e.status) {
      case "downloading":
        setProgressBar(wholePercent(e.downloaded, e.total));
        setProgress(fractionalPercent(e.downloaded, e.total));
        downloading = true;
        if (!silent)
          setNotice(
            model({
              tone: "info",
              title: e.version ? `正在下载 ${e.version}` : "正在下载更新",
              message: `已下载 ${progressText(e.downloaded, e.total)}`,
              secondaryLabel: "取消",
            }),
          );
        break;
      case "installing":
        clearProgress();
        downloading = false;
        if (!silent)
          setNotice(model({ tone: "info", title: "正在安装更新", message: "下载完成，正在替换应用文件..." }));
        break;
      case "installed":
        resetInstall();
        setNotice(model({ tone: "success", title: "更新已安装", message: e.message || "Vask 即将重启以完成更新。" }));
        break;
      case "error":
        resetInstall();
        installFailed(friendlyUpdateError(e.message, "安装更新时发生错误，请稍后重试。"));
        setBusy(false);
        break;
      case "cancelled":
        resetInstall();
        cancelledNotice(e.message);
        setBusy(false);
        break;
    }
  }

  function close(): void {
    setNotice(null);
    clearProgress();
    downloading = false;
    setInstalling(false);
    setBusy(false);
  }

  async function secondary(): Promise<void> {
    if (!downloading) return close();
    try {
      await deps.client.cancel();
      resetInstall();
      setBusy(false);
      cancelledNotice("已停止下载更新包。");
    } catch (error) {
      const text = friendlyUpdateError(error, "取消更新失败，请稍后重试。");
      deps.record(`desktop updater cancel failed: ${text}`, "warn", "updater");
      setNotice(model({ tone: "error", title: "取消更新失败", message: text, secondaryLabel: "知道了" }));
    }
  }

  function skip(): void {
    const version = notice()?.updateVersion;
    // Written for whoever reads it later; no check of this page consults it.
    try {
      if (version) deps.storage.writeText(SKIPPED_VERSION_KEY, version);
    } catch {
      // storage errors do not matter here
    }
    setOffered(null);
    close();
  }

  function requestInstall(quiet: boolean): void {
    deps.target.dispatchEvent(new CustomEvent(INSTALL_REQUESTED_EVENT, { detail: { silent: quiet } }));
  }

  function showAutoResult(text: string): void {
    deps.clock.clearTimeout(autoResultTimer);
    setAutoResult(text);
    autoResultTimer = deps.clock.setTimeout(() => setAutoResult(null), AUTO_RESULT_MS);
  }

  const autoButton = {
    label(): string {
      if (busy()) {
        const p = progress();
        return p === null ? "下载中…" : `${p.toFixed(2)}%`;
      }
      if (autoChecking()) return "正在检查…";
      return autoResult() ?? "自动更新";
    },
    disabled: () => busy() || autoChecking(),
    spinning: () => busy(),
    async click(): Promise<void> {
      if (busy() || autoChecking()) return;
      if (offeredUpdate()) return requestInstall(true);
      setAutoChecking(true);
      try {
        const answer = await deps.client.check();
        if (answer.status === "available" && answer.update?.version) {
          setOffered(answer.update);
          requestInstall(true);
        } else {
          showAutoResult(answer.status === "none" ? "已是最新" : "检查失败，点击重试");
        }
      } catch (error) {
        deps.record(
          `desktop updater check failed: ${friendlyUpdateError(error, "检查更新失败，请稍后重试。")}`,
          "warn",
          "updater",
        );
        showAutoResult("检查失败，点击重试");
      } finally {
        setAutoChecking(false);
      }
    },
  };

  function mount(): () => void {
    const first = deps.clock.setTimeout(() => void check(false), FIRST_CHECK_MS);
    const every = deps.clock.setInterval(() => void check(false), CHECK_EVERY_MS);
    const onCheck = () => void check(true);
    const onInstall = (e: Event) => void install(!!(e as CustomEvent<{ silent?: boolean }>).detail?.silent);
    deps.target.addEventListener(CHECK_REQUESTED_EVENT, onCheck);
    deps.target.addEventListener(INSTALL_REQUESTED_EVENT, onInstall);
    let unlisten: (() => void) | undefined;
    let ended = false;
    void deps.client.listen(onEvent).then((u) => (ended ? u() : (unlisten = u)));
    return () => {
      ended = true;
      deps.clock.clearTimeout(first);
      deps.clock.clearInterval(every);
      deps.target.removeEventListener(CHECK_REQUESTED_EVENT, onCheck);
      deps.target.removeEventListener(INSTALL_REQUESTED_EVENT, onInstall);
      unlisten?.();
    };
  }

  return {
    notice,
    offeredUpdate,
    busy,
    installing,
    progress,
    progressBar,
    mount,
    check,
    install,
    primary: () => void install(false),
    secondary,
    skip,
    autoButton,
  };
}

export const [DesktopUpdateProvider, useDesktopUpdate] = createStoreContext<DesktopUpdateStore>("useDesktopUpdate");
