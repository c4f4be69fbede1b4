import { createContext, useContext } from "solid-js";

// The session actions the transcript's buttons call (retrying and removing a failed prompt, recalling
// and removing a held one, inserting it now, continuing a cut-off reply, stopping a subagent is the
// store's own), each through this one port so the actions module plugs in at one place.

export interface TranscriptActions {
  retryPrompt?(messageId: string): void;
  removePrompt?(messageId: string): void;
  recallPrompt?(messageId: string): void;
  insertPrompt?(messageId: string): void;
  continueReply?(messageId: string): void;
  /** The held prompt whose removal waits for a second click. */
  removeArmed?(): string | null;
}

const Context = createContext<TranscriptActions>({});
export const TranscriptActionsProvider = Context.Provider;
export const useTranscriptActions = (): TranscriptActions => useContext(Context);

let branchHandler: ((sessionId: string, messageId: string) => void) | null = null;

/** The session actions set what choosing a message in the picker does. */
export function setBranchHandler(handler: ((sessionId: string, messageId: string) => void) | null): void {
  branchHandler = handler;
}

export function branchAt(sessionId: string, messageId: string): void {
  branchHandler?.(sessionId, messageId);
}
