import http, { type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { FaultTable, parseFaults } from "./faults.js";
import type { SseChannel } from "./sse.js";

export const APP_ORIGIN = "vask-ui://localhost";
const MAX_BODY_BYTES = 8 * 1024 * 1024;
const LOG_LIMIT = 500;

export interface Request {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingMessage["headers"];
  /** The parsed JSON body; undefined without one. */
  body: unknown;
  raw: string;
  /** The body as received (multipart uploads need the bytes). */
  bytes: Buffer;
}

export type Reply =
  | { status: number; json: unknown; headers?: Record<string, string> }
  | { status: number; text: string; headers?: Record<string, string> }
  | { status: number; bytes: Buffer; contentType: string; headers?: Record<string, string> }
  | { stream: SseChannel };

export type Handler = (req: Request) => Reply | Promise<Reply>;

export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly code = "error",
  ) {
    super(message);
  }
}

export interface LoggedRequest {
  at: number;
  method: string;
  path: string;
  origin: string | null;
  token: string | null;
  body: unknown;
}

interface Route {
  method: string;
  pattern: RegExp;
  keys: string[];
  handler: (req: Request, params: Record<string, string>) => Reply | Promise<Reply>;
}

export interface ServiceOptions {
  /** Shown in log lines: "[standin daemon] …". */
  name: string;
  /** Origins allowed besides the app's own; "*" allows any. */
  allowedOrigins?: string[];
}

/**
 * One stand-in HTTP service: routes, CORS for the app origin, switchable faults, a request log,
 * and a few control routes under "/__standin/" for tests (never reached by the interface).
 */
export class Service {
  readonly faults = new FaultTable();
  readonly log: LoggedRequest[] = [];
  private readonly routes: Route[] = [];
  private readonly origins: Set<string>;
  private readonly streams = new Map<string, SseChannel>();
  private readonly controls = new Map<string, (body: unknown) => Reply | Promise<Reply>>();
  private server: http.Server | undefined;
  private boundPort: number | undefined;

  constructor(readonly options: ServiceOptions) {
    this.origins = new Set([APP_ORIGIN, ...(options.allowedOrigins ?? [])]);
  }

  route(method: string, path: string, handler: Route["handler"]): this {
    const keys: string[] = [];
    const source = path
      .split("/")
      .map((segment) => {
        // A last segment "*" takes the rest of the path, slashes included, as the parameter "rest".
        if (segment === "*") {
          keys.push("rest");
          return "(.+)";
        }
        if (!segment.startsWith(":")) return segment.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
        keys.push(segment.slice(1));
        return "([^/]+)";
      })
      .join("/");
    this.routes.push({ method, pattern: new RegExp(`^${source}$`), keys, handler });
    return this;
  }

  /** A named event stream that the control route can push frames into. */
  stream(path: string, channel: SseChannel): this {
    this.streams.set(path, channel);
    return this.route("GET", path, () => ({ stream: channel }));
  }

  /** A role's own control route under "/__standin/" (scripting its streams, say). */
  controlRoute(method: string, path: string, handler: (body: unknown) => Reply | Promise<Reply>): this {
    this.controls.set(`${method} ${path}`, handler);
    return this;
  }

  allowOrigin(origin: string): void {
    this.origins.add(origin);
  }

