import path from "node:path";
import { dataDir } from "../persist.js";
import type { Request, Service } from "../service.js";
import { guardedRoutes } from "./engineAgentKit.js";
import { registerEngineAssets } from "./engineAssets.js";
import { registerEngineAsr } from "./engineAsr.js";
import { registerEngineAux } from "./engineAux.js";
import { registerEngineCatalog } from "./engineCatalog.js";
import { registerEngineUsage } from "./engineUsage.js";
import { registerEngineDeps } from "./engineDeps.js";
import { registerEngineDirectConnect } from "./engineDirectConnect.js";
import { registerEngineMemory } from "./engineMemory.js";
import { type ProvidersHooks, registerEngineProviders } from "./engineProviders.js";
import { seedSessions } from "./engineSeed.js";
import { homeActivitySeedSessions, registerEngineHomeActivity } from "./engineHomeActivity.js";
import { registerEngineSidebar } from "./engineSidebar.js";
import { registerEngineSubagentRoles } from "./engineSubagentRoles.js";
import { sidebarSeedSessions } from "./engineSidebarSeed.js";
import { showcaseSession } from "./engineShowcase.js";
import { registerEngineTts } from "./engineTts.js";
import { registerEngineWorkspaceFaults } from "./engineWorkspaceFaults.js";
import { friendSeedSessions } from "./engineFriendSeed.js";
import { registerEngineSessionControl } from "./engineSessionControl.js";
import { registerEngineSessions } from "./engineSessions.js";
import { type EngineConfig, EngineSessions, type EventsApi } from "./engineState.js";
import { TurnRunner } from "./engineTurns.js";

/** The pace and projection a fresh engine starts with: VASK_STANDIN_ENGINE_PACE_MS (default 0). */
function initialConfig(env: NodeJS.ProcessEnv): EngineConfig {
  const pace = Number(env.VASK_STANDIN_ENGINE_PACE_MS);
  return {
    paceMs: Number.isSafeInteger(pace) && pace > 0 ? pace : 0,
    projection: "view",
    withholdTerminal: false,
    reconcile: true,
  };
}

/**
 * The engine's /agent/... routes (besides the settings) with in-memory data: every route behind the
 * local-token guard, except the signed asset URLs an <img> loads. Sessions are kept in the data
 * folder when there is one.
 */
export function registerEngineAgent(
  service: Service,
  guard: (req: Request) => void,
  events: EventsApi,
  env: NodeJS.ProcessEnv,
  settingsUser: ProvidersHooks["setSettingsUser"] = () => {},
) {
  const route = guardedRoutes(service, guard);
  const workspaceFaults = registerEngineWorkspaceFaults(service);
  registerEngineSidebar(route);
  const catalog = registerEngineCatalog(route, workspaceFaults.switches, events);
  registerEngineUsage(route, service);
  const deps = registerEngineDeps(route, service);
  const subagentRoles = registerEngineSubagentRoles(route, service);
  const providers = registerEngineProviders(route, service, events, {
    depItems: () => deps.items,
    onDepsRead: (read) => deps.onRead.push(read),
    setSettingsUser: settingsUser,
  });
  const memory = registerEngineMemory(route, service, events);
  const workspace = () => catalog.workspace.current ?? "/home/user";
  const dir = dataDir(env);
  // The showcase's images are made again on every start (same bytes, same ids); its session is seeded.
  const showcase = showcaseSession(workspace());
  const state = new EngineSessions(events, initialConfig(env), dir && path.join(dir, "engine-sessions"), () => [
    ...seedSessions(workspace()),
    ...sidebarSeedSessions(),
    showcase.session,
    ...friendSeedSessions(workspace()),
    ...homeActivitySeedSessions(workspace()),
  ]);
  const runner = new TurnRunner(state);
  registerEngineSessions(route, state, runner, workspace, workspaceFaults.switches);
  const sessions = registerEngineSessionControl(service, state, runner, workspace);
  const assets = registerEngineAssets(route, service);
  for (const [id, asset] of showcase.assets) assets.assets.set(id, asset);
  const aux = registerEngineAux(service);
  const homeActivity = registerEngineHomeActivity(service);
  const tts = registerEngineTts(route, (body) =>
    body.task === "homeInsights" ? homeActivity.answer(body) : aux.answer(body),
  );
  registerEngineAsr(route);
  const directConnect = registerEngineDirectConnect(route, service);
  return {
    catalog,
    deps,
    subagentRoles,
    sessions,
    tts,
    aux,
    workspaceFaults,
    providers,
    memory,
    directConnect,
    ...assets,
  };
}
