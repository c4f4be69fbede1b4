import type { ExtensionEvent, ExtensionEventHub } from "../services/daemon/extensionEvents";
import type { FrameRegistry } from "./frameRegistry";

// What the daemon's extension events do to the frames of this page. Every page with frames
// (pop-outs too) subscribes; the frame sync, which decides which apps have frames, runs only in
// the main window's agent screen.

export const TAB_REFRESH_EVENT = "vask.ext.tab.refresh";

type FrameOps = Pick<FrameRegistry, "reloadApp" | "destroyApp" | "notifyDataChanged">;

function pluginIdOf(value: unknown): string | undefined {
  const id = value && typeof value === "object" ? (value as { pluginId?: unknown }).pluginId : undefined;
  return typeof id === "string" && id ? id : undefined;
}

export function applyExtensionEvent(
  frames: FrameOps,
  event: ExtensionEvent,
  log: Pick<Console, "info"> = console,
): void {
  const pluginId = pluginIdOf(event);
  if (!pluginId) return;
  switch (event.type) {
    case "ext.code.changed":
    case "ext.debug.enabled":
      log.info(`[Vask] App "${pluginId}" reloaded`, {
        reason: event.type === "ext.code.changed" ? "code-changed" : "debug-enabled",
      });
      frames.reloadApp(pluginId);
      return;
    case "ext.data.changed":
      frames.notifyDataChanged(pluginId, event.command);
      return;
    case "ext.uninstalled":
      frames.destroyApp(pluginId);
      return;
  }
}

/** Follows the events until the returned function is called. */
export function subscribeExtensionFrameEvents(
  events: Pick<ExtensionEventHub, "subscribe">,
  frames: () => FrameOps,
): () => void {
  const stop = events.subscribe((event) => applyExtensionEvent(frames(), event));
  const onRefresh = (event: Event) => {
    const pluginId = pluginIdOf((event as CustomEvent).detail);
    if (pluginId) frames().reloadApp(pluginId);
  };
  window.addEventListener(TAB_REFRESH_EVENT, onRefresh);
  return () => {
    stop();
    window.removeEventListener(TAB_REFRESH_EVENT, onRefresh);
  };
}
