import { tokenGuard } from "../local-token.js";
import { HttpError, type Request, type Service } from "../service.js";

// The daemon's system apps: it opens URLs, files (at a line) and diffs in the user's own
// applications. Here nothing is opened; every call is kept so a test can see what it was asked, and
// the service's fault table makes any of them fail so the caller's fallback can be exercised.

export interface SysappCall {
  at: number;
  path: string;
  body: unknown;
}

export interface DaemonSysapp {
  /** Every accepted call, oldest first. */
  readonly calls: SysappCall[];
}

const INTENT_TYPES = new Set(["open-url", "show-diff"]);
// "reveal" shows a file in the file manager; the other two open a target in the default app or
// the system browser.
const OPEN_ACTIONS = new Set(["reveal", "default-app", "system-browser"]);

function record(req: Request): Record<string, unknown> {
  if (!req.body || typeof req.body !== "object" || Array.isArray(req.body))
    throw new HttpError(400, "a JSON object is expected", "invalid_body");
  return req.body as Record<string, unknown>;
}

function text(value: unknown): value is string {
  return typeof value === "string" && value.length > 0;
}

export function registerDaemonSysapp(service: Service, env: NodeJS.ProcessEnv): DaemonSysapp {
  const guard = tokenGuard(env, "local_auth_required");
  const calls: SysappCall[] = [];
  // The daemon answers {ok, error?}; refusals are answers too, not only HTTP errors.
  const refuse = (error: string) => ({ status: 400, json: { ok: false, error } });
  const accept = (req: Request, body: unknown) => {
    calls.push({ at: Date.now(), path: req.path, body });
    return { status: 200, json: { ok: true } };
  };

  service
    .route("POST", "/sysapp/intent/dispatch", (req) => {
      guard(req);
      const body = record(req);
      if (!text(body.type) || !INTENT_TYPES.has(body.type)) return refuse(`unknown intent ${String(body.type)}`);
      const payload = body.payload as Record<string, unknown> | undefined;
      const key = body.type === "open-url" ? "url" : "path";
      if (!payload || !text(payload[key])) return refuse(`${body.type} needs payload.${key}`);
      return accept(req, body);
    })
    .route("POST", "/sysapp/open", (req) => {
      guard(req);
      const body = record(req);
      if (!text(body.path)) return refuse("path is required");
      if (body.line !== undefined && !(Number.isInteger(body.line) && (body.line as number) >= 1))
        return refuse("line must be a whole number from 1");
      if (
        body.endLine !== undefined &&
        !(Number.isInteger(body.endLine) && (body.endLine as number) > (body.line as number))
      )
        return refuse("endLine must come after line");
      return accept(req, body);
    })
    .route("POST", "/sysapp/file-changes", (req) => {
      guard(req);
      const body = record(req);
      if (!text(body.path)) return refuse("path is required");
      return accept(req, body);
    })
    .route("POST", "/sysapp/open-external", (req) => {
      guard(req);
      const body = record(req);
      if (!text(body.action) || !OPEN_ACTIONS.has(body.action)) return refuse("不支持的打开方式");
      if (!text(body.target)) return refuse("缺少打开目标");
      return accept(req, body);
    })
    .controlRoute("GET", "/__standin/sysapp", () => ({ status: 200, json: calls }))
    .controlRoute("DELETE", "/__standin/sysapp", () => {
      calls.length = 0;
      return { status: 200, json: { ok: true } };
    });
  return { calls };
}
