import fs from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { HttpError, type Reply, type Request, type Service } from "../service.js";

// The daemon serves each installed app's pages on a host of the app's own, "<label>.localhost",
// so every app is its own origin. The files come from the sample apps under tools/standin/apps,
// one folder per label, and never from outside the app's own folder.

export const APPS_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../apps");

const MIME: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
};

/** The part of an installed app's record the host reads. */
export interface HostedApp {
  manifest: { id: string; ui?: { entry?: string; mobile?: string } };
  status?: string;
}

export interface AppHostDeps {
  /** The installed apps as the registry holds them now. */
  apps: () => readonly HostedApp[];
  appsDir?: string;
}

/** The daemon's label of an id: lower case, every run outside a–z, 0–9 and "-" made one "-". */
export function appLabel(id: string): string {
  return id.toLowerCase().replace(/[^a-z0-9-]+/g, "-");
}

function hostOf(req: Request): { name: string; port: string } {
  const raw = String(req.headers.host ?? "");
  const match = /^(.*?)(?::(\d+))?$/.exec(raw.toLowerCase())!;
  return { name: match[1], port: match[2] ?? "" };
}

export function registerDaemonAppHost(service: Service, deps: AppHostDeps): void {
  const root = deps.appsDir ?? APPS_DIR;

  async function serve(req: Request, id: string, kind: "ui" | "ui-mobile", rest: string): Promise<Reply> {
    const app = deps.apps().find((candidate) => candidate.manifest.id === id);
    if (!app) throw new HttpError(404, `no app ${id}`, "not_found");
    const label = appLabel(id);
    const host = hostOf(req);
    // Only on the app's own host: on any other origin its pages could read another app's storage.
    if (host.name !== `${label}.localhost` || host.port !== String(service.port))
      throw new HttpError(404, `${id} is served only on ${label}.localhost`, "wrong_host");
    const folder = path.join(root, label, kind);
    const file = path.resolve(folder, rest);
    if (!file.startsWith(folder + path.sep)) throw new HttpError(404, "outside the app", "not_found");
    let bytes: Buffer;
    try {
      bytes = await fs.readFile(file);
    } catch {
      throw new HttpError(404, `${kind}/${rest} not found`, "not_found");
    }
    return { status: 200, bytes, contentType: MIME[path.extname(file)] ?? "application/octet-stream" };
  }

  service
    .route("GET", "/ext/:id/ui/*", (req, p) => serve(req, p.id, "ui", p.rest))
    .route("GET", "/ext/:id/ui-mobile/*", (req, p) => serve(req, p.id, "ui-mobile", p.rest));
}
