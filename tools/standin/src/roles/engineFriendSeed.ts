import { type StoredSession, newSession } from "./engineHistory.js";
import { SEEDED_FRIEND_SESSION } from "./friendChat.js";

// The session a friend's text request opened on this desktop: the session page shows the
// reception's receipts for it instead of a transcript.

export function friendSeedSessions(workspace: string, now = Date.now()): StoredSession[] {
  const at = now - 30 * 60_000;
  const s = newSession(SEEDED_FRIEND_SESSION, workspace, at, {
    title: "林知夏 · 文字接待",
    updatedAt: at + 3 * 60_000,
  });
  s.lastTerminal = { reason: "completed", at: s.updatedAt };
  return [s];
}
