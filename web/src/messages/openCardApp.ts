import { isValidAppId } from "../shared/appId";
import { readPayload } from "./cardPayload";

// Opening the app a card invites to or shares, through the local daemon.

export type OpenAppOutcome = "opened" | "details" | "failed";

export interface OpenCardAppDeps {
  /** The installed app, or null when the daemon does not list it. */
  installedApp(appId: string): Promise<unknown | null>;
  /** Brings the app forward; throws when the daemon refuses. */
  foreground(appId: string): Promise<unknown>;
  /** Hands the card to the app; true when the daemon took it. */
  dispatchIntent(intent: { type: string; payload: Record<string, unknown>; targetAppId: string }): Promise<boolean>;
}

/**
 * "details" sends the user to the app's page to install it. An id outside the app id rule fails
 * before any request, because it is placed into daemon paths as it is.
 */
export async function openAppFromCard(
  kind: "invite" | "share",
  appId: string | undefined,
  cardId: string,
  payload: unknown,
  deps: OpenCardAppDeps,
): Promise<OpenAppOutcome> {
  if (!appId || !isValidAppId(appId)) return "failed";
  if (!(await deps.installedApp(appId))) return "details";
  if (kind === "invite") {
    const taken = await deps.dispatchIntent({
      type: "friends.card",
      payload: { ...readPayload(payload), cardId },
      targetAppId: appId,
    });
    return taken ? "opened" : "failed";
  }
  await deps.foreground(appId);
  return "opened";
}
