import { friendClient } from "../services/friends/pageFriendClient";
import type { TimersStore, TimersToast } from "../timers/timersStore";

// Calls of the frame that reach other products, and the one place where the timers area meets it.

/** Redeems a friend invitation; the frame asks the user before calling it. */
export async function addFriendByInvite(invite: string): Promise<{ status: string }> {
  const answer = await friendClient.command<{ status?: unknown }>("add", { invite });
  return { status: typeof answer?.status === "string" ? answer.status : "" };
}

/**
 * The timers scheduler lives while the frame is mounted: the frame hands it the toast function
 * first, then starts it, and stops it as the frame goes away. Its catch-up dialog is one of the
 * frame's overlays.
 */
export function startTimersScheduler(timers: TimersStore, toast: TimersToast): () => void {
  timers.registerTimersToast(toast);
  void timers.startTimerScheduler();
  return () => timers.stopTimerScheduler();
}
