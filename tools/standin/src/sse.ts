import type { ServerResponse } from "node:http";

// One server-sent-event stream with any number of listeners. Frames are JSON in `data:` lines;
// a comment line every `heartbeatMs` keeps proxies and half-open detection honest.
export class SseChannel {
  private readonly clients = new Set<ServerResponse>();
  private timer: NodeJS.Timeout | undefined;

  constructor(private readonly heartbeat?: { everyMs: number; frame: () => unknown }) {}

  open(res: ServerResponse, headers: Record<string, string>): void {
    res.writeHead(200, {
      ...headers,
      "content-type": "text/event-stream; charset=utf-8",
      "cache-control": "no-cache",
      connection: "keep-alive",
    });
    res.write(": connected\n\n");
    this.clients.add(res);
    res.on("close", () => {
      this.clients.delete(res);
      if (this.clients.size === 0) this.stopHeartbeat();
    });
    if (this.heartbeat && !this.timer) {
      const { everyMs, frame } = this.heartbeat;
      this.timer = setInterval(() => this.send(frame()), everyMs);
      this.timer.unref();
    }
  }

  send(data: unknown, event?: string): number {
    const lines = JSON.stringify(data)
      .split("\n")
      .map((line) => `data: ${line}`)
      .join("\n");
    const frame = `${event ? `event: ${event}\n` : ""}${lines}\n\n`;
    for (const client of this.clients) client.write(frame);
    return this.clients.size;
  }

  /** Ends every open stream, as a daemon restart would. */
  drop(): void {
    for (const client of this.clients) client.destroy();
    this.clients.clear();
    this.stopHeartbeat();
  }

  get size(): number {
    return this.clients.size;
  }

  private stopHeartbeat(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = undefined;
  }
}
