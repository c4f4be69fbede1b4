import { randomUUID } from "node:crypto";
import type { ServerResponse } from "node:http";
import { SseChannel } from "../sse.js";
import { HttpError, type Reply, type Service } from "../service.js";

// The engine's event streams: "/agent/events" (global) and "/agent/sessions/:id/events". Each
// connection starts with a baseline ping naming the engine's boot and the stream's position;
// business frames carry `seq` (also as the SSE id) and `boot`; pings with "server.heartbeat" keep
// the connection alive. Tests script everything else through "/__standin/engine-events":
//
//   GET  /__standin/engine-events            state: boot, streams and their positions, connections
//   POST /__standin/engine-events/config     {heartbeatMs?, silent?, ticket?: "optional"|"required"}
//   POST /__standin/engine-events            {stream?: "global" | session id, actions: [...]}
//
// Actions, applied in order to the named stream: {do:"event", type?, fields?, seq?, noSeq?},
// {do:"gap", count?} (skip positions without sending), {do:"heartbeat", seq?}, {do:"baseline"},
// {do:"reset"} ("stream.reset"), {do:"malformed", text?}, {do:"raw", text}, {do:"drop"} (end the
// stream's connections), {do:"restart", boot?} (a new engine run: new boot, every position back to 0,
// every connection ended; a running turn ends as interrupted, see engineScripts.ts).
//
// The engine's own events (turns, queues, the session list) go through `publish`: one frame on the
// global stream and one on the session's, each with its own `seq`.
//
// Tickets: the daemon mints them and this process cannot check them, so any non-empty `ticket` is
// accepted; an empty one is refused, and with ticket mode "required" so is a connection without one.

type Json = Record<string, unknown>;
type TicketMode = "optional" | "required";

const CONNECTION_LOG_LIMIT = 200;

export interface EngineEventsConnection {
  stream: string;
  ticket: string | null;
  query: string;
  at: number;
}

/** One stream's connections and position. */
class EngineEventStream extends SseChannel {
  seq = 0;
  private readonly connections = new Set<ServerResponse>();

  constructor(
    readonly key: string,
    private readonly onConnect: (stream: EngineEventStream) => string,
  ) {
    super();
  }

  override open(res: ServerResponse, headers: Record<string, string>): void {
    res.writeHead(200, {
      ...headers,
      "content-type": "text/event-stream; charset=utf-8",
      "cache-control": "no-cache",
      connection: "keep-alive",
    });
    res.write(": connected\n\n" + this.onConnect(this));
    this.connections.add(res);
    res.on("close", () => this.connections.delete(res));
  }

  write(text: string): number {
    for (const client of this.connections) client.write(text);
    return this.connections.size;
  }

  override send(data: unknown, event?: string): number {
    return this.write(frame(data, { event }));
  }

  override drop(): void {
    for (const client of this.connections) client.destroy();
    this.connections.clear();
  }

  override get size(): number {
    return this.connections.size;
  }
}

function frame(data: unknown, options: { event?: string; id?: number } = {}): string {
  const lines = JSON.stringify(data)
    .split("\n")
    .map((line) => `data: ${line}`)
    .join("\n");
  return `${options.event ? `event: ${options.event}\n` : ""}${options.id !== undefined ? `id: ${options.id}\n` : ""}${lines}\n\n`;
}

