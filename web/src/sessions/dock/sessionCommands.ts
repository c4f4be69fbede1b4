import { t, type TextKey } from "../../i18n";
import { branchPrefillText } from "../../services/agent/errors";
import { isRecord } from "../../shared/json";
import type { Clock } from "../../shared/clock";
import type { SessionStore } from "../sessionStore";

// The session-level commands of the header and the slash actions: branch, file rollback, handoff,
// export, rename, delete and opening the workspace folder. Each reports its outcome as a toast.

export interface SessionCommandsClient {
  branch(sessionId: string, messageId: string): Promise<unknown>;
  restoreSnapshot(sessionId: string, messageId: string): Promise<unknown>;
  handoff(sessionId: string, instructions?: string): Promise<unknown>;
  exportHtml(sessionId: string): Promise<string>;
  listBranchMessages(sessionId: string): Promise<unknown>;
  patchSession(sessionId: string, fields: Record<string, unknown>): Promise<unknown>;
  deleteSession(sessionId: string): Promise<unknown>;
}

export type ToastLevel = "info" | "success" | "warning" | "error";

export interface SessionCommandsDeps {
  client: SessionCommandsClient;
  clock: Clock;
  toast(text: string, level: ToastLevel): void;
  navigate(path: string): void;
  /** Puts text into the session composer's draft. */
  setDraft(sessionId: string, text: string): void;
  /** Offers a file for download under the given name; the link lives for `keepMs`. */
  download(fileName: string, content: Blob, keepMs: number): void;
  /** Opens a folder with the desktop's opener; false when it could not. */
  openFolder(path: string): Promise<boolean>;
  confirm(text: string): Promise<boolean>;
}

/** What the commands read of the session they act on. */
export interface CommandTarget {
  sessionId: string;
  title(): string;
  busy(): boolean;
  workspace(): string | undefined;
  /** Reads the session again from the engine after it changed there. */
  reload(): Promise<unknown>;
}

/** A session store as the commands see it. */
export function commandTarget(store: SessionStore): CommandTarget {
  return {
    sessionId: store.sessionId,
    title: store.title,
    busy: store.busy,
    workspace: store.workspace,
    reload: () => store.loadInitial(),
  };
}

/** When the session was made, from its record (`createdAt`, or the older `time.created`). */
export function sessionCreatedAt(meta: unknown): number | undefined {
  if (!isRecord(meta)) return undefined;
  const at = typeof meta.createdAt === "number" ? meta.createdAt : isRecord(meta.time) ? meta.time.created : undefined;
  return typeof at === "number" && Number.isFinite(at) && at > 0 ? at : undefined;
}

export interface BranchMessage {
  id: string;
  preview: string;
}

export const EXPORT_LINK_MS = 10_000;
const NAME_LIMIT = 80;
// Characters no common file system takes in a name, and every control character.
const UNSAFE = /[<>:"/\\|?*\u0000-\u001f\u007f-\u009f]/g;

/** The export's file name: the title (else the id) made safe, cut to 80 characters, plus ".html". */
export function exportFileName(title: string, sessionId: string): string {
  const safe = [...(title || sessionId).replace(UNSAFE, "_")].slice(0, NAME_LIMIT).join("");
  return `${safe || sessionId}.html`;
}

const messageOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function createSessionCommands(deps: SessionCommandsDeps) {
  const branching = new Set<string>();
  const fail = (key: TextKey, error: unknown) => deps.toast(`${t(key)}：${messageOf(error)}`, "error");

  async function branch(target: CommandTarget, messageId: string): Promise<void> {
    if (target.busy() || branching.has(target.sessionId)) return;
    branching.add(target.sessionId);
    try {
      const answer = await deps.client.branch(target.sessionId, messageId);
      await target.reload();
      const prefill = branchPrefillText(answer);
      if (prefill) deps.setDraft(target.sessionId, prefill);
      deps.toast(t("session.branched"), "info");
    } catch (error) {
      fail("session.branchFailed", error);
    } finally {
      branching.delete(target.sessionId);
    }
  }

  async function branchMessages(sessionId: string): Promise<BranchMessage[]> {
    const answer = await deps.client.listBranchMessages(sessionId);
    const list = isRecord(answer) && Array.isArray(answer.messages) ? answer.messages : [];
    return list
      .filter(isRecord)
      .filter((m) => typeof m.id === "string")
      .map((m) => ({ id: m.id as string, preview: typeof m.preview === "string" ? m.preview : "" }));
  }

  async function rollback(target: CommandTarget, messageId: string): Promise<void> {
    try {
      await deps.client.restoreSnapshot(target.sessionId, messageId);
      deps.toast(t("session.rollbackDone"), "info");
    } catch (error) {
      fail("session.rollbackFailed", error);
    }
  }

  /** Hands the session off to a new one and opens it; `fromSlash` for the slash action's wording. */
  async function handoff(target: CommandTarget, instructions?: string, fromSlash = false): Promise<void> {
    if (target.busy()) return deps.toast(t("session.handoffBusy"), "error");
    try {
      const answer = await deps.client.handoff(target.sessionId, instructions?.trim() || undefined);
      const id = isRecord(answer) && typeof answer.id === "string" ? answer.id : "";
      if (id) deps.navigate(`/session/${encodeURIComponent(id)}`);
      if (fromSlash) deps.toast(t("slash.action.handoff.done"), "success");
      else deps.toast(t("session.handoffDone"), "info");
    } catch (error) {
      fail("session.handoffFailed", error);
    }
  }

  async function exportHtml(target: CommandTarget): Promise<void> {
    try {
      const html = await deps.client.exportHtml(target.sessionId);
      const name = exportFileName(target.title(), target.sessionId);
      deps.download(name, new Blob([html], { type: "text/html;charset=utf-8" }), EXPORT_LINK_MS);
      deps.toast(t("session.exportDone"), "info");
    } catch (error) {
      fail("session.exportFailed", error);
    }
  }

  /** Commits an edited title; an empty or unchanged one is not sent. */
  async function rename(target: CommandTarget, title: string): Promise<void> {
    const next = title.trim();
    if (!next || next === target.title()) return;
    try {
      await deps.client.patchSession(target.sessionId, { title: next });
      await target.reload();
    } catch (error) {
      deps.toast(messageOf(error), "error");
    }
  }

  async function remove(target: CommandTarget): Promise<void> {
    if (!(await deps.confirm(t("session.deleteConfirm")))) return;
    try {
      await deps.client.deleteSession(target.sessionId);
      deps.navigate("/");
    } catch (error) {
      deps.toast(messageOf(error), "error");
    }
  }

  async function openFolder(target: CommandTarget): Promise<void> {
    const path = target.workspace();
    if (!path || !(await deps.openFolder(path))) deps.toast(t("session.openDirFailed"), "warning");
  }

  return {
    branch,
    branchMessages,
    isBranching: (sessionId: string) => branching.has(sessionId),
    rollback,
    handoff,
    exportHtml,
    rename,
    remove,
    openFolder,
  };
}

export type SessionCommands = ReturnType<typeof createSessionCommands>;

/** The page's download: a link to the content, clicked once and revoked after `keepMs`. */
export function downloadThroughLink(clock: Clock) {
  return (fileName: string, content: Blob, keepMs: number): void => {
    const url = URL.createObjectURL(content);
    const link = document.createElement("a");
    link.href = url;
    link.download = fileName;
    link.style.display = "none";
    document.body.append(link);
    link.click();
    link.remove();
    clock.setTimeout(() => URL.revokeObjectURL(url), keepMs);
  };
}
