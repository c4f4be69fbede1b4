import { randomBytes } from "node:crypto";
import { HttpError, type Reply, type Request, type Service } from "../service.js";

export type Json = Record<string, unknown>;
export type Params = Record<string, string>;
export type AgentHandler = (req: Request, params: Params) => Reply | Promise<Reply>;
/** Registers an engine route behind the local-token guard. */
export type AgentRoute = (method: string, path: string, handler: AgentHandler) => void;

export function guardedRoutes(service: Service, guard: (req: Request) => void): AgentRoute {
  return (method, path, handler) => {
    service.route(method, path, (req, params) => {
      guard(req);
      return handler(req, params);
    });
  };
}

export const ok = (json: unknown = { ok: true }): Reply => ({ status: 200, json });

export function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The JSON object body, or a 400 the way the engine words it. */
export function objectBody(req: Request): Json {
  if (!isObject(req.body)) throw new HttpError(400, "body must be a JSON object", "invalid_body");
  return req.body;
}

export function text(body: Json, key: string, required = true): string {
  const value = body[key];
  if (typeof value === "string" && (value || !required)) return value;
  if (!required && value === undefined) return "";
  throw new HttpError(400, `${key} must be a text`, "invalid_body");
}

export const hex = (bytes: number): string => randomBytes(bytes).toString("hex");

export function notFound(what: string): never {
  throw new HttpError(404, `${what} not found`, "not_found");
}
