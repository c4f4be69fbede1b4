// Whether a message posted to the host page came from an app frame we should listen to. A frame's
// window object survives navigation, so the source alone would also admit whatever page the app
// navigated to; the origin must match the frame's own origin as well, for every request type.

export interface MessageSender {
  source: MessageEventSource | null;
  origin: string;
}

export interface FrameIdentity {
  /** The frame's window (its `contentWindow`). */
  window: Window | null;
  /** The frame's own origin; null when it has none we could name. */
  targetOrigin: string | null;
}

export function isFromFrame(message: MessageSender, frame: FrameIdentity): boolean {
  if (!frame.window || !frame.targetOrigin) return false;
  return message.source === frame.window && message.origin === frame.targetOrigin;
}

/**
 * "Open my provider settings" is honoured only from the named app's own origin or from the page
 * itself; any other frame could otherwise make us open dialogs for apps it does not own.
 */
export function mayOpenProviderSettings(
  message: MessageSender,
  appOrigin: string | null | undefined,
  pageOrigin: string,
): boolean {
  if (message.origin === pageOrigin) return true;
  return !!appOrigin && message.origin === appOrigin;
}
