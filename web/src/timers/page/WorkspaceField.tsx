import { For, Show, createSignal } from "solid-js";
import { t } from "../../i18n";
import { isRecord } from "../../shared/json";
import { useTimersPage } from "./types";

interface Listing {
  path: string;
  parent: string | null;
  dirs: { name: string; path: string }[];
}

function decodeListing(answer: unknown, asked: string): Listing {
  const record = isRecord(answer) ? answer : {};
  const dirs = Array.isArray(record.dirs)
    ? record.dirs.flatMap((dir) =>
        isRecord(dir) && typeof dir.path === "string" && dir.path
          ? [{ name: typeof dir.name === "string" && dir.name ? dir.name : dir.path, path: dir.path }]
          : [],
      )
    : [];
  return {
    path: typeof record.path === "string" && record.path ? record.path : asked,
    parent: typeof record.parent === "string" && record.parent ? record.parent : null,
    dirs,
  };
}

/**
 * The timer's folder: typed, taken from the recent workspaces, or browsed. The shell's own folder
 * picker comes first; outside the shell, or when it fails, the engine lists the folders here.
 */
export function WorkspaceField(props: { value: string; onChange(value: string): void }) {
  const { deps } = useTimersPage();
  const [listing, setListing] = createSignal<Listing | null>(null);
  const [browseError, setBrowseError] = createSignal("");
  let readSeq = 0;

  async function show(path: string) {
    const seq = ++readSeq;
    setBrowseError("");
    try {
      const answer = decodeListing(await deps.listDirs(path), path);
      if (seq === readSeq) setListing(answer);
    } catch (error) {
      if (seq !== readSeq) return;
      setBrowseError(error instanceof Error ? error.message : String(error));
      setListing((current) => current ?? { path, parent: null, dirs: [] });
    }
  }

  async function browse() {
    const start = props.value.trim();
    const picked = await deps.pickFolder(start);
    if (picked === "cancelled") return;
    if (picked !== "unavailable") {
      props.onChange(picked.path);
      return;
    }
    await show(start || deps.workspace().current || "/");
  }

  return (
    <div class="vask-timer-workspace">
      <div class="vask-timer-workspace-row">
        <input
          class="vask-timer-input"
          type="text"
          aria-label={t("timer.form.workspace")}
          value={props.value}
          onInput={(event) => props.onChange(event.currentTarget.value)}
        />
        <Show when={deps.workspace().recents.length > 0}>
          <select
            class="vask-timer-select"
            aria-label={t("timer.form.recentWorkspaces")}
            onChange={(event) => {
              if (event.currentTarget.value) props.onChange(event.currentTarget.value);
              event.currentTarget.value = "";
            }}
          >
            <option value="">{t("timer.form.recentWorkspaces")}</option>
            <For each={deps.workspace().recents}>{(path) => <option value={path}>{path}</option>}</For>
          </select>
        </Show>
        <button type="button" class="vask-timer-button" onClick={() => void browse()}>
          {t("workspace.browse")}
        </button>
      </div>
      <Show when={listing()}>
        {(shown) => (
          <div class="vask-timer-browser" role="group" aria-label={shown().path}>
            <div class="vask-timer-browser-path">{shown().path}</div>
            <Show when={browseError()}>
              <div class="vask-timer-error" role="alert">
                {browseError()}
              </div>
            </Show>
            <ul class="vask-timer-browser-list">
              <Show when={shown().parent}>
                {(parent) => (
                  <li>
                    <button type="button" class="vask-timer-browser-dir" onClick={() => void show(parent())}>
                      ↑ {t("workspace.parentDir")}
                    </button>
                  </li>
                )}
              </Show>
              <For each={shown().dirs}>
                {(dir) => (
                  <li>
                    <button type="button" class="vask-timer-browser-dir" onClick={() => void show(dir.path)}>
                      {dir.name}
                    </button>
                  </li>
                )}
              </For>
              <Show when={!browseError() && shown().dirs.length === 0}>
                <li class="vask-timer-muted">{t("workspace.dirsEmpty")}</li>
              </Show>
            </ul>
            <button
              type="button"
              class="vask-timer-button vask-timer-button--primary"
              onClick={() => {
                props.onChange(shown().path);
                setListing(null);
              }}
            >
              {t("workspace.browseHere")}
            </button>
          </div>
        )}
      </Show>
    </div>
  );
}
