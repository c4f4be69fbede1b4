import { readText, removeKey, writeText } from "../native/storage";
import { MAX_PROMPT_ATTACHMENTS, type PromptAttachment } from "../services/agent/attachments";

// What the user was writing, kept per place (the home per workspace, each session on its own) so
// that a reload, a crash or a switch of place loses nothing. Storage is small and shared: a draft
// that does not fit gives up its heaviest attachments before the text is ever at risk.

export const DRAFT_PREFIX = "vask:agent-draft:";
export const MAX_DRAFT_CHARS = 4_000_000;

export type DraftPlace = { kind: "home"; workspace?: string | null } | { kind: "session"; sessionId: string };

export interface Draft {
  text: string;
  attachments: PromptAttachment[];
}

/** Where a draft is kept: the page's local storage in use, a stub in tests. */
export interface DraftStorage {
  read(key: string): string | undefined;
  /** Reports a failed write only through `onError`, as the page's storage does. */
  write(key: string, value: string, onError: (error: unknown) => void): void;
  remove(key: string): void;
}

export const webDraftStorage: DraftStorage = {
  read: (key) => readText(key),
  write: (key, value, onError) => writeText(key, value, onError),
  remove: (key) => removeKey(key),
};

export function draftKey(place: DraftPlace): string {
  return place.kind === "home"
    ? `${DRAFT_PREFIX}home:${place.workspace || "default"}`
    : `${DRAFT_PREFIX}session:${place.sessionId}`;
}

const STAGING_REF = /^staging:[0-9a-f]{24}$/;
const ASSET_ID = /^[0-9a-f]{64}$/;

/** The attachments a draft may keep: staged uploads by reference, everything else only as a data URL. */
export function storableAttachments(list: unknown): PromptAttachment[] {
  if (!Array.isArray(list)) return [];
  const kept: PromptAttachment[] = [];
  for (const item of list) {
    if (kept.length >= MAX_PROMPT_ATTACHMENTS) break;
    if (!item || typeof item !== "object") continue;
    const a = item as Record<string, unknown>;
    if (typeof a.mime !== "string" || typeof a.url !== "string") continue;
    const name = typeof a.name === "string" ? a.name : "";
    const size = typeof a.size === "number" && Number.isFinite(a.size) ? a.size : 0;
    if (typeof a.stagingRef === "string" && STAGING_REF.test(a.stagingRef)) {
      const staged: PromptAttachment = { mime: a.mime, name, size, url: "", stagingRef: a.stagingRef };
      if (typeof a.assetId === "string" && ASSET_ID.test(a.assetId)) staged.assetId = a.assetId;
      kept.push(staged);
    } else if (a.url.startsWith("data:")) {
      kept.push({ mime: a.mime, name, size, url: a.url });
    }
  }
  return kept;
}

export function loadDraft(storage: DraftStorage, key: string): Draft | undefined {
  const raw = storage.read(key);
  if (!raw) return undefined;
  try {
    const value = JSON.parse(raw) as Record<string, unknown>;
    if (!value || typeof value !== "object" || value.v !== 1) return undefined;
    const text = typeof value.text === "string" ? value.text : "";
    const attachments = storableAttachments(value.attachments);
    return text || attachments.length ? { text, attachments } : undefined;
  } catch {
    return undefined;
  }
}

/**
 * Writes the draft (an empty one removes the key). Returns the attachments that made it into
 * storage: the longest URL goes first whenever the draft is over the bound or the write fails.
 */
export function saveDraft(storage: DraftStorage, key: string, draft: Draft, now: number): PromptAttachment[] {
  const attachments = storableAttachments(draft.attachments);
  if (!draft.text && attachments.length === 0) {
    storage.remove(key);
    return [];
  }
  const serialise = () => JSON.stringify({ v: 1, text: draft.text, attachments, updatedAt: now });
  for (;;) {
    const value = serialise();
    let failed = false;
    if (value.length <= MAX_DRAFT_CHARS) {
      storage.write(key, value, () => (failed = true));
      if (!failed) return attachments;
    }
    if (attachments.length === 0) {
      // Over the bound even without attachments: the text alone, once, for whatever the storage takes.
      if (value.length > MAX_DRAFT_CHARS) storage.write(key, value, () => undefined);
      return attachments;
    }
    let longest = 0;
    attachments.forEach((a, i) => {
      if (a.url.length > attachments[longest].url.length) longest = i;
    });
    attachments.splice(longest, 1);
  }
}
