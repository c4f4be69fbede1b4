import type { Service } from "../service.js";
import { isObject } from "./engineAgentKit.js";

// Switches for the engine's workspace and model failures that a route cannot be made to show by a
// plain fault: a denied workspace folder that still offers its relocation, and a session model or
// thinking change that the engine applies but answers as only partly done.

export interface EngineWorkspaceSwitches {
  /** The access probe answers "workspace.permission_denied" for every folder. */
  accessDenied: boolean;
  /** How many of the next session model or thinking changes answer "configuration.partial_success". */
  partialSuccess: number;
}

const initial = (): EngineWorkspaceSwitches => ({ accessDenied: false, partialSuccess: 0 });

/** Over "/__standin/engine-workspace" for tests in other processes; as an object for tests in this one. */
export function registerEngineWorkspaceFaults(service: Service) {
  const switches = initial();
  const reset = () => Object.assign(switches, initial());
  service.controlRoute("POST", "/__standin/engine-workspace", (body) => {
    const patch = isObject(body) ? body : {};
    if (patch.accessDenied !== undefined && typeof patch.accessDenied !== "boolean")
      return {
        status: 400,
        json: { ok: false, error: "invalid_switch", message: "accessDenied must be true or false" },
      };
    const count = patch.partialSuccess;
    if (count !== undefined && (!Number.isSafeInteger(count) || (count as number) < 0))
      return { status: 400, json: { ok: false, error: "invalid_switch", message: "partialSuccess must be a count" } };
    if (patch.reset === true) reset();
    if (typeof patch.accessDenied === "boolean") switches.accessDenied = patch.accessDenied;
    if (typeof count === "number") switches.partialSuccess = count;
    return { status: 200, json: { ok: true, ...switches } };
  });
  return { switches, reset };
}

/** Takes one partial success if one is due. */
export function takePartialSuccess(switches: EngineWorkspaceSwitches): boolean {
  if (switches.partialSuccess <= 0) return false;
  switches.partialSuccess -= 1;
  return true;
}
