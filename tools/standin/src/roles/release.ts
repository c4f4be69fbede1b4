// The desktop's release endpoint: answers what a test last wrote into its folder, with faults a
// real download meets. Works on raw sockets, since a short body or a missing length cannot be said
// through the routed services.
//
// Folder layout (VASK_RELEASE_DIR):
//   answer.json    {"status": 200, "body": <release document>} or {"status": 204}; any status goes
//   packages/<f>   served at /packages/<f>
//   faults.json    {"truncateAt"?: n (close after n bytes under the full length),
//                   "noContentLength"?: true, "chunkBytes"?: n, "pauseMs"?: n (between chunks),
//                   "status"?: n (for the package), "redirect"?: url (answer 302 to it instead)}
//   requests.jsonl one line per request: {"path", "query"}
import { appendFileSync, existsSync, readFileSync } from "node:fs";
import http, { type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";

export interface ReleaseFaults {
  truncateAt?: number;
  noContentLength?: boolean;
  chunkBytes?: number;
  pauseMs?: number;
  status?: number;
  redirect?: string;
}

function readJson<T>(file: string, fallback: T): T {
  return existsSync(file) ? (JSON.parse(readFileSync(file, "utf8")) as T) : fallback;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function servePackage(res: ServerResponse, bytes: Buffer, faults: ReleaseFaults): Promise<void> {
  if (faults.redirect) return void res.writeHead(302, { location: faults.redirect }).end();
  const status = faults.status ?? 200;
  const headers: Record<string, string | number> = { "content-type": "application/gzip" };
  if (!faults.noContentLength) headers["content-length"] = bytes.length;
  res.writeHead(status, headers);
  const end = faults.truncateAt ?? bytes.length;
  const step = faults.chunkBytes ?? 64 * 1024;
  for (let at = 0; at < end; at += step) {
    if (res.destroyed) return;
    res.write(bytes.subarray(at, Math.min(at + step, end)));
    if (faults.pauseMs) await sleep(faults.pauseMs);
  }
  // A truncated answer ends the connection under its announced length.
  if (faults.truncateAt !== undefined) res.socket?.destroy();
  else res.end();
}

export function createRelease(dir: string): { listen(port: number): Promise<number>; close(): Promise<void> } {
  const server = http.createServer((req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? "/", "http://release.invalid");
    appendFileSync(
      path.join(dir, "requests.jsonl"),
      JSON.stringify({ path: url.pathname, query: Object.fromEntries(url.searchParams) }) + "\n",
    );
    const handle = async () => {
      if (url.pathname.startsWith("/desktop/update/")) {
        const answer = readJson<{ status: number; body?: unknown }>(path.join(dir, "answer.json"), { status: 204 });
        if (answer.body === undefined) return void res.writeHead(answer.status).end();
        const text = typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body);
        res.writeHead(answer.status, { "content-type": "application/json" }).end(text);
        return;
      }
      const name = url.pathname.startsWith("/packages/") ? path.basename(url.pathname) : "";
      const file = path.join(dir, "packages", name);
      if (!name || !existsSync(file)) return void res.writeHead(404).end();
      await servePackage(res, readFileSync(file), readJson<ReleaseFaults>(path.join(dir, "faults.json"), {}));
    };
    handle().catch(() => res.destroy());
  });
  return {
    listen: (port) =>
      new Promise((resolve) => server.listen(port, "127.0.0.1", () => resolve((server.address() as AddressInfo).port))),
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
