import { friendOwnerId, onCloudIdentityChange } from "../../auth/cloudIdentity";
import { language } from "../../i18n";
import { accountApiBaseUrl, agentBaseUrl, daemonBaseUrl, onEngineAddressChange } from "../../native/runtime";
import { agentApi } from "../../services/agent";
import { fetchPublishedAppsOrThrow } from "../../services/daemon/extensions";
import { timersApi } from "../../services/daemon/timers";
import type { AppUpdatesStore } from "../../market/appUpdatesStore";
import { systemClock } from "../../shared/clock";
import { SESSION_VIEWED_EVENT } from "../../transcript/laterParts";
import { type ActivityStore, createActivityStore } from "./activityStore";
import { webLedgerStorage } from "./ledger";

/** A time as the session page reports it: milliseconds, or a date text. */
function viewedAt(value: unknown): number {
  if (typeof value === "number") return value;
  return typeof value === "string" ? Date.parse(value) : Number.NaN;
}

/**
 * The window's home activity: on the page's storage and backend addresses, following the signed-in
 * account, other windows' writes and the session page's viewed notices until `signal` ends.
 */
export function createPageActivity(
  signal: AbortSignal,
  appUpdates: Pick<AppUpdatesStore, "marketplaceAppUpdates">,
): ActivityStore {
  const store = createActivityStore({
    storage: webLedgerStorage,
    environment: () => ({ daemon: daemonBaseUrl(), engine: agentBaseUrl(), account: accountApiBaseUrl() }),
    userId: friendOwnerId,
    language,
    clock: systemClock,
    sessions: {
      listSessions: (signal) => agentApi.listSessions({ workspace: "all", limit: 30 }, { signal }),
      questions: (workspace, signal) => agentApi.listPendingQuestions(workspace, { signal }),
      permissions: (workspace, signal) => agentApi.listPendingPermissions(workspace, { signal }),
      todos: (sessionId, signal) => agentApi.getTodos(sessionId, { signal }),
      messages: (sessionId, limit, signal) => agentApi.getMessages(sessionId, { limit }, { signal }),
    },
    timers: {
      list: () => timersApi.list(),
      runs: (timerId) => timersApi.runs(timerId, 20),
    },
    apps: {
      updates: () => appUpdates.marketplaceAppUpdates(),
      published: (signal) => fetchPublishedAppsOrThrow(signal),
    },
    recommendations: {
      auxConfig: (signal) => agentApi.auxConfig({ signal }),
      auxComplete: (request) => agentApi.auxComplete(request),
    },
  });
  const options = { signal };
  window.addEventListener("storage", (event) => store.storageChanged(event.key), options);
  window.addEventListener(
    SESSION_VIEWED_EVENT,
    (event) => {
      const detail = (event as CustomEvent<{ sessionId?: unknown; updatedAt?: unknown }>).detail;
      if (typeof detail?.sessionId === "string") store.viewed(detail.sessionId, viewedAt(detail.updatedAt));
    },
    options,
  );
  // Another account or backend must not see this one's progress, even before the home is entered again.
  const stopIdentity = onCloudIdentityChange(() => void store.ensureAccount());
  const stopEngine = onEngineAddressChange(() => void store.ensureAccount());
  signal.addEventListener("abort", () => {
    stopIdentity();
    stopEngine();
    store.dispose();
  });
  return store;
}
