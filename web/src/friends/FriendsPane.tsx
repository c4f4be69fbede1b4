import { type Component, ErrorBoundary, Match, Switch, createSignal, onMount } from "solid-js";
import { Dynamic } from "solid-js/web";
import { friendText } from "./friendTexts";
import type { FriendsPaneAction } from "./paneAction";
import "./friendsPane.css";

export interface FriendsWorkspaceProps {
  /** The latest accepted pane action; a new object for every action, so one peer can be asked twice. */
  action: FriendsPaneAction;
}

type WorkspaceModule = { default: Component<FriendsWorkspaceProps> };
export type WorkspaceLoader = () => Promise<WorkspaceModule>;

const loadWorkspace = (): Promise<WorkspaceModule> => import("./views/FriendsWorkspace");

/**
 * The AI Friends pane's content. The workspace is a large script most sessions never open, so it
 * is fetched on first use; a failed fetch (an update replaced the chunk, a broken disk read) can be
 * retried without reloading the window.
 */
export function FriendsPane(props: FriendsWorkspaceProps & { load?: WorkspaceLoader }) {
  const [view, setView] = createSignal<Component<FriendsWorkspaceProps> | null>(null);
  const [failed, setFailed] = createSignal(false);
  let loading = false;
  const load = async () => {
    if (loading) return;
    loading = true;
    setFailed(false);
    try {
      const module = await (props.load ?? loadWorkspace)();
      setView(() => module.default);
    } catch {
      setFailed(true);
    } finally {
      loading = false;
    }
  };
  onMount(() => void load());
  return (
    <Switch
      fallback={
        <div class="friends-pane-state" role="status">
          {friendText("friends.loading")}
        </div>
      }
    >
      <Match when={view()}>
        {(workspace) => (
          // A fault in the workspace stays in the pane, which offers to draw it again.
          <ErrorBoundary
            fallback={(error, reset) => {
              console.error("[friends] the workspace failed", error);
              return <Failure retry={reset} />;
            }}
          >
            <Dynamic component={workspace()} action={props.action} />
          </ErrorBoundary>
        )}
      </Match>
      <Match when={failed()}>
        <Failure retry={() => void load()} />
      </Match>
    </Switch>
  );
}

function Failure(props: { retry: () => void }) {
  return (
    <div class="friends-pane-state" role="alert">
      <p>{friendText("friends.pane.loadFailed")}</p>
      <button type="button" class="friends-pane-retry" onClick={() => props.retry()}>
        {friendText("friends.refresh")}
      </button>
    </div>
  );
}
