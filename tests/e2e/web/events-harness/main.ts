// Test-only page: the interface's real event-stream modules, built from web/src, handed to the
// browser tests. Never part of the shipped interface.
import { connectAgentEvents } from "../../../../web/src/events/agentEvents";
import { extensionChangeCounter, subscribeExtensionEvents } from "../../../../web/src/services/extensionEvents";

declare global {
  interface Window {
    __eventsHarness: unknown;
  }
}

window.__eventsHarness = { connectAgentEvents, subscribeExtensionEvents, extensionChangeCounter };
