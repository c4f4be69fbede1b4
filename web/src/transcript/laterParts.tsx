import { type JSX, createSignal } from "solid-js";
import type { SessionStore } from "../sessions/sessionStore";
import { TimerSessionCard } from "../timers/TimerSessionCard";
import { SessionHeader } from "../sessions/dock/SessionHeader";
import { ReceptionPanel } from "../friends/ReceptionPanel";
import { friendClient, pageFriendOwner } from "../services/friends/pageFriendClient";
import { useSidebarStores } from "../shell/sidebar/SidebarStoresProvider";

// Where the session page meets screens built elsewhere: the header with the session actions, the
// timer card, the reception panel, the home activity's viewed notice and the message picker's
// opening by the branch action. Each is one call here, so the owner of that screen plugs it in at
// one place.

export const SESSION_VIEWED_EVENT = "vask-session-viewed";

/** The session's header; the session actions join it. */
export function showSessionHeader(store: SessionStore): JSX.Element {
  return <SessionHeader store={store} />;
}

/** The card of the timer that started the session, when one did. */
export function timerSessionCard(store: SessionStore): JSX.Element | null {
  return <TimerSessionCard sessionId={store.sessionId} />;
}

/** The reception panel of a friend session, when that screen is part of the page. */
export function receptionPanel(store: SessionStore): JSX.Element | null {
  const { friendChanges } = useSidebarStores();
  return (
    <ReceptionPanel
      deps={{
        sessionId: store.sessionId,
        view: (body) => friendClient.reception("view", body),
        ownerRevision: pageFriendOwner.revision,
        onOwnerChange: pageFriendOwner.onChange,
        onFriendChange: (onChange) => friendChanges.subscribe({ onChange }),
      }}
    />
  );
}

/** Tells the home activity that the user saw the session as of `updatedAt`. */
export function noteSessionViewed(sessionId: string, updatedAt: unknown): void {
  window.dispatchEvent(new CustomEvent(SESSION_VIEWED_EVENT, { detail: { sessionId, updatedAt } }));
}

const jumps = new Map<string, (messageId: string) => boolean>();

export function registerMessageJump(sessionId: string, jump: (messageId: string) => boolean): void {
  jumps.set(sessionId, jump);
}

/** Scrolls a shown session to a message's first row. */
export function jumpToMessage(sessionId: string, messageId: string): boolean {
  return jumps.get(sessionId)?.(messageId) ?? false;
}

const [pickerFor, setPickerFor] = createSignal<string | null>(null);
export { pickerFor };

/** The branch action asks for the message picker over a session. */
export function openMessagePicker(sessionId: string): void {
  setPickerFor(sessionId);
}
export const closeMessagePicker = () => setPickerFor(null);
