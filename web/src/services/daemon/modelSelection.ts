import { route } from "../requestTable";
import { sendDaemonRoute } from "./sendRoute";

// The daemon's per-workspace home default (model and thinking level, with a revision) and the
// window's current choice, which it passes on to other clients.

export const MODEL_SELECTION_ROUTES = {
  readWorkspaceDefault: route("GET /sysapp/model-selection/workspace?workspace"),
  saveWorkspaceDefault: route("PUT /sysapp/model-selection/workspace", "json"),
  seedWorkspaceDefault: route("POST /sysapp/model-selection/workspace/seed", "json"),
  announceCurrent: route("POST /sysapp/model-selection/current", "json"),
} as const;

async function call(
  name: keyof typeof MODEL_SELECTION_ROUTES,
  input: { query?: Record<string, string>; body?: unknown },
) {
  const { response } = await sendDaemonRoute(MODEL_SELECTION_ROUTES[name], input, {
    label: name,
    init: { credentials: "omit" },
  });
  let answer: unknown;
  try {
    answer = await response.json();
  } catch {
    answer = undefined;
  }
  if (!response.ok) {
    const error = (answer as { error?: unknown; message?: unknown } | undefined) ?? {};
    const reason =
      typeof error.message === "string" ? error.message : typeof error.error === "string" ? error.error : "";
    throw new Error(reason ? `HTTP ${response.status}: ${reason}` : `HTTP ${response.status}`);
  }
  return answer;
}

/** The client the home's selection store is given; answers are decoded by the store. */
export const modelSelectionClient = {
  readWorkspaceDefault: (workspace: string) => call("readWorkspaceDefault", { query: { workspace } }),
  saveWorkspaceDefault: (body: {
    workspace: string;
    model: unknown;
    thinkingLevel: string;
    baseRevision: number | null;
  }) => call("saveWorkspaceDefault", { body }),
  seedWorkspaceDefault: (body: { workspace: string; model: unknown; thinkingLevel: string }) =>
    call("seedWorkspaceDefault", { body }),
  announceCurrent: (body: { model: { providerID: string; modelID: string } | null; variant: string; syncTs: number }) =>
    call("announceCurrent", { body }),
};
export type ModelSelectionClient = typeof modelSelectionClient;
