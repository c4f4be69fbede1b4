import { For, Show, createSignal } from "solid-js";
import { friendText } from "./friendTexts";
import { ConfirmDialog } from "../ui/dialogs";
import { formatSize } from "./attachments";
import { type StorageItem, type StorageReport, useFriendFiles } from "./friendFiles";
import "./friendFiles.css";

// The daemon's local attachment cache, in the user's own pane: how much it holds, and clearing one
// copy at a time (a protected copy still feeds an outgoing transfer and cannot be cleared).

export function LocalStoragePanel() {
  const files = useFriendFiles();
  const [report, setReport] = createSignal<StorageReport | null>(null);
  const [failed, setFailed] = createSignal(false);
  const [confirming, setConfirming] = createSignal<StorageItem | null>(null);

  async function load() {
    try {
      setReport(await files.loadStorage());
      setFailed(false);
    } catch {
      setFailed(true);
    }
  }

  async function clear(item: StorageItem) {
    setConfirming(null);
    try {
      await files.clearStorage(item);
    } finally {
      await load();
    }
  }

  const group = (area: StorageItem["area"]) => (report()?.items ?? []).filter((item) => item.area === area);
  const totals = () => {
    const r = report();
    if (!r) return [];
    return [
      ["friendStorage.attachmentBytes", r.attachmentBytes],
      ["friendStorage.partialBytes", r.partialBytes],
      ["friendStorage.metadataBytes", r.metadataBytes],
      ["friendStorage.freeBytes", r.freeBytes],
    ] as const;
  };

  return (
    <details class="friend-storage" onToggle={(event) => event.currentTarget.open && void load()}>
      <summary>{friendText("friendStorage.title")}</summary>
      <button type="button" onClick={() => void load()}>
        {friendText("friendStorage.refresh")}
      </button>
      <Show when={!failed()} fallback={<p role="alert">{friendText("friendStorage.loadFailed")}</p>}>
        <dl class="friend-storage-totals">
          <For each={totals()}>
            {([key, bytes]) => (
              <>
                <dt>{friendText(key)}</dt>
                <dd>{formatSize(bytes)}</dd>
              </>
            )}
          </For>
        </dl>
        <Show when={report()}>
          <Show when={report()!.items.length > 0} fallback={<p>{friendText("friendStorage.empty")}</p>}>
            <For each={(["received", "selected"] as const).filter((area) => group(area).length > 0)}>
              {(area) => (
                <section>
                  <h4>{friendText(`friendStorage.${area}`)}</h4>
                  <ul>
                    <For each={group(area)}>
                      {(item) => (
                        <li data-key={item.key}>
                          <span>{item.name}</span> <span>{formatSize(item.storedBytes)}</span>
                          <Show when={item.state === "receiving"}>
                            <em>{friendText("friendStorage.receiving")}</em>
                          </Show>
                          <Show when={item.state === "clearing"}>
                            <em>{friendText("friendStorage.clearing")}</em>
                          </Show>
                          <Show when={item.protected}>
                            <em>{friendText("friendStorage.protected")}</em>
                          </Show>
                          <button type="button" disabled={item.protected} onClick={() => setConfirming(item)}>
                            {friendText("common.delete")}
                          </button>
                        </li>
                      )}
                    </For>
                  </ul>
                </section>
              )}
            </For>
          </Show>
        </Show>
      </Show>
      <p class="friend-storage-hint">{friendText("friendStorage.hint")}</p>
      <Show when={confirming()}>
        {(item) => (
          <ConfirmDialog
            title={friendText(
              item().state === "receiving" ? "friendStorage.confirmStop" : "friendStorage.confirmClear",
            )}
            confirmLabel={item().state === "receiving" ? friendText("friendStorage.stopAndClear") : undefined}
            onConfirm={() => void clear(item())}
            onClose={() => setConfirming(null)}
          />
        )}
      </Show>
    </details>
  );
}
