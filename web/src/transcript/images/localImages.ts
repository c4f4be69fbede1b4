import { isRecord } from "../../shared/json";
import { normalizeTool } from "../../sessions/engineRecords";
import { normalizeMessage } from "../../sessions/messages";
import type { AttachmentRecord, StoreMessage, ToolRecord } from "../../sessions/types";
import { normalizeLocalPath } from "../localPath";

// Local image links in replies ("![](/home/u/shot.png)") shown as the session's own image of that
// file: first one of the same message, then the session's images from newest to oldest, then older
// history, paged 100 messages at a time. One walk through history per session serves every link
// waiting for it, and what it did not find is remembered until new messages arrive, so a reply
// full of dead links does not page the whole history again per link and per render.

export const HISTORY_PAGE = 100;

export interface HistoryClient {
  getMessages(
    sessionId: string,
    page?: { cursor?: string; limit?: number },
    opts?: { signal?: AbortSignal },
  ): Promise<unknown>;
}

/** What a lookup reads of the session it runs in. */
export interface ImageScope {
  sessionId: string;
  workspace(): string | undefined;
  /** The session's messages, oldest first, and their tool calls. */
  messages(): readonly StoreMessage[];
  tool(id: string): ToolRecord | undefined;
  /** Where the store's own history ends (older pages start there). */
  nextCursor(): string | null;
  /** Whether the session is still shown (a walk for a session left ends). */
  disposed(): boolean;
}

interface Candidate {
  image: AttachmentRecord;
  /** Where the file came from, when a tool made it (a screenshot's path argument). */
  source?: string;
}

function messageImages(message: StoreMessage, tool: (id: string) => ToolRecord | undefined): Candidate[] {
  const out: Candidate[] = [];
  for (const part of message.parts) {
    if ((part.kind === "image" || part.kind === "attachment") && part.attachment) out.push({ image: part.attachment });
    if (part.kind === "tool" && part.toolCallId) {
      const record = tool(part.toolCallId);
      const args = isRecord(record?.args) ? record.args : {};
      const source =
        typeof args.path === "string" ? args.path : typeof args.file_path === "string" ? args.file_path : undefined;
      for (const image of record?.images ?? []) out.push({ image, source });
    }
  }
  return out;
}

function find(
  candidates: readonly Candidate[],
  target: string,
  workspace: string | undefined,
): AttachmentRecord | null {
  const same = (path: string | undefined) => !!path && normalizeLocalPath(path, workspace) === target;
  return candidates.find((c) => same(c.image.path))?.image ?? candidates.find((c) => same(c.source))?.image ?? null;
}

const staleCursor = (error: unknown) => isRecord(error) && (error as { code?: unknown }).code === "stale_cursor";

interface Walk {
  /** Images of pages fetched so far, newest page first. */
  found: Candidate[];
  cursor: string | null;
  exhausted: boolean;
  restarted: boolean;
  running: Promise<void> | null;
  /** Paths looked for and not found, valid while the session's newest message stays the same. */
  misses: Set<string>;
  missesAt: string | undefined;
}

export function createLocalImages(client: HistoryClient) {
  const walks = new Map<string, Walk>();

  function walkOf(scope: ImageScope): Walk {
    let walk = walks.get(scope.sessionId);
    if (!walk) {
      walk = {
        found: [],
        cursor: scope.nextCursor(),
        exhausted: scope.nextCursor() === null,
        restarted: false,
        running: null,
        misses: new Set(),
        missesAt: undefined,
      };
      walks.set(scope.sessionId, walk);
    }
    return walk;
  }

  async function page(scope: ImageScope, walk: Walk): Promise<void> {
    try {
      const answer = await client.getMessages(scope.sessionId, {
        cursor: walk.cursor ?? undefined,
        limit: HISTORY_PAGE,
      });
      if (scope.disposed()) throw new Error("image.history_disposed");
      const data = isRecord(answer) ? answer : {};
      const tools = new Map<string, ToolRecord>();
      for (const raw of Array.isArray(data.tools)
        ? data.tools
        : isRecord(data.tools)
          ? Object.values(data.tools)
          : []) {
        const tool = isRecord(raw) ? normalizeTool(raw) : undefined;
        if (tool) tools.set(tool.toolCallId, tool);
      }
      const messages = (Array.isArray(data.messages) ? data.messages : []).flatMap(
        (raw) => normalizeMessage(raw) ?? [],
      );
      for (const message of messages.reverse())
        walk.found.push(...messageImages(message, (id) => tools.get(id) ?? scope.tool(id)));
      walk.cursor = typeof data.nextCursor === "string" && data.nextCursor ? data.nextCursor : null;
      walk.exhausted = walk.cursor === null;
    } catch (error) {
      if (staleCursor(error) && !walk.restarted) {
        // The history changed shape: start over once, from the newest page.
        walk.restarted = true;
        walk.found = [];
        walk.cursor = null;
        return;
      }
      walk.exhausted = true;
      throw error;
    }
  }

  /** Fetches one more page for every lookup waiting on this session. */
  function more(scope: ImageScope, walk: Walk): Promise<void> {
    walk.running ??= page(scope, walk).finally(() => (walk.running = null));
    return walk.running;
  }

  async function resolve(scope: ImageScope, messageId: string, src: string): Promise<AttachmentRecord | null> {
    const workspace = scope.workspace();
    const target = normalizeLocalPath(src, workspace);
    const messages = scope.messages();
    const own = messages.find((m) => m.id === messageId);
    const inOwn = own && find(messageImages(own, scope.tool), target, workspace);
    if (inOwn) return inOwn;
    const shown: Candidate[] = [];
    for (let i = messages.length - 1; i >= 0; i--) shown.push(...messageImages(messages[i], scope.tool));
    const inShown = find(shown, target, workspace);
    if (inShown) return inShown;

    const walk = walkOf(scope);
    const newest = messages[messages.length - 1]?.id;
    if (walk.missesAt !== newest) {
      walk.misses.clear();
      walk.missesAt = newest;
    }
    if (walk.misses.has(target)) return null;
    let seen = 0;
    for (;;) {
      const hit = find(walk.found.slice(seen), target, workspace);
      if (hit) return hit;
      seen = walk.found.length;
      if (walk.exhausted) break;
      if (scope.disposed()) throw new Error("image.history_disposed");
      await more(scope, walk);
      if (walk.found.length < seen) seen = 0;
    }
    walk.misses.add(target);
    return null;
  }

  return {
    resolve,
    /** Forgets a session's walk (its store went away). */
    forget: (sessionId: string) => void walks.delete(sessionId),
  };
}
