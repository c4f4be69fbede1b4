import { THEME_CHANGED_EVENT, type ResolvedTheme, type ThemePreference } from "../boot/theme";
import type { DialogMode, AppFileGrants } from "./fileGrants";
import { appNameOf } from "./appRecord";
import type { RelayAnswer } from "./app-link-host";
import type { AttachBridge, FrameEntry, FrameRegistry } from "./frameRegistry";
import { isFromFrame } from "./messageAcceptance";
import type { PickQueue } from "./pickQueue";

// The message bridge between one app frame and the host page. Every message from the app must
// come from the frame's window *and* its own origin: the window object outlives navigation, so a
// page the app navigated to must not inherit the app's files, friends or links.

export type Post = (message: Record<string, unknown>) => void;

/** A service laid on every frame beside the message bridge (cloud configuration, native views). */
export interface FrameService {
  onLoad?(): void;
  /** True when the service took the message. */
  onMessage?(data: Record<string, unknown>, event: MessageEvent): boolean;
  teardown(): void;
}

export type FrameServiceFactory = (entry: FrameEntry, post: Post) => FrameService | undefined;

export interface FsCommands {
  /** Each answers undefined outside the shell, else the command's pending answer. */
  dialog(args: { mode: unknown; title: unknown; defaultPath: unknown; filters: unknown }): Promise<unknown> | undefined;
  read(path: string): Promise<unknown> | undefined;
  write(path: string, contentBase64: unknown): Promise<unknown> | undefined;
}

export interface FrameBridgeDeps {
  window: Window;
  grants: AppFileGrants;
  picks: PickQueue;
  fs: FsCommands;
  theme: () => { resolved: ResolvedTheme; preference: ThemePreference };
  relay: () => Promise<{
    relayAppLinkOperation(appId: string, operation: string, params: Record<string, unknown>): Promise<RelayAnswer>;
  }>;
  /** Messages from the mobile preview's frame. */
  onMobilePost?: (appId: string, envelope: unknown) => void;
  onMobileLoad?: (appId: string) => void;
  /** Attached before the message bridge (native views) and after it (cloud configuration). */
  before?: FrameServiceFactory;
  after?: FrameServiceFactory;
}

const FS_MODES: ReadonlySet<string> = new Set(["pick-file", "save-file", "pick-folder"]);
const RESIZE_MIN = 200;
const RESIZE_MAX = 4_000;

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function clampResize(value: unknown): number {
  const n = Number(value);
  return Math.min(RESIZE_MAX, Math.max(RESIZE_MIN, Number.isFinite(n) ? n : 0));
}

export function applyDebugResize(frame: HTMLElement, data: Record<string, unknown>): void {
  const style = frame.style;
  if (data.reset === true) {
    for (const name of ["width", "height", "min-height", "max-height", "flex", "margin", "border", "display"])
      style.removeProperty(name);
    return;
  }
  const width = clampResize(data.width);
  const height = clampResize(data.height);
  const set = (name: string, value: string) => style.setProperty(name, value, "important");
  set("width", `${width}px`);
  set("height", `${height}px`);
  set("min-height", "0");
  set("max-height", `${height}px`);
  set("flex", "0 0 auto");
  set("margin", "12px auto");
  set("border", "1px dashed var(--vask-border, #666)");
  set("display", "block");
}

