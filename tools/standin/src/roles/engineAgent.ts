import type { Request, Service } from "../service.js";
import { guardedRoutes } from "./engineAgentKit.js";
import { registerEngineAssets } from "./engineAssets.js";
import { registerEngineCatalog } from "./engineCatalog.js";
import { registerEngineSessions } from "./engineSessions.js";

/**
 * The engine's /agent/... routes (besides the settings) with in-memory data: every route behind the
 * local-token guard, except the signed asset URLs an <img> loads.
 */
export function registerEngineAgent(service: Service, guard: (req: Request) => void) {
  const route = guardedRoutes(service, guard);
  const catalog = registerEngineCatalog(route);
  const sessions = registerEngineSessions(route, () => catalog.workspace.current ?? "/home/user");
  const assets = registerEngineAssets(route, service);
  return { catalog, ...sessions, ...assets };
}
