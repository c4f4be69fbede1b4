import { type Component, ErrorBoundary, Suspense, createMemo, createSignal, lazy } from "solid-js";
import { Dynamic } from "solid-js/web";
import { language, t } from "../i18n";
import { BUILTIN_PANES, type BuiltinId } from "./paneGroups";

// The built-in panes of the right pane. The friends workspace is a large chunk most sessions never
// open, so it loads on first use. It is looked up rather than imported by name: the workspace is
// built by the friends area, and until its chunk exists the pane says it could not load.

export interface FriendsPaneRequest {
  action: "friends";
  peerId?: string;
}

type WorkspaceModule = { default: Component<{ action: FriendsPaneRequest }> };
const FRIENDS_WORKSPACE = "../friends/views/FriendsWorkspace.tsx";
const workspaceChunks = import.meta.glob<WorkspaceModule>("../friends/views/FriendsWorkspace.tsx");

const loadFriendsWorkspace = (): Promise<WorkspaceModule> =>
  workspaceChunks[FRIENDS_WORKSPACE]?.() ?? Promise.reject(new Error(t("apppane.loadFailed")));

export function builtinTitle(id: BuiltinId): string {
  return BUILTIN_PANES[id][language() === "en" ? "en" : "zh-CN"];
}

export function BuiltinPane(props: { id: BuiltinId; request: FriendsPaneRequest }) {
  // A failed load (an update replaced the chunk) is asked again on refresh, not from a cache.
  const [attempt, setAttempt] = createSignal(0);
  const Workspace = createMemo(() => (attempt(), lazy(loadFriendsWorkspace)));
  return (
    <div class="vask-builtin-pane" data-builtin-id={props.id}>
      <ErrorBoundary
        fallback={(error: unknown, reset) => (
          <div class="vask-builtin-pane-state" role="alert">
            <p>{error instanceof Error ? error.message : String(error)}</p>
            <button
              type="button"
              onClick={() => {
                setAttempt((n) => n + 1);
                reset();
              }}
            >
              {t("common.refresh")}
            </button>
          </div>
        )}
      >
        <Suspense
          fallback={
            <div class="vask-builtin-pane-state" role="status">
              {t("apppane.loading")}
            </div>
          }
        >
          <Dynamic component={Workspace()} action={props.request} />
        </Suspense>
      </ErrorBoundary>
    </div>
  );
}
