import { tokenGuard } from "../local-token.js";
import { HttpError, type Request, type Service } from "../service.js";

// The daemon keeps one model and thinking level per workspace for the home of every window. Each
// saved value carries a revision; a save names the revision it was based on, so a window that saw
// an older value learns of the newer one instead of overwriting it.

export interface WorkspaceDefault {
  model: { providerId: string; modelId: string };
  thinkingLevel: string;
  revision: number;
}

export interface DaemonModelSelection {
  readonly defaults: Map<string, WorkspaceDefault>;
  /** The last announced current choice, as the window sent it. */
  current: unknown;
  reset(): void;
}

function record(req: Request): Record<string, unknown> {
  if (!req.body || typeof req.body !== "object" || Array.isArray(req.body))
    throw new HttpError(400, "a JSON object is expected", "invalid_body");
  return req.body as Record<string, unknown>;
}

function workspaceOf(value: unknown): string {
  if (typeof value !== "string" || !value.trim()) throw new HttpError(400, "workspace is required", "invalid_body");
  return value;
}

function modelOf(value: unknown): WorkspaceDefault["model"] {
  const model = value as { providerId?: unknown; modelId?: unknown } | null;
  if (!model || typeof model.providerId !== "string" || typeof model.modelId !== "string")
    throw new HttpError(400, "model {providerId, modelId} is required", "invalid_body");
  return { providerId: model.providerId, modelId: model.modelId };
}

function levelOf(value: unknown): string {
  if (typeof value !== "string" || !value) throw new HttpError(400, "thinkingLevel is required", "invalid_body");
  return value;
}

export function registerDaemonModelSelection(service: Service, env: NodeJS.ProcessEnv): DaemonModelSelection {
  const guard = tokenGuard(env, "local_auth_required");
  const selection: DaemonModelSelection = {
    defaults: new Map(),
    current: null,
    reset() {
      selection.defaults.clear();
      selection.current = null;
    },
  };
  const answerOf = (workspace: string) => selection.defaults.get(workspace) ?? null;

  service
    .route("GET", "/sysapp/model-selection/workspace", (req) => {
      guard(req);
      const workspace = workspaceOf(req.query.get("workspace"));
      return { status: 200, json: { ok: true, default: answerOf(workspace) } };
    })
    .route("PUT", "/sysapp/model-selection/workspace", (req) => {
      guard(req);
      const body = record(req);
      const workspace = workspaceOf(body.workspace);
      const model = modelOf(body.model);
      const thinkingLevel = levelOf(body.thinkingLevel);
      const base = body.baseRevision ?? null;
      if (base !== null && !(Number.isSafeInteger(base) && (base as number) > 0))
        throw new HttpError(400, "baseRevision must be a positive revision or null", "invalid_body");
      const stored = selection.defaults.get(workspace);
      if ((stored?.revision ?? null) !== base)
        return { status: 200, json: { ok: true, saved: false, current: answerOf(workspace) } };
      const next = { model, thinkingLevel, revision: (stored?.revision ?? 0) + 1 };
      selection.defaults.set(workspace, next);
      return { status: 200, json: { ok: true, saved: true, current: next } };
    })
    .route("POST", "/sysapp/model-selection/workspace/seed", (req) => {
      guard(req);
      const body = record(req);
      const workspace = workspaceOf(body.workspace);
      const model = modelOf(body.model);
      const thinkingLevel = levelOf(body.thinkingLevel);
      if (selection.defaults.has(workspace)) return { status: 200, json: { ok: true, seeded: false } };
      selection.defaults.set(workspace, { model, thinkingLevel, revision: 1 });
      return { status: 200, json: { ok: true, seeded: true } };
    })
    .route("POST", "/sysapp/model-selection/current", (req) => {
      guard(req);
      selection.current = record(req);
      return { status: 200, json: { ok: true } };
    })
    .controlRoute("POST", "/__standin/model-selection", (body) => {
      const patch = (body ?? {}) as { reset?: unknown; workspace?: unknown; default?: unknown };
      if (patch.reset === true) selection.reset();
      if (typeof patch.workspace === "string" && patch.default && typeof patch.default === "object") {
        const value = patch.default as Record<string, unknown>;
        const stored = selection.defaults.get(patch.workspace);
        selection.defaults.set(patch.workspace, {
          model: value.model as WorkspaceDefault["model"],
          thinkingLevel: String(value.thinkingLevel),
          revision: (stored?.revision ?? 0) + 1,
        });
      }
      return { status: 200, json: { ok: true, defaults: Object.fromEntries(selection.defaults) } };
    });
  return selection;
}
