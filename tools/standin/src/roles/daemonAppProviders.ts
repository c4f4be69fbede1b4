import { tokenGuard } from "../local-token.js";
import { HttpError, type Service } from "../service.js";

// The model providers an app's AI slots can use, and the user's choice per slot. Every app that
// declares slots in its manifest ("providers": [{slot, category, label?}]) is offered the same two
// provider groups; one is switched off, which the settings dialog leaves out.

export interface ProviderApp {
  manifest: { id: string; providers?: unknown };
}

interface Choice {
  selectedProviders: Record<string, string>;
  selectedModels: Record<string, string>;
}

const GROUPS = [
  {
    id: "vask-cloud",
    name: "Vask 云端",
    enabled: true,
    models: [
      { id: "vask-chat-large", name: "Vask Chat Large", description: "长上下文通用模型" },
      { id: "vask-chat-mini", name: "Vask Chat Mini" },
    ],
  },
  { id: "retired", name: "已停用提供商", enabled: false, models: [{ id: "old-1", name: "Old" }] },
];

function slotsOf(app: ProviderApp): Array<{ slot: string; category: string; label: string }> {
  const list = Array.isArray(app.manifest.providers) ? app.manifest.providers : [];
  return list.flatMap((item) => {
    if (!item || typeof item !== "object") return [];
    const { slot, category, label } = item as Record<string, unknown>;
    if (typeof slot !== "string") return [];
    return [
      {
        slot,
        category: typeof category === "string" ? category : "text-text",
        label: typeof label === "string" ? label : slot,
      },
    ];
  });
}

export function registerDaemonAppProviders(
  service: Service,
  env: NodeJS.ProcessEnv,
  deps: { apps: () => readonly ProviderApp[] },
) {
  const guard = tokenGuard(env, "local_auth_required");
  const choices = new Map<string, Choice>();
  const find = (id: string) => {
    const app = deps.apps().find((candidate) => candidate.manifest.id === id);
    if (!app) throw new HttpError(404, `no app ${id}`, "not_found");
    return app;
  };
  service
    .route("GET", "/api/ext/providers/for-plugin/:id", (req, p) => {
      guard(req);
      const data = Object.fromEntries(
        slotsOf(find(p.id)).map(({ slot, category, label }) => [slot, { label, category, providerGroups: GROUPS }]),
      );
      return { status: 200, json: { ok: true, data } };
    })
    .route("GET", "/api/ext/state/:id/providers", (req, p) => {
      guard(req);
      find(p.id);
      return {
        status: 200,
        json: { ok: true, data: choices.get(p.id) ?? { selectedProviders: {}, selectedModels: {} } },
      };
    })
    .route("POST", "/api/ext/state/:id/providers", (req, p) => {
      guard(req);
      const slots = slotsOf(find(p.id));
      const { slot, providerId, modelId } = (req.body ?? {}) as Record<string, unknown>;
      const group = GROUPS.find((g) => g.enabled && g.id === providerId);
      if (typeof slot !== "string" || !slots.some((s) => s.slot === slot))
        throw new HttpError(400, "unknown slot", "invalid_slot");
      if (!group || !group.models.some((m) => m.id === modelId))
        throw new HttpError(400, "unknown model", "invalid_model");
      const choice = choices.get(p.id) ?? { selectedProviders: {}, selectedModels: {} };
      choice.selectedProviders[slot] = providerId as string;
      choice.selectedModels[slot] = modelId as string;
      choices.set(p.id, choice);
      return { status: 200, json: { ok: true } };
    });
}