  async listen(port: number, host = "127.0.0.1"): Promise<number> {
    const server = http.createServer((req, res) => {
      this.handle(req, res).catch((error) => {
        console.error(`[standin ${this.options.name}] ${req.method} ${req.url} failed:`, error);
        if (!res.headersSent) res.writeHead(500, { "content-type": "application/json" });
        res.end(JSON.stringify({ ok: false, error: "internal" }));
      });
    });
    this.server = server;
    await new Promise<void>((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, host, () => {
        server.off("error", reject);
        resolve();
      });
    });
    this.boundPort = (server.address() as AddressInfo).port;
    return this.boundPort;
  }

  /** The port it listens on, once listening. */
  get port(): number | undefined {
    return this.boundPort;
  }

  async close(): Promise<void> {
    for (const channel of this.streams.values()) channel.drop();
    const server = this.server;
    if (!server) return;
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  }

  private corsHeaders(req: IncomingMessage): Record<string, string> {
    const origin = req.headers.origin;
    if (!origin) return {};
    if (!this.origins.has(origin) && !this.origins.has("*")) return {};
    // Rate-limit answers carry their wait in Retry-After, which a page cannot read unless exposed.
    return { "access-control-allow-origin": origin, "access-control-expose-headers": "Retry-After", vary: "Origin" };
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? "/", "http://standin.invalid");
    const method = (req.method ?? "GET").toUpperCase();
    const cors = this.corsHeaders(req);

    if (method === "OPTIONS") {
      if (!cors["access-control-allow-origin"]) {
        res.writeHead(403).end();
        return;
      }
      res.writeHead(204, {
        ...cors,
        "access-control-allow-methods": "GET, POST, PUT, PATCH, DELETE, OPTIONS",
        "access-control-allow-headers": req.headers["access-control-request-headers"] ?? "content-type",
        "access-control-max-age": "600",
      });
      res.end();
      return;
    }

    const bytes = await readBody(req);
    const raw = bytes.toString("utf8");
    let body: unknown;
    if (raw.length > 0) {
      try {
        body = JSON.parse(raw);
      } catch {
        body = undefined;
      }
    }

    if (url.pathname.startsWith("/__standin/")) {
      const reply = await this.control(method, url.pathname, body);
      if (!("stream" in reply)) send(res, reply, {});
      return;
    }

    const origin = typeof req.headers.origin === "string" ? req.headers.origin : null;
    const token = req.headers["x-vask-local-token"];
    this.log.push({
      at: Date.now(),
      method,
      path: url.pathname,
      origin,
      token: typeof token === "string" ? token : null,
      body,
    });
    if (this.log.length > LOG_LIMIT) this.log.splice(0, this.log.length - LOG_LIMIT);

    const fault = this.faults.take(method, url.pathname, body);
    if (fault?.hang) return; // the client waits until it gives up
    if (fault?.reset) {
      req.socket.destroy();
      return;
    }
    // A fault's headers (Retry-After, say) join whatever is answered, the route's answer included.
    const withFault = (reply: Reply): Reply =>
      fault?.headers && !("stream" in reply) ? { ...reply, headers: { ...reply.headers, ...fault.headers } } : reply;
    // The answer is computed first and held back: a slow answer carries the state of when it was asked.
    const hold = () =>
      fault?.gate !== undefined
        ? this.faults.gate(fault.gate)
        : fault?.delayMs
          ? new Promise((r) => setTimeout(r, fault.delayMs))
          : undefined;
    if (fault?.status !== undefined) {
      await hold();
      send(
        res,
        withFault({ status: fault.status, json: fault.body ?? { ok: false, error: "injected fault" } }) as SentReply,
        cors,
      );
      return;
    }

    const request: Request = {
      method,
      path: url.pathname,
      query: url.searchParams,
      headers: req.headers,
      body,
      raw,
      bytes,
    };
    for (const route of this.routes) {
      if (route.method !== method) continue;
      const m = route.pattern.exec(url.pathname);
      if (!m) continue;
      const params = Object.fromEntries(route.keys.map((k, i) => [k, decodeURIComponent(m[i + 1])]));
      let reply: Reply;
      try {
        reply = await route.handler(request, params);
      } catch (error) {
        if (!(error instanceof HttpError)) throw error;
        reply = { status: error.status, json: { ok: false, error: error.code, message: error.message } };
      }
      await hold();
      reply = withFault(reply);
      if ("stream" in reply) reply.stream.open(res, cors);
      else send(res, reply, cors);
      return;
    }
    await hold();
    send(
      res,
      withFault({
        status: 404,
        json: { ok: false, error: "not_found", message: `${method} ${url.pathname}` },
      }) as SentReply,
      cors,
    );
  }

  private async control(method: string, path: string, body: unknown): Promise<Reply> {
    const key = `${method} ${path}`;
    const own = this.controls.get(key);
    if (own) return own(body);
    switch (key) {
      case "GET /__standin/requests":
        return { status: 200, json: this.log };
      case "DELETE /__standin/requests":
        this.log.length = 0;
        return { status: 200, json: { ok: true } };
      case "GET /__standin/faults":
        return { status: 200, json: this.faults.list() };
      case "PUT /__standin/faults":
      case "POST /__standin/faults":
        try {
          const faults = parseFaults(body);
          if (method === "PUT") this.faults.set(faults);
          else this.faults.add(faults);
          return { status: 200, json: { ok: true } };
        } catch (error) {
          return { status: 400, json: { ok: false, error: String(error) } };
        }
      case "POST /__standin/faults/release": {
        const gate = (body as { gate?: unknown } | undefined)?.gate;
        if (typeof gate !== "string") return { status: 400, json: { ok: false, error: "a release names its gate" } };
        this.faults.release(gate);
        return { status: 200, json: { ok: true } };
      }
      case "DELETE /__standin/faults":
        this.faults.clear();
        return { status: 200, json: { ok: true } };
      case "POST /__standin/emit": {
        const { stream, data, event } = (body ?? {}) as { stream?: string; data?: unknown; event?: string };
        const channel = stream ? this.streams.get(stream) : undefined;
        if (!channel) return { status: 404, json: { ok: false, error: `no stream ${stream}` } };
        return { status: 200, json: { ok: true, delivered: channel.send(data, event) } };
      }
      case "POST /__standin/drop-streams":
        for (const channel of this.streams.values()) channel.drop();
        return { status: 200, json: { ok: true } };
      default:
        return { status: 404, json: { ok: false, error: `no control route ${key}` } };
    }
  }
}

type SentReply = Exclude<Reply, { stream: SseChannel }>;

function send(res: ServerResponse, reply: SentReply, cors: Record<string, string>): void {
  const payload = "json" in reply ? JSON.stringify(reply.json) : "bytes" in reply ? reply.bytes : reply.text;
  const type =
    "json" in reply
      ? "application/json; charset=utf-8"
      : "bytes" in reply
        ? reply.contentType
        : "text/plain; charset=utf-8";
  res.writeHead(reply.status, {
    ...cors,
    "content-type": type,
    "cache-control": "no-store",
    ...reply.headers,
  });
  res.end(payload);
}

async function readBody(req: IncomingMessage): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > MAX_BODY_BYTES) throw new HttpError(413, "body too large");
    chunks.push(chunk as Buffer);
  }
  return Buffer.concat(chunks);
}

/** Comma-separated origins from an environment variable. */
export function originsFrom(value: string | undefined): string[] {
  return (value ?? "")
    .split(",")
    .map((s) => s.trim())
    .filter(Boolean);
}
