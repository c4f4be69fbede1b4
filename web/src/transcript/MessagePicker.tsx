import { For, Show, createMemo, onCleanup, onMount } from "solid-js";
import { Portal } from "solid-js/web";
import { t } from "../i18n";
import type { SessionStore } from "../sessions/sessionStore";
import { closeMessagePicker, pickerFor } from "./laterParts";
import { branchAt } from "./sessionActionsPort";

// The branch action's message picker: the settled messages with a preview; choosing a user message
// branches there.

const PREVIEW_CHARS = 120;

export function MessagePicker(props: { store: SessionStore }) {
  const open = () => pickerFor() === props.store.sessionId;
  const messages = createMemo(() => {
    if (!open()) return [];
    return props.store
      .timeline()
      .flatMap((entry) => (entry.type === "message" ? [props.store.getMessage(entry.id)] : []))
      .filter((m) => m && !m.pending && !m.failed && !m.streaming && !m.heldQueue)
      .map((m) => {
        const text = m!.parts
          .filter((p) => p.kind === "text")
          .map((p) => p.text ?? "")
          .join(" ")
          .replace(/\s+/g, " ")
          .trim();
        return { id: m!.id, role: m!.role, preview: [...text].slice(0, PREVIEW_CHARS).join("") };
      });
  });
  onMount(() => {
    const onKey = (event: KeyboardEvent) => open() && event.key === "Escape" && closeMessagePicker();
    window.addEventListener("keydown", onKey);
    onCleanup(() => window.removeEventListener("keydown", onKey));
  });
  return (
    <Show when={open()}>
      <Portal>
        <div class="vask-picker-backdrop" onClick={(e) => e.target === e.currentTarget && closeMessagePicker()}>
          <div class="vask-picker" role="dialog" aria-label={t("slash.nav.branch")}>
            <Show when={messages().length} fallback={<div class="vask-picker-empty">{t("slash.nav.empty")}</div>}>
              <ul>
                <For each={messages()}>
                  {(m) => (
                    <li>
                      <button
                        type="button"
                        disabled={m.role !== "user"}
                        onClick={() => {
                          closeMessagePicker();
                          branchAt(props.store.sessionId, m.id);
                        }}
                      >
                        <span class="vask-picker-role">{m.role}</span> {m.preview}
                      </button>
                    </li>
                  )}
                </For>
              </ul>
            </Show>
          </div>
        </div>
      </Portal>
    </Show>
  );
}
