import { createHash } from "node:crypto";
import { tokenGuard } from "../local-token.js";
import { HttpError, type Service } from "../service.js";

// "ui-open": the daemon mints what an app's frame needs from the cloud each time its UI opens. An
// app that declares the hosted database gets one delivery on "vask:cloud:config" that expires
// after an hour and names the message that asks for a fresh one. Failures (403, 429, a delivery
// with an errorCode) come from the fault table.

export const CLOUD_SERVICE = "cloud.vask.supabase";
const CONFIG_TTL_MS = 60 * 60_000;

export interface CloudApp {
  manifest: {
    id: string;
    services?: unknown;
    cloud?: { enabled?: unknown; ownerUserId?: unknown };
    ownerUserId?: unknown;
  };
}

function declaresCloud(app: CloudApp): boolean {
  const services = Array.isArray(app.manifest.services) ? app.manifest.services : [];
  return (
    app.manifest.cloud?.enabled === true ||
    services.some(
      (s) =>
        s === CLOUD_SERVICE || (s && typeof s === "object" && (s as { service?: unknown }).service === CLOUD_SERVICE),
    )
  );
}

export function registerCloudAppConfig(
  service: Service,
  env: NodeJS.ProcessEnv,
  deps: { apps: () => readonly CloudApp[]; now?: () => number },
): { opened: string[] } {
  const guard = tokenGuard(env, "local_auth_required");
  const now = deps.now ?? Date.now;
  const opened: string[] = [];
  service.route("POST", "/ext/:id/ui-open", (req, p) => {
    guard(req);
    const app = deps.apps().find((candidate) => candidate.manifest.id === p.id);
    if (!app) throw new HttpError(404, `no app ${p.id}`, "not_found");
    opened.push(p.id);
    if (!declaresCloud(app)) return { status: 200, json: { ok: true, deliveries: [] } };
    const owner = app.manifest.ownerUserId ?? app.manifest.cloud?.ownerUserId;
    if (typeof owner !== "string" || !owner)
      return {
        status: 200,
        json: {
          ok: true,
          deliveries: [
            {
              serviceId: CLOUD_SERVICE,
              error: "app has no owner",
              errorCode: "no_owner",
              channels: ["vask:cloud:config"],
            },
          ],
        },
      };
    const project = createHash("sha256").update(`${owner}/${p.id}`).digest("hex").slice(0, 12);
    return {
      status: 200,
      json: {
        ok: true,
        deliveries: [
          {
            serviceId: CLOUD_SERVICE,
            channels: ["vask:cloud:config"],
            refresh: { requestMessage: "vask:cloud:refreshConfig" },
            message: {
              url: `https://${project}.db.vask.invalid`,
              anonKey: `anon-${project}`,
              schema: `app_${project}`,
              expiresAt: new Date(now() + CONFIG_TTL_MS).toISOString(),
            },
          },
        ],
      },
    };
  });
  return { opened };
}
