import { Show, createSignal, onCleanup, onMount } from "solid-js";
import { t } from "../i18n";
import { FriendsPane, type WorkspaceLoader } from "./FriendsPane";
import { type FriendsPaneAction, acceptPaneAction } from "./paneAction";

/**
 * A plain right-hand panel of the agent frame that answers the request to open the AI Friends pane.
 * It stands in for the frame's split pane until that exists, and holds nothing the pane would not.
 */
export function FriendsPanel(props: { load?: WorkspaceLoader }) {
  const [action, setAction] = createSignal<FriendsPaneAction | null>(null);
  onMount(() => {
    const onOpen = (event: Event) => {
      const accepted = acceptPaneAction((event as CustomEvent).detail);
      if (accepted) setAction({ ...accepted });
    };
    window.addEventListener("vask:openBuiltinPane", onOpen);
    onCleanup(() => window.removeEventListener("vask:openBuiltinPane", onOpen));
  });
  return (
    <Show when={action()}>
      {(current) => (
        <aside class="friends-side-panel" aria-label={t("friends.pane.title")} data-pane-id="builtin:friends">
          <header class="friends-side-panel-bar">
            <h2 class="friends-side-panel-title">{t("friends.pane.title")}</h2>
            <button
              type="button"
              class="friends-side-panel-close"
              aria-label={t("friends.close")}
              title={t("friends.close")}
              onClick={() => setAction(null)}
            >
              ×
            </button>
          </header>
          <div class="friends-side-panel-body">
            <FriendsPane action={current()} load={props.load} />
          </div>
        </aside>
      )}
    </Show>
  );
}
