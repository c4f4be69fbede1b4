import { tokenGuard } from "../local-token.js";
import { HttpError, type Service } from "../service.js";
import type { SseChannel } from "../sse.js";

// Links into apps ("vask-app://<id>/<action>?…") waiting to be picked up. Opening a link queues it
// for its app and tells the interface on the extension stream ("ext.app-link.open"), which brings the
// app forward; the app lists what waits for it and claims each link once. A link into an app that
// is not installed is refused, so the interface can offer the app instead.

interface PendingLink {
  id: string;
  appId: string;
  href: string;
  createdAt: string;
}

const LINK = /^vask-app:\/\/([a-zA-Z0-9][a-zA-Z0-9._-]{0,127})(?:[/?]|$)/;

export function registerDaemonAppLinks(
  service: Service,
  env: NodeJS.ProcessEnv,
  deps: { installed: (id: string) => boolean; events: Pick<SseChannel, "send"> },
) {
  const guard = tokenGuard(env, "local_auth_required");
  const pending: PendingLink[] = [];
  let next = 1;
  service
    .route("GET", "/sysapp/app-links/pending-apps", (req) => {
      guard(req);
      return { status: 200, json: { ok: true, appIds: [...new Set(pending.map((link) => link.appId))] } };
    })
    .route("GET", "/sysapp/app-links/pending", (req) => {
      guard(req);
      const appId = req.query.get("appId") ?? "";
      return { status: 200, json: { ok: true, links: pending.filter((link) => link.appId === appId) } };
    })
    .route("POST", "/sysapp/app-links/claim", (req) => {
      guard(req);
      const { appId, id } = (req.body ?? {}) as Record<string, unknown>;
      const at = pending.findIndex((link) => link.appId === appId && link.id === id);
      if (at < 0) throw new HttpError(409, "no such pending link", "link_not_pending");
      const [link] = pending.splice(at, 1);
      return { status: 200, json: { ok: true, link } };
    })
    .route("POST", "/sysapp/app-links/open", (req) => {
      guard(req);
      const href = (req.body as { href?: unknown } | undefined)?.href;
      const match = typeof href === "string" ? LINK.exec(href) : null;
      if (!match) throw new HttpError(400, "not an app link", "invalid_link");
      if (!deps.installed(match[1])) throw new HttpError(404, "该应用尚未安装", "app_not_installed");
      const link = { id: `link-${next++}`, appId: match[1], href: href as string, createdAt: new Date().toISOString() };
      pending.push(link);
      deps.events.send({ type: "ext.app-link.open", pluginId: link.appId });
      return { status: 200, json: { ok: true, queued: true, link } };
    });
  return { pending };
}
