import { t } from "../i18n";
import type { ExtensionEvent, ExtensionEventHub } from "../services/daemon/extensionEvents";
import { showToast } from "../ui/toast";

/** What the daemon's "ext.notice" events show: warnings and errors, respawns, sign-in links. */
export function handleExtensionNotice(event: ExtensionEvent): void {
  if (event.type !== "ext.notice" || typeof event.text !== "string") return;
  const { text, level, kind } = event;
  if (level === "error" || level === "warning") showToast(text, level);
  else if (text === "provider.respawn") showToast(t("settings.providers.respawnToast"), "info");
  else if (kind === "auth.link") showToast(text, "info");
  else console.info("[ext-notice] " + text);
}

export function subscribeExtensionNotices(events: Pick<ExtensionEventHub, "subscribe">): () => void {
  return events.subscribe(handleExtensionNotice);
}
