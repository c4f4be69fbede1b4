// Test-only page: the interface's real event-stream modules, built from web/src, handed to the
// browser tests. Never part of the shipped interface.
import { connectAgentEvents } from "../../../../web/src/events/agentEvents";
import { createDaemonExtensionEventHub } from "../../../../web/src/services/daemon/extensionEvents";

declare global {
  interface Window {
    __eventsHarness: unknown;
  }
}

// The page's one hub, as the interface's root makes it.
const extensionEvents = createDaemonExtensionEventHub();

window.__eventsHarness = {
  connectAgentEvents,
  subscribeExtensionEvents: extensionEvents.subscribe,
  extensionChangeCounter: extensionEvents.changeCounter,
};
