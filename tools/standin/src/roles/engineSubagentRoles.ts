import { HttpError, type Service } from "../service.js";
import { type AgentRoute, type Json, isObject, objectBody, ok, text } from "./engineAgentKit.js";

// The models subagent roles use. A role is locked while it is pinned to a model; "default" follows
// the main session. A switch makes the routes answer 404, as an engine from before roles does.

const ROLES = ["smol", "slow", "designer", "tiny"] as const;

const initialRoles = (): Record<string, Json> => ({
  smol: { ref: "default", locked: false },
  slow: { ref: "rivivu/rivivu-pro:high", locked: true },
  designer: { ref: "default", locked: false },
  tiny: { ref: "default", locked: false },
});

export function registerEngineSubagentRoles(route: AgentRoute, service: Service) {
  const state = { roles: initialRoles(), missing: false };
  const present = () => {
    if (state.missing) throw new HttpError(404, "not found", "not_found");
  };
  route("GET", "/agent/subagent-models", () => (present(), ok({ roles: state.roles })));
  route("PUT", "/agent/subagent-models", (req) => {
    present();
    const body = objectBody(req);
    const role = text(body, "role");
    if (!(ROLES as readonly string[]).includes(role)) throw new HttpError(400, "unknown role", "invalid_body");
    const ref = text(body, "ref");
    state.roles = { ...state.roles, [role]: { ref, locked: ref !== "default" } };
    return ok({ roles: state.roles });
  });

  // Tests: {missing: true | false}, {reset: true}.
  service.controlRoute("POST", "/__standin/engine-subagent-roles", (body) => {
    const patch = isObject(body) ? body : {};
    if (patch.reset === true) Object.assign(state, { roles: initialRoles(), missing: false });
    if (typeof patch.missing === "boolean") state.missing = patch.missing;
    return { status: 200, json: { ok: true, roles: state.roles, missing: state.missing } };
  });
  return state;
}
