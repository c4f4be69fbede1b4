import { type Accessor, createSignal } from "solid-js";
import { t } from "../../i18n";
import type { InstalledPlugin, MarketEntry } from "../../services/daemon/extTypes";
import type { InstallResult } from "../../services/daemon/extensions";
import type { AppUpdatesStore } from "../appUpdatesStore";

// The page's install, update, uninstall and open. One runs at a time, counting an update that the
// update notice started elsewhere; every result is said as a toast and kept per app.

export interface AppsActionsClient {
  installFromMarket(id: string, localPath?: string, stage?: string, source?: string): Promise<InstallResult>;
  uninstallPlugin(id: string): Promise<boolean>;
  showPluginInForeground(id: string): Promise<true>;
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
        if (installedApp(entry.id)?.manifest.ui) deps.dispatch("vask:ext.focus", { pluginId: entry.id });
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
    async open(id) {
      try {
        await deps.client.showPluginInForeground(id);
        deps.dispatch("vask:ext.focus", { pluginId: id });
      } catch (error) {
        say(id, "error", error instanceof Error ? error.message : String(error));
      }
      await deps.reloadInstalled();
    },
  };
}
