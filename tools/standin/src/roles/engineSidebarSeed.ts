import { type StoredSession, newSession } from "./engineHistory.js";

// Sessions outside the current workspace, so that a fresh engine's sidebar shows its grouping: a
// second recent workspace, a group idle for four days (shown folded) and one idle for sixteen
// (hidden until it is current or pinned again).

const HOUR = 3_600_000;
const DAY = 24 * HOUR;

export const SIDEBAR_SEED_WORKSPACES = {
  notes: "/home/user/projects/notes",
  folded: "/home/user/projects/prototype",
  hidden: "/home/user/projects/archive",
};

export function sidebarSeedSessions(now = Date.now()): StoredSession[] {
  const seed = (id: string, workspace: string, ago: number, title: string, reason: "completed" | "error" | null) => {
    const s = newSession(id, workspace, now - ago - HOUR, { title, updatedAt: now - ago });
    if (reason) s.lastTerminal = { reason, at: now - ago };
    return s;
  };
  return [
    seed("ses_notes_outline", SIDEBAR_SEED_WORKSPACES.notes, 2 * HOUR, "整理周会纪要", "completed"),
    seed("ses_notes_links", SIDEBAR_SEED_WORKSPACES.notes, 5 * HOUR, "Collect reading links", "error"),
    seed("ses_prototype_demo", SIDEBAR_SEED_WORKSPACES.folded, 4 * DAY, "原型演示脚本", "completed"),
    seed("ses_archive_cleanup", SIDEBAR_SEED_WORKSPACES.hidden, 16 * DAY, "Archive cleanup", "completed"),
  ];
}
