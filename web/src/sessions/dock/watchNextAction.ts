import { createEffect, on } from "solid-js";
import type { SessionStore } from "../sessionStore";
import { lastUserText } from "./ErrorMarkerCard";
import { useSessionDock } from "./sessionDockStore";

/** The last assistant reply's text, if any. */
function lastReplyText(store: SessionStore): string {
  const timeline = store.timeline();
  for (let i = timeline.length - 1; i >= 0; i--) {
    const message = timeline[i].type === "message" ? store.getMessage(timeline[i].id) : undefined;
    if (message?.role !== "assistant") continue;
    return message.parts
      .filter((p) => p.kind === "text")
      .map((p) => p.text ?? "")
      .join("");
  }
  return "";
}

/** Asks for a next-action suggestion each time the shown session goes from busy to idle. */
export function watchNextAction(store: SessionStore): void {
  const { nextActions } = useSessionDock();
  createEffect(
    on(store.busy, (busy, wasBusy) => {
      if (busy || !wasBusy) return;
      const context = [lastUserText(store) ?? "", lastReplyText(store)].filter(Boolean).join("\n\n");
      void nextActions.noteSettled(store.sessionId, context);
    }),
  );
}