export function createBridgeAttacher(deps: FrameBridgeDeps): AttachBridge {
  return (entry: FrameEntry, registry: FrameRegistry) => {
    const { frame, appId, key } = entry;
    const post: Post = (message) => registry.post(key, message);
    let live = true;
    const answer: Post = (message) => {
      if (live) post(message);
    };

    const before = deps.before?.(entry, post);

    const postTheme = () => {
      const { resolved, preference } = deps.theme();
      post({ type: "vask.theme.changed", resolved, preference });
    };

    async function fileRequest(type: string, data: Record<string, unknown>): Promise<void> {
      const requestId = data.requestId as string;
      const fail = (error: unknown) => answer({ type: `${type}:result`, requestId, error: errorText(error) });
      try {
        if (type === "vask:fs:dialog") {
          const args = { mode: data.mode, title: data.title, defaultPath: data.defaultPath, filters: data.filters };
          const chosen = await deps.fs.dialog(args);
          const path = typeof chosen === "string" ? chosen : null;
          if (path !== null && typeof data.mode === "string" && FS_MODES.has(data.mode))
            deps.grants.record(appId, path, data.mode as DialogMode);
          answer({ type: "vask:fs:dialog:result", requestId, path });
          return;
        }
        const refusal = deps.grants.refusal(appId, data.path);
        if (refusal) return fail(refusal);
        const path = data.path as string;
        if (type === "vask:fs:read") {
          const result = await deps.fs.read(path);
          answer({ type: "vask:fs:read:result", requestId, result: result ?? null });
        } else {
          const size = await deps.fs.write(path, data.contentBase64);
          answer({ type: "vask:fs:write:result", requestId, size: size ?? null });
        }
      } catch (error) {
        fail(error);
      }
    }

    async function linkRequest(data: Record<string, unknown>): Promise<void> {
      const requestId = data.requestId as string;
      const params =
        data.params && typeof data.params === "object" && !Array.isArray(data.params)
          ? (data.params as Record<string, unknown>)
          : {};
      let reply: RelayAnswer;
      try {
        const host = await deps.relay();
        reply = await host.relayAppLinkOperation(appId, data.operation as string, params);
      } catch (error) {
        reply = { error: errorText(error) };
      }
      answer({ type: "vask:app-link:result", requestId, ...reply });
    }

    const onMessage = (event: MessageEvent) => {
      if (!live || !isFromFrame(event, { window: frame.contentWindow, targetOrigin: entry.targetOrigin })) return;
      const data = event.data;
      if (!data || typeof data !== "object" || Array.isArray(data)) return;
      const message = data as Record<string, unknown>;
      const type = message.type;
      if (typeof type !== "string") return;
      if (before?.onMessage?.(message, event) || after?.onMessage?.(message, event)) return;
      const hasRequestId = typeof message.requestId === "string";
      switch (type) {
        case "vask:fs:dialog":
        case "vask:fs:read":
        case "vask:fs:write":
          if (hasRequestId) void fileRequest(type, message);
          return;
        case "vask:friends:pick": {
          if (!hasRequestId) return;
          const requestId = message.requestId as string;
          const request = {
            appName: appNameOf(entry.app),
            ...(typeof message.note === "string" ? { note: message.note } : {}),
          };
          deps.picks.enqueue(request, (result) =>
            answer(
              result
                ? { type: "vask:friends:pick:result", requestId, userIds: result.userIds, text: result.text }
                : { type: "vask:friends:pick:result", requestId, canceled: true },
            ),
          );
          return;
        }
        case "vask.theme.query":
          postTheme();
          return;
        case "vask:app-link:request":
          if (hasRequestId && typeof message.operation === "string") void linkRequest(message);
          return;
        case "vask:debug:resize":
          applyDebugResize(frame, message);
          return;
        case "vask.mobile.post":
          if (entry.mobile) deps.onMobilePost?.(appId, message.envelope);
          return;
      }
    };

    const onLoad = () => {
      postTheme();
      post({ type: "vask:app-link:refresh" });
      if (entry.mobile) deps.onMobileLoad?.(appId);
    };

    deps.window.addEventListener("message", onMessage);
    deps.window.addEventListener(THEME_CHANGED_EVENT, postTheme);
    frame.addEventListener("load", onLoad);
    if (before?.onLoad) frame.addEventListener("load", before.onLoad);

    const after = deps.after?.(entry, post);
    if (after?.onLoad) frame.addEventListener("load", after.onLoad);

    return () => {
      before?.teardown();
      if (before?.onLoad) frame.removeEventListener("load", before.onLoad);
      live = false;
      deps.window.removeEventListener("message", onMessage);
      deps.window.removeEventListener(THEME_CHANGED_EVENT, postTheme);
      frame.removeEventListener("load", onLoad);
      after?.teardown();
      if (after?.onLoad) frame.removeEventListener("load", after.onLoad);
    };
  };
}
