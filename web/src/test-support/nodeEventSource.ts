import http from "node:http";
import type { EventSourceLike } from "../events/agentEvents";
import { createSseFrameParser } from "../events/sseParser";

// An EventSource for tests that run in Node (which has none): a real HTTP connection to the
// stand-in, framed by the interface's own SSE parser. Like the platform's, it keeps the last id
// across frames and reports "open", named events and "error"; unlike it, it never reconnects by
// itself (the engine stream closes a failed source and schedules its own reconnect anyway).

type Listener = (event: { data?: unknown; lastEventId?: string }) => void;

export interface NodeEventSource extends EventSourceLike {
  readonly url: string;
  readonly closed: boolean;
}

/** Every source opened through `nodeEventSource`, newest last. */
export const openedSources: NodeEventSource[] = [];

export function nodeEventSource(url: string): NodeEventSource {
  const listeners = new Map<string, Listener[]>();
  const parser = createSseFrameParser(64 * 1024 * 1024, { persistId: true });
  let closed = false;
  const fire = (type: string, event: { data?: unknown; lastEventId?: string } = {}) => {
    if (closed) return;
    for (const listener of listeners.get(type) ?? []) listener(event);
  };
  const fail = () => fire("error");
  const request = http.get(url, { headers: { accept: "text/event-stream" } }, (response) => {
    if (response.statusCode !== 200) {
      response.resume();
      fail();
      return;
    }
    fire("open");
    response.on("data", (chunk: Buffer) => {
      try {
        parser.push(new Uint8Array(chunk), (frame) =>
          fire(frame.event, { data: frame.data, lastEventId: frame.id ?? "" }),
        );
      } catch {
        fail();
      }
    });
    response.on("end", fail);
    response.on("error", fail);
  });
  request.on("error", fail);
  const source: NodeEventSource = {
    url,
    get closed() {
      return closed;
    },
    addEventListener(type, listener) {
      listeners.set(type, [...(listeners.get(type) ?? []), listener]);
    },
    close() {
      if (closed) return;
      closed = true;
      request.destroy();
    },
  };
  openedSources.push(source);
  return source;
}
