import { type Accessor, createSignal } from "solid-js";
import { t } from "../../i18n";
import type { InstalledPlugin, MarketEntry } from "../../services/daemon/extTypes";
import type { InstallResult, UnpublishResult } from "../../services/daemon/extensions";
import type { AppUpdatesStore } from "../appUpdatesStore";

// The page's install, update, uninstall and open. One runs at a time, counting an update that the
// update notice started elsewhere; every result is said as a toast and kept per app.

export interface AppsActionsClient {
  installFromMarket(id: string, localPath?: string, stage?: string, source?: string): Promise<InstallResult>;
  uninstallPlugin(id: string): Promise<boolean>;
  showPluginInForeground(id: string): Promise<true>;
  unpublishPlugin(id: string): Promise<UnpublishResult>;
}

/** What the marketplace's cloud clean-up refusals mean to the author; other codes are shown as they are. */
export const CLEANUP_TEXTS: Readonly<Record<string, string>> = {
  CLOUD_CLEANUP_BLOCKED: "云端资源需要管理员确认后清理，请到管理后台的清理确认列表处理。",
  CLOUD_CLEANUP_REQUIRED: "该应用包含云端资源，请确认清理后再下架。",
  CLOUD_CLEANUP_FAILED: "云端资源清理失败，请稍后重试或联系管理员处理。",
};

export function unpublishFailureText(result: UnpublishResult): string {
  if (result.message) return result.message;
  if (result.error) return Object.hasOwn(CLEANUP_TEXTS, result.error) ? CLEANUP_TEXTS[result.error] : result.error;
  return "下架失败";
}

export type Feedback = { type: "success" | "error"; message: string };
export type Openability = "foreground" | "open" | "none";

export interface AppsActions {
  busyId(): string | null;
  feedback: Accessor<ReadonlyMap<string, Feedback>>;
  openability(id: string): Openability;
  install(entry: MarketEntry): Promise<void>;
  update(id: string): Promise<void>;
  uninstall(id: string): Promise<void>;
  open(id: string): Promise<void>;
  /** Takes the user's app off the marketplace (and off this machine); true when it went. */
  unpublish(id: string): Promise<boolean>;
}

export function createAppsActions(deps: {
  client: AppsActionsClient;
  updates: Pick<
    AppUpdatesStore,
    "installMarketplaceAppUpdate" | "marketplaceAppUpdateById" | "marketplaceAppUpdateInstallingId"
  >;
  installed: Accessor<InstalledPlugin[]>;
  reloadAll(): Promise<void>;
  reloadInstalled(): Promise<void>;
  toast(text: string, level: "success" | "error"): void;
  dispatch(name: string, detail: unknown): void;
}): AppsActions {
  const [own, setOwn] = createSignal<string | null>(null);
  const [feedback, setFeedback] = createSignal<ReadonlyMap<string, Feedback>>(new Map());
  const busyId = () => own() ?? deps.updates.marketplaceAppUpdateInstallingId();
  const installedApp = (id: string) => deps.installed().find((app) => app.manifest.id === id);

  function say(id: string, type: Feedback["type"], message: string): void {
    setFeedback((held) => new Map(held).set(id, { type, message }));
    deps.toast(message, type);
  }

  /** Runs `work` as the page's one action, or refuses while another runs. */
  async function exclusive(id: string, work: () => Promise<void>): Promise<void> {
    if (busyId() !== null) {
      say(id, "error", t("apps.feedback.busy"));
      return;
    }
    setOwn(id);
    try {
      await work();
    } finally {
      setOwn(null);
    }
  }

  async function open(id: string): Promise<void> {
    try {
      await deps.client.showPluginInForeground(id);
      deps.dispatch("vask:ext.focus", { pluginId: id });
    } catch (error) {
      say(id, "error", error instanceof Error ? error.message : String(error));
    }
    await deps.reloadInstalled();
  }

  function openability(id: string): Openability {
    const app = installedApp(id);
    if (!app?.manifest.ui) return "none";
    return app.status === "foreground" ? "foreground" : "open";
  }

  return {
    busyId,
    feedback,
    openability,
    install: (entry) =>
      exclusive(entry.id, async () => {
        const hadUpdate = !!deps.updates.marketplaceAppUpdateById(entry.id);
        const result = await deps.client.installFromMarket(
          entry.id,
          entry.localPath ?? undefined,
          entry.stage || "release",
          entry.source ?? undefined,
        );
        if (!result.ok) {
          say(entry.id, "error", result.error || t("apps.feedback.installFailed"));
          return;
        }
        say(entry.id, "success", t(hadUpdate ? "apps.feedback.updated" : "apps.feedback.installed"));
        await deps.reloadAll();
        // The right pane shows only running apps: a fresh install is stopped, so it is brought to the
        // front before the pane is asked to show it, or its tab would go with the pane's next list.
        if (installedApp(entry.id)?.manifest.ui) await open(entry.id);
      }),
    async update(id) {
      const record = deps.updates.marketplaceAppUpdateById(id);
      if (!record) return;
      await exclusive(id, async () => {
        const result = await deps.updates.installMarketplaceAppUpdate(id);
        if (result.ok)
          say(id, "success", t("apps.feedback.updatedTo", { name: record.name, version: record.latestVersion }));
        else say(id, "error", result.error || t("apps.feedback.updateFailed"));
        await deps.reloadAll();
      });
    },
    uninstall: (id) =>
      exclusive(id, async () => {
        const ok = await deps.client.uninstallPlugin(id);
        say(id, ok ? "success" : "error", t(ok ? "apps.feedback.uninstalled" : "apps.feedback.uninstallFailed"));
        await deps.reloadAll();
      }),
    open,
    async unpublish(id) {
      let done = false;
      await exclusive(id, async () => {
        const result = await deps.client.unpublishPlugin(id);
        if (!result.ok) {
          say(id, "error", unpublishFailureText(result));
          return;
        }
        done = true;
        say(id, "success", result.message || t("apps.feedback.unpublished"));
        if (installedApp(id)) {
          const ok = await deps.client.uninstallPlugin(id);
          say(id, ok ? "success" : "error", t(ok ? "apps.feedback.uninstalled" : "apps.feedback.uninstallFailed"));
        }
        await deps.reloadAll();
      });
      return done;
    },
  };
}
