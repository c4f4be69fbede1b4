import { friendClient } from "../services/friends/pageFriendClient";
import type { ToastLevel } from "../ui/toast";

// Calls of the frame that reach other products, and the one place where the timers area meets it.

/** Redeems a friend invitation; the frame asks the user before calling it. */
export async function addFriendByInvite(invite: string): Promise<{ status: string }> {
  const answer = await friendClient.command<{ status?: unknown }>("add", { invite });
  return { status: typeof answer?.status === "string" ? answer.status : "" };
}

/**
 * The timers scheduler lives while the frame is mounted: the frame hands it the toast function
 * first, then starts it, and stops it as the frame goes away. Its catch-up dialog is one of the
 * frame's overlays. The timers area fills this in; until then there is nothing to run.
 */
export function startTimersScheduler(_toast: (text: string, level?: ToastLevel) => void): () => void {
  return () => undefined;
}
