import { BesidePageRequest, isBesidePageRequest } from "./standaloneView";

// The in-page window events by which the other parts of the interface ask the frame to move.

export interface FrameActions {
  /** Goes to a location inside the "/agent" base; standalone pages keep the agent area underneath. */
  navigate(to: string, options?: { replace?: boolean }): void;
  closeFloating(): void;
  closeDrawer(): void;
  /** Leaves a standalone page for the agent area's own location. */
  returnToAgentContent(): void;
  focusSessionSearch(): void;
  mergeProfileDisplay(detail: { nickname?: string; avatar?: string }): void;
}

const APP_TABS = new Set(["all", "mine", "published", "leaderboard"]);
const PEER_ID = /^[1-9][0-9]{0,18}$/;

const record = (detail: unknown): Record<string, unknown> =>
  detail && typeof detail === "object" ? (detail as Record<string, unknown>) : {};
const text = (value: unknown): string | undefined => (typeof value === "string" && value ? value : undefined);

export function settingsLocation(detail: unknown): string {
  const section = text(record(detail).section);
  return section ? `/settings/${encodeURIComponent(section)}` : "/settings";
}

export function appsLocation(detail: unknown): string {
  const { tab, appId, section } = record(detail);
  let path = "/apps";
  if (typeof tab === "string" && APP_TABS.has(tab)) path += `/${tab}`;
  const query = new URLSearchParams();
  const app = text(appId);
  if (app) {
    query.set("app", app);
    if (section === "reviews") query.set("section", "reviews");
  }
  const q = query.toString();
  return q ? `${path}?${q}` : path;
}

export function builtinPaneFor(detail: unknown): { action: "friends"; peerId?: string } {
  const peerId = record(detail).peerId;
  return typeof peerId === "string" && PEER_ID.test(peerId) ? { action: "friends", peerId } : { action: "friends" };
}

const dispatch = (name: string, detail?: unknown) =>
  window.dispatchEvent(detail === undefined ? new CustomEvent(name) : new CustomEvent(name, { detail }));

export function frameEventHandlers(actions: FrameActions): Record<string, (detail: unknown, event: Event) => void> {
  return {
    "vask:open-session": (detail) => {
      const id = typeof detail === "string" ? detail : text(record(detail).sessionId);
      if (!id) return;
      actions.closeFloating();
      dispatch("vask:exit-preview-fullscreen");
      actions.navigate(`/session/${encodeURIComponent(id)}`);
    },
    "vask:open-profile": () => {
      actions.closeFloating();
      actions.navigate("/profile");
    },
    "vask:open-recharge": () => actions.navigate("/profile/recharge"),
    "vask:open-settings": (detail) => actions.navigate(settingsLocation(detail)),
    "vask:open-apps": (detail) => actions.navigate(appsLocation(detail)),
    "vask:open-messages": (detail, event) => {
      const pane = builtinPaneFor(detail);
      window.dispatchEvent(
        isBesidePageRequest(event)
          ? new BesidePageRequest("vask:openBuiltinPane", { detail: pane })
          : new CustomEvent("vask:openBuiltinPane", { detail: pane }),
      );
    },
    "vask:reveal-app-pane": (detail) => {
      if (!record(detail).preserveSidebar) {
        actions.closeFloating();
        actions.closeDrawer();
      }
      // A pane the page now shown asked for beside itself keeps the page.
      if (record(detail).keepPage !== true) actions.returnToAgentContent();
    },
    "vask:return-to-agent-content": () => actions.returnToAgentContent(),
    "vask:focus-session-search": () => actions.focusSessionSearch(),
    "vask:profile-display-updated": (detail) => {
      const { nickname, avatar } = record(detail);
      actions.mergeProfileDisplay({
        ...(typeof nickname === "string" ? { nickname } : {}),
        ...(typeof avatar === "string" ? { avatar } : {}),
      });
    },
  };
}

/** Listens for every event of the table on `window`; the returned function stops. */
export function listenFrameEvents(actions: FrameActions): () => void {
  const handlers = Object.entries(frameEventHandlers(actions)).map(
    ([name, handle]) => [name, (event: Event) => handle((event as CustomEvent).detail, event)] as const,
  );
  for (const [name, listener] of handlers) window.addEventListener(name, listener);
  return () => {
    for (const [name, listener] of handlers) window.removeEventListener(name, listener);
  };
}
