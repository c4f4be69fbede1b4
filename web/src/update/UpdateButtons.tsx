import { Show } from "solid-js";
import { isInShell } from "../native/bridge";
import { CHECK_REQUESTED_EVENT, useDesktopUpdate } from "./desktopUpdateStore";
import "./updateButtons.css";

// The two buttons of the settings' about section; shown only inside the shell.

export function CheckUpdatesButton() {
  return (
    <Show when={isInShell()}>
      <button
        type="button"
        class="vask-check-updates-btn"
        onClick={() => window.dispatchEvent(new CustomEvent(CHECK_REQUESTED_EVENT, { detail: { manual: true } }))}
      >
        检查更新
      </button>
    </Show>
  );
}

export function AutoUpdateButton() {
  const store = useDesktopUpdate();
  const button = store.autoButton;
  return (
    <Show when={isInShell()}>
      <button
        type="button"
        class="vask-check-updates-btn vask-auto-update-btn"
        disabled={button.disabled()}
        onClick={() => void button.click()}
      >
        <Show when={button.spinning()}>
          <span class="vask-auto-update-spinner" aria-hidden="true" />
        </Show>
        {button.label()}
      </button>
    </Show>
  );
}
