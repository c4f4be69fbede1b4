import { For, Show, onCleanup, onMount } from "solid-js";
import { friendText } from "./friendTexts";
import { clockTime, phaseLabel } from "./friendLabels";
import { type ReceptionViewDeps, createReceptionView } from "./receptionView";
import "./receptionPanel.css";

/** Shown by the session page instead of a transcript for a session a friend's message started. */
export function ReceptionPanel(props: { deps: ReceptionViewDeps }) {
  const view = createReceptionView(props.deps);
  onMount(() => onCleanup(view.start()));
  return (
    <section class="friend-reception" aria-label={friendText("friends.receipts.label")}>
      <h2 class="friend-reception-title">{friendText("friends.receipts.title")}</h2>
      <Show when={view.jobs().length > 0}>
        <ul class="friend-reception-jobs">
          <For each={view.jobs()}>{(state) => <li class="friend-reception-job">{phaseLabel(state)}</li>}</For>
        </ul>
      </Show>
      <ol class="friend-reception-items">
        <For each={view.items()}>
          {(item) => (
            <li class="friend-reception-item">
              <span class="friend-reception-phase">{phaseLabel(item.phase)}</span>
              <time class="friend-reception-time">{clockTime(item.createdAt)}</time>
              <p class="friend-reception-text">{item.text ?? friendText("friends.receipts.expired")}</p>
            </li>
          )}
        </For>
      </ol>
      <Show when={view.failed()}>
        <button type="button" class="friend-reception-retry" onClick={() => void view.load()}>
          {friendText("friends.receipts.loadFailed")}
        </button>
      </Show>
    </section>
  );
}
