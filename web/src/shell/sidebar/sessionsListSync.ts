import type { AgentEventsState } from "../../events/agentEvents";
import type { EngineEvent } from "../../sessions/engineEvent";
import type { PendingInteractionIndex } from "./pendingInteractions";
import type { SessionsListStore } from "./sessionsListStore";

// What keeps the sidebar's list current while it is shown: the engine's session events, and a
// reload whenever something may have been missed (a gap in the stream, the stream coming back,
// the window coming back, another workspace, a friend change, another account or engine).

export const QUIET_RELOAD_MS = 50;

export interface SessionsListSources {
  subscribeEvents(handler: (event: EngineEvent) => void): () => void;
  onGap(listener: () => void): () => void;
  onStreamState(listener: (state: AgentEventsState) => void): () => void;
  onWorkspaceChange?(listener: () => void): () => void;
  onFriendChange?(listener: () => void): () => void;
  onConnectionChange(listener: () => void): () => void;
  window?: Window;
}

export function startSessionsListSync(
  list: SessionsListStore,
  pending: PendingInteractionIndex,
  sources: SessionsListSources,
): () => void {
  const win = sources.window ?? window;
  let streamState: AgentEventsState | undefined;
  const quietReload = () => list.reloadSoon(QUIET_RELOAD_MS, true);
  const onVisibility = () => {
    if (win.document.visibilityState === "visible") quietReload();
  };
  const onSearchFocus = () => void list.load();
  const stops = [
    sources.subscribeEvents((event) => {
      if (event.type.startsWith("session.")) list.applyEvent(event);
      else pending.applyEvent(event);
    }),
    sources.onGap(() => void list.load()),
    sources.onStreamState((state) => {
      if (streamState === "reconnecting" && state === "open") quietReload();
      streamState = state;
    }),
    sources.onWorkspaceChange?.(() => void list.load()) ?? (() => undefined),
    sources.onFriendChange?.(() => list.reloadSoon(QUIET_RELOAD_MS)) ?? (() => undefined),
    sources.onConnectionChange(() => list.connectionChanged()),
  ];
  win.addEventListener("focus", quietReload);
  win.document.addEventListener("visibilitychange", onVisibility);
  win.addEventListener("vask:focus-session-search", onSearchFocus);
  void list.load();
  void pending.load();
  return () => {
    for (const stop of stops) stop();
    win.removeEventListener("focus", quietReload);
    win.document.removeEventListener("visibilitychange", onVisibility);
    win.removeEventListener("vask:focus-session-search", onSearchFocus);
  };
}
