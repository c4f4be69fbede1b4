import { friendClient } from "../services/friends/pageFriendClient";
import { agentApi } from "../services/agent";
import type { SessionList } from "../services/agent/sessionList";
import { systemClock } from "../shared/clock";
import type { ToastLevel } from "../ui/toast";
import type { Kernel } from "./kernelGate";
import { createSessionListPrefetch } from "./sessionListPrefetch";

// What the frame is connected to: the calls it makes and the services of other areas it starts.
// Each hook below is the one place where an area's service meets the frame.

/**
 * The engine's kernel. The gate asks unforced once a second and forced on Retry.
 * TODO(workspace store): ask the shared kernel cache instead, which answers unforced rounds from
 * memory and session storage.
 */
export async function resolveKernel(_force: boolean): Promise<Kernel | null> {
  try {
    const health = (await agentApi.health()) as { kernel?: unknown } | null;
    return health?.kernel === "rud" ? "rud" : "kilo";
  } catch {
    return null;
  }
}

/** Redeems a friend invitation; the frame asks the user before calling it. */
export async function addFriendByInvite(invite: string): Promise<{ status: string }> {
  const answer = await friendClient.command<{ status?: unknown }>("add", { invite });
  return { status: typeof answer?.status === "string" ? answer.status : "" };
}

/** The sessions list the frame starts loading as it mounts (every workspace, no limit). */
export const sessionListPrefetch = createSessionListPrefetch<SessionList>({
  load: () => agentApi.listSessions({ workspace: "all", limit: 0 }),
  clock: systemClock,
});

/**
 * The timers scheduler lives while the frame is mounted: the frame hands it the toast function
 * first, then starts it, and stops it as the frame goes away. Its catch-up dialog is one of the
 * frame's overlays. The timers area fills this in; until then there is nothing to run.
 */
export function startTimersScheduler(_toast: (text: string, level?: ToastLevel) => void): () => void {
  return () => undefined;
}

/**
 * Follows the engine's current workspace while the frame is mounted. The workspace store fills
 * this in; until then the page keeps the workspace it has.
 */
export function followWorkspaceChanges(): () => void {
  return () => undefined;
}

/**
 * The window's services that start once the engine runs the agent kernel, before the router
 * mounts: display preferences, the session-end and pending-interaction notifiers and the
 * pending-interaction index. Their areas add their starts here.
 */
export function startKernelServices(): void {}
