import { HttpError } from "../service.js";
import { type AgentRoute, ok } from "./engineAgentKit.js";

// The memory-share invitation a fresh engine holds, for the sidebar's bell: answering it (accept
// or decline) takes it off the list. Registered before the catalogue's routes, which list none.

export const SEEDED_INVITE = {
  id: "u_2048:team-notes",
  owner: "林夏",
  role: "write",
  mission: "团队周会笔记",
  created_at: "2026-12-01T09:30:00Z",
};

export function registerEngineSidebar(route: AgentRoute) {
  const pending = [{ ...SEEDED_INVITE }];
  route("GET", "/agent/memory/grants/pending", () => ok({ pending }));
  for (const action of ["accept", "decline"])
    route("POST", `/agent/memory/banks/:bank/grants/${action}`, (_req, { bank }) => {
      const at = pending.findIndex((invite) => invite.id === bank);
      if (at === -1) throw new HttpError(404, "invitation not found", "not_found");
      pending.splice(at, 1);
      return ok();
    });
  return { pending };
}
