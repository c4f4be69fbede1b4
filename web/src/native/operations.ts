import { invokeDesktop, isInShell } from "./bridge";
import { DESKTOP_COMMANDS } from "./commands";
import { describeError, recordDiagnostic } from "./diagnostics";

/** Opens a URL (or path) with the desktop's default opener; false outside the shell or on failure. */
export async function openWithSystem(url: string): Promise<boolean> {
  const call = invokeDesktop(DESKTOP_COMMANDS.desktopOpenUrl, { url });
  if (!call) return false;
  try {
    await call;
    return true;
  } catch (error) {
    recordDiagnostic(describeError(error, "desktop_open_url failed"));
    return false;
  }
}

export interface OpenExternalOptions {
  /** Tries to open the target in one of the daemon's apps first (or last, see appOrder). */
  app?: () => Promise<{ ok: boolean; error?: string } | undefined>;
  onAppFailure?: (reason: string) => void;
  appOrder?: "first" | "fallback";
  kind?: "url" | "path";
}

export type OpenExternalResult = "app" | "system" | "failed";

export async function openExternal(url: string, options: OpenExternalOptions = {}): Promise<OpenExternalResult> {
  const tryApp = async (): Promise<boolean> => {
    if (!options.app) return false;
    try {
      const answer = await options.app();
      if (answer?.ok === true) return true;
      options.onAppFailure?.(answer?.error || "unknown");
    } catch (error) {
      options.onAppFailure?.(describeError(error, "App open failed"));
    }
    return false;
  };
  const fallbackOrder = options.appOrder === "fallback";
  if (!fallbackOrder && (await tryApp())) return "app";
  if (await openWithSystem(url)) return "system";
  if (fallbackOrder && (await tryApp())) return "app";
  if (options.kind === "path") return "failed";
  if (/^mailto:/i.test(url)) {
    window.location.assign(url);
    return "system";
  }
  let opened: Window | null = null;
  try {
    opened = window.open("about:blank", "_blank");
    if (!opened) return "failed";
    opened.opener = null;
    const meta = opened.document.createElement("meta");
    meta.name = "referrer";
    meta.content = "no-referrer";
    opened.document.head?.appendChild(meta);
    opened.location.href = url;
    return "system";
  } catch (error) {
    try {
      opened?.close();
    } catch {
      // already gone
    }
    recordDiagnostic(describeError(error, "browser open failed"));
    return "failed";
  }
}

/** Copies through the shell's clipboard; false outside the shell or on failure. */
export async function copyTextNative(text: string): Promise<boolean> {
  const call = invokeDesktop(DESKTOP_COMMANDS.desktopCopyText, { text });
  if (!call) return false;
  try {
    await call;
    return true;
  } catch (error) {
    recordDiagnostic(describeError(error, "desktop_copy_text failed"));
    return false;
  }
}

export type CopyMethod = "native" | "async" | "exec";

/** Copies by whatever works here: the shell, the clipboard API, then the document's copy command. */
export async function copyText(text: string): Promise<CopyMethod | undefined> {
  if (await copyTextNative(text)) return "native";
  try {
    if (navigator.clipboard?.writeText) {
      await navigator.clipboard.writeText(text);
      return "async";
    }
  } catch {
    // denied or unavailable: try the copy command
  }
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const area = document.createElement("textarea");
  area.value = text;
  area.readOnly = true;
  area.setAttribute("aria-hidden", "true");
  Object.assign(area.style, {
    position: "fixed",
    top: "0",
    left: "0",
    width: "1px",
    height: "1px",
    opacity: "0",
    pointerEvents: "none",
  });
  document.body.appendChild(area);
  let copied = false;
  try {
    area.select();
    area.setSelectionRange(0, text.length);
    copied = document.execCommand("copy");
  } catch {
    copied = false;
  } finally {
    area.remove();
    previous?.focus({ preventScroll: true });
  }
  return copied ? "exec" : undefined;
}

export interface NotifyOptions {
  title: string;
  subtitle?: string;
  body?: string;
  sessionId?: string;
  state?: string;
  tag?: string;
  onClick?: () => void;
}

const SCOPE_CLOSED = "event_scope_closed";

/**
 * Shows a desktop notification: through the shell inside it, else through the browser's
 * notifications. True when shown; false when there is no way to show one.
 */
export async function notify(options: NotifyOptions, signal?: AbortSignal): Promise<boolean> {
  if (signal?.aborted) throw new Error(SCOPE_CLOSED);
  if (isInShell()) {
    try {
      // The command requires a text body.
      await invokeDesktop(DESKTOP_COMMANDS.desktopNotify, {
        title: options.title,
        subtitle: options.subtitle ?? null,
        body: options.body ?? "",
        sessionId: options.sessionId ?? null,
        state: options.state ?? null,
        tag: options.tag ?? null,
      });
      return true;
    } catch (error) {
      recordDiagnostic(describeError(error, "desktop_notify failed"));
      throw error;
    }
  }
  if (typeof Notification === "undefined") return false;
  if (Notification.permission === "default") {
    const asked = Notification.requestPermission();
    if (signal) {
      await new Promise<void>((resolve, reject) => {
        const onAbort = () => reject(new Error(SCOPE_CLOSED));
        signal.addEventListener("abort", onAbort, { once: true });
        asked.then(
          () => {
            signal.removeEventListener("abort", onAbort);
            resolve();
          },
          () => {
            signal.removeEventListener("abort", onAbort);
            resolve();
          },
        );
      });
    } else {
      await asked.catch(() => undefined);
    }
  }
  if (Notification.permission !== "granted") return false;
  const body = options.body ?? "";
  const text = options.subtitle && options.subtitle !== body ? `${options.subtitle}\n${body}` : body;
  const shown = new Notification(options.title, { body: text, tag: options.tag });
  shown.onclick = () => options.onClick?.();
  return true;
}

export type FolderPick =
  | { kind: "picked"; path: string }
  | { kind: "cancelled" }
  | { kind: "failed"; error: string }
  | { kind: "outside-shell" };

/** The native folder picker's outcome, telling a cancel from a failure and from having no shell. */
export async function pickWorkspaceFolderOutcome(current?: string | null): Promise<FolderPick> {
  const call = invokeDesktop(DESKTOP_COMMANDS.desktopPickWorkspaceFolder, { current: current ?? null });
  if (!call) return { kind: "outside-shell" };
  try {
    const chosen = await call;
    return typeof chosen === "string" && chosen ? { kind: "picked", path: chosen } : { kind: "cancelled" };
  } catch (error) {
    recordDiagnostic(describeError(error, "Failed to pick workspace folder"));
    console.error("[VaskDesktop] failed to pick workspace folder", error);
    return { kind: "failed", error: error instanceof Error ? error.message : String(error) };
  }
}

/** The folder the user chose, or undefined (cancelled, outside the shell, or failed). */
export async function pickWorkspaceFolder(current?: string | null): Promise<string | undefined> {
  const outcome = await pickWorkspaceFolderOutcome(current);
  return outcome.kind === "picked" ? outcome.path : undefined;
}

export async function restartDaemon(): Promise<void> {
  const call = invokeDesktop(DESKTOP_COMMANDS.restartDaemon);
  if (!call) throw new Error("当前环境不支持重启本地服务");
  await call;
}