function isObject(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function position(value: unknown, what: string): number {
  if (!Number.isSafeInteger(value) || (value as number) < 0)
    throw new HttpError(400, `${what} must be a non-negative integer`, "invalid_action");
  return value as number;
}

export function registerEngineEvents(service: Service, env: NodeJS.ProcessEnv = process.env) {
  const initialHeartbeat = Number(env.VASK_STANDIN_ENGINE_HEARTBEAT_MS);
  const config = {
    heartbeatMs: Number.isInteger(initialHeartbeat) && initialHeartbeat > 0 ? initialHeartbeat : 15_000,
    silent: false,
    ticket: "optional" as TicketMode,
  };
  let boot: string = randomUUID();
  const streams = new Map<string, EngineEventStream>();
  const connections: EngineEventsConnection[] = [];
  let heartbeat: NodeJS.Timeout | undefined;
  const restartListeners = new Set<() => void>();

  const baseline = (s: EngineEventStream) => frame({ baseline: true, boot, seq: s.seq }, { event: "ping" });
  const heartbeatFrame = (s: EngineEventStream, seq = s.seq) =>
    frame({ type: "server.heartbeat", boot, seq }, { event: "ping" });

  const streamFor = (key: string) => {
    let stream = streams.get(key);
    if (!stream) {
      stream = new EngineEventStream(key, baseline);
      streams.set(key, stream);
    }
    return stream;
  };

  const restartHeartbeat = () => {
    if (heartbeat) clearInterval(heartbeat);
    heartbeat = setInterval(() => {
      if (config.silent) return;
      for (const stream of streams.values()) if (stream.size > 0) stream.write(heartbeatFrame(stream));
    }, config.heartbeatMs);
    heartbeat.unref();
  };
  restartHeartbeat();

  const connect = (key: string, query: URLSearchParams): Reply => {
    const ticket = query.get("ticket");
    if (ticket === "" || (ticket === null && config.ticket === "required"))
      throw new HttpError(401, "a valid SSE ticket is required", "sse_ticket_invalid");
    connections.push({ stream: key, ticket, query: query.toString(), at: Date.now() });
    if (connections.length > CONNECTION_LOG_LIMIT) connections.splice(0, connections.length - CONNECTION_LOG_LIMIT);
    return { stream: streamFor(key) };
  };

  const apply = (stream: EngineEventStream, action: Json): void => {
    switch (action.do) {
      case "event": {
        const type = action.type === undefined ? "demo.event" : action.type;
        const fields = isObject(action.fields) ? action.fields : {};
        if (action.noSeq) {
          stream.write(frame({ ...fields, type, boot }));
          return;
        }
        stream.seq = action.seq === undefined ? stream.seq + 1 : position(action.seq, "seq");
        stream.write(frame({ ...fields, type, seq: stream.seq, boot }, { id: stream.seq }));
        return;
      }
      case "gap":
        stream.seq += action.count === undefined ? 1 : position(action.count, "count");
        return;
      case "heartbeat":
        stream.write(heartbeatFrame(stream, action.seq === undefined ? stream.seq : position(action.seq, "seq")));
        return;
      case "baseline":
        stream.write(baseline(stream));
        return;
      case "reset":
        stream.write(frame({ type: "stream.reset", boot }));
        return;
      case "malformed":
        stream.write(`data: ${typeof action.text === "string" ? action.text : "{not json"}\n\n`);
        return;
      case "raw":
        if (typeof action.text !== "string") throw new HttpError(400, "raw needs a text", "invalid_action");
        stream.write(action.text);
        return;
      case "drop":
        stream.drop();
        return;
      case "restart":
        boot = typeof action.boot === "string" && action.boot ? action.boot : randomUUID();
        for (const s of streams.values()) {
          s.seq = 0;
          s.drop();
        }
        for (const listener of restartListeners) listener();
        return;
      default:
        throw new HttpError(400, `unknown action ${JSON.stringify(action.do)}`, "invalid_action");
    }
  };

  const state = () => ({
    boot,
    ...config,
    streams: [...streams.values()].map((s) => ({ stream: s.key, seq: s.seq, clients: s.size })),
    connections,
  });

  const control =
    (handler: (body: Json) => void) =>
    (body: unknown): Reply => {
      try {
        handler(isObject(body) ? body : {});
        return { status: 200, json: { ok: true, ...state() } };
      } catch (error) {
        if (!(error instanceof HttpError)) throw error;
        return { status: error.status, json: { ok: false, error: error.code, message: error.message } };
      }
    };

  service
    .route("GET", "/agent/events", (req) => connect("global", req.query))
    .route("GET", "/agent/sessions/:id/events", (req, params) => connect(params.id, req.query))
    .controlRoute("GET", "/__standin/engine-events", () => ({ status: 200, json: state() }))
    .controlRoute(
      "POST",
      "/__standin/engine-events/config",
      control((body) => {
        if (body.heartbeatMs !== undefined) {
          if (!Number.isInteger(body.heartbeatMs) || (body.heartbeatMs as number) < 1)
            throw new HttpError(400, "heartbeatMs must be a positive integer", "invalid_config");
          config.heartbeatMs = body.heartbeatMs as number;
          restartHeartbeat();
        }
        if (body.silent !== undefined) config.silent = body.silent === true;
        if (body.ticket !== undefined) {
          if (body.ticket !== "optional" && body.ticket !== "required")
            throw new HttpError(400, 'ticket must be "optional" or "required"', "invalid_config");
          config.ticket = body.ticket;
        }
      }),
    )
    .controlRoute(
      "POST",
      "/__standin/engine-events",
      control((body) => {
        const stream = streamFor(typeof body.stream === "string" && body.stream ? body.stream : "global");
        const actions = Array.isArray(body.actions) ? body.actions : [body];
        for (const action of actions) apply(stream, isObject(action) ? action : {});
      }),
    );

  return {
    streams,
    connections,
    get boot() {
      return boot;
    },
    /** Sends one business event on each named stream ("global" or a session id), numbered per stream. */
    publish(keys: readonly string[], event: Json): void {
      for (const key of keys) {
        const stream = streamFor(key);
        stream.seq += 1;
        stream.write(frame({ ...event, seq: stream.seq, boot }, { id: stream.seq }));
      }
    },
    /** Called after each restart, once the new boot is in place and the connections are gone. */
    onRestart(listener: () => void): () => void {
      restartListeners.add(listener);
      return () => restartListeners.delete(listener);
    },
    close() {
      if (heartbeat) clearInterval(heartbeat);
      for (const s of streams.values()) s.drop();
    },
  };
}
