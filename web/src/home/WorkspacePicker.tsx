import { For, Show, createSignal } from "solid-js";
import { t } from "../i18n";
import { workspaceChipLabel } from "../models/chipFit";
import { DropdownButton } from "../ui/Dropdown";
import { sameWorkspace } from "../workspaces/pathKey";
import { useWorkspaces } from "../workspaces/workspaceStore";
import { type FolderListing, useHome } from "./homeStore";

export const MAX_PICKER_ENTRIES = 8;

/** The current workspace first, then recents, at most eight in all. */
export function pickerEntries(current: string | null, recents: readonly string[]): string[] {
  const entries = current ? [current] : [];
  for (const recent of recents) {
    if (entries.length >= MAX_PICKER_ENTRIES) break;
    if (!entries.some((entry) => sameWorkspace(entry, recent))) entries.push(recent);
  }
  return entries;
}

const errorCode = (error: unknown) =>
  error && typeof error === "object" && typeof (error as { code?: unknown }).code === "string"
    ? (error as { code: string }).code
    : "";

/** The home's workspace chip: recents, the native folder picker, and a built-in browser when that fails. */
export function WorkspacePicker(props: {
  level: 0 | 1 | 2;
  compact?: boolean;
  toast(text: string, level: "info" | "success" | "warning" | "error"): void;
}) {
  const home = useHome();
  const workspaces = useWorkspaces();
  const [open, setOpen] = createSignal(false);
  const [listing, setListing] = createSignal<FolderListing | null>(null);
  const [browseError, setBrowseError] = createSignal("");
  const current = () => workspaces.workspace().current;

  async function switchTo(path: string) {
    try {
      await workspaces.switchWorkspace(path);
      props.toast(t("workspace.switched"), "success");
      setOpen(false);
      setListing(null);
    } catch (error) {
      props.toast(
        errorCode(error) === "workspace.invalid" ? t("workspace.invalid") : String((error as Error)?.message ?? error),
        "error",
      );
    }
  }

  async function showFolder(path: string) {
    setBrowseError("");
    try {
      setListing(await home.listFolders(path));
    } catch (error) {
      setBrowseError(String((error as Error)?.message ?? error));
    }
  }

  async function browse() {
    const outcome = await home.pickFolder(current());
    if (outcome.kind === "picked") return switchTo(outcome.path);
    if (outcome.kind === "cancelled") return;
    if (outcome.kind === "failed") props.toast(t("workspace.nativePickFailed"), "warning");
    setOpen(true);
    await showFolder(current() || "/");
  }

  return (
    <DropdownButton
      class="vask-workspace-picker"
      panelClass="vask-workspace-panel"
      open={open()}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setListing(null);
      }}
      popup="dialog"
      buttonClass="vask-chip vask-workspace-chip"
      buttonClassList={{ "vask-chip--compact": props.compact }}
      title={current() ?? ""}
      face={workspaceChipLabel(current(), props.level)}
    >
      {() => (
        <Show
          when={listing() || browseError()}
          fallback={
            <div class="vask-workspace-list" role="listbox" aria-label={t("workspace.recents")}>
              <For each={pickerEntries(current(), workspaces.workspace().recents)}>
                {(path) => {
                  const isCurrent = () => !!current() && sameWorkspace(path, current() as string);
                  return (
                    <div class="vask-workspace-row" data-path={path}>
                      <button
                        type="button"
                        class="vask-workspace-entry"
                        title={path}
                        onClick={() => void switchTo(path)}
                      >
                        <span>{path}</span>
                        <Show when={isCurrent()}>
                          <span class="vask-workspace-badge">{t("workspace.currentBadge")}</span>
                        </Show>
                      </button>
                      <button
                        type="button"
                        class="vask-workspace-remove"
                        aria-label={t("workspace.remove")}
                        title={t("workspace.remove")}
                        onClick={() => void workspaces.forgetRecentWorkspace(path).catch(() => undefined)}
                      >
                        ×
                      </button>
                    </div>
                  );
                }}
              </For>
              <button type="button" class="vask-workspace-browse" onClick={() => void browse()}>
                {t("workspace.browse")}
              </button>
            </div>
          }
        >
          <div class="vask-folder-browser">
            <Show when={listing()} fallback={<p class="vask-folder-error">{browseError()}</p>}>
              {(shown) => (
                <>
                  <div class="vask-folder-path" title={shown().path}>
                    {shown().path}
                  </div>
                  <Show when={shown().parent}>
                    {(parent) => (
                      <button type="button" class="vask-folder-parent" onClick={() => void showFolder(parent())}>
                        {t("workspace.parentDir")}
                      </button>
                    )}
                  </Show>
                  <ul class="vask-folder-dirs">
                    <For each={shown().dirs} fallback={<li class="vask-folder-empty">{t("workspace.dirsEmpty")}</li>}>
                      {(dir) => (
                        <li>
                          <button type="button" onClick={() => void showFolder(dir.path)}>
                            {dir.name}
                          </button>
                        </li>
                      )}
                    </For>
                  </ul>
                  <button type="button" class="vask-folder-choose" onClick={() => void switchTo(shown().path)}>
                    {t("workspace.browseHere")}
                  </button>
                </>
              )}
            </Show>
          </div>
        </Show>
      )}
    </DropdownButton>
  );
}
