import fs from "node:fs";
import path from "node:path";
import type { Json } from "./engineAgentKit.js";
import { notFound } from "./engineAgentKit.js";
import { type HistoryMessage, type Part, type StoredSession, summary } from "./engineHistory.js";
import { changeFrame, deltaFrame, resetFrame } from "./engineView.js";

// The engine's sessions and how every change of one reaches the interface: each event on the global
// stream and on the session's own, and, in the "view" projection, the view frames beside them.
// Sessions live in memory and, with a data folder, one file each (written when a turn ends and
// when a route reshapes a session), so they survive a restart of the stand-in.

export type Projection = "view" | "events";

export interface EngineConfig {
  /** Milliseconds between a turn's events; 0 runs a turn as fast as the event loop allows. */
  paceMs: number;
  projection: Projection;
  /** An abort answers without `stop` and its terminal waits for the control route's release. */
  withholdTerminal: boolean;
  /** false: the reconcile route answers 404, as an engine without it does. */
  reconcile: boolean;
}

export interface EventsApi {
  readonly boot: string;
  publish(keys: readonly string[], event: Json): void;
  onRestart(listener: () => void): () => void;
}

export class EngineSessions {
  readonly sessions = new Map<string, StoredSession>();

  constructor(
    readonly events: EventsApi,
    readonly config: EngineConfig,
    private readonly dir: string | undefined,
    seed: () => StoredSession[],
  ) {
    const stored = this.load();
    for (const s of stored ?? seed()) {
      this.sessions.set(s.id, s);
      if (!stored) this.save(s);
    }
  }

  get boot(): string {
    return this.events.boot;
  }

  get(id: string): StoredSession {
    return this.sessions.get(id) ?? notFound("session");
  }

  emit(s: StoredSession, type: string, data: Json): void {
    this.events.publish(["global", s.id], { type, sessionId: s.id, workspace: s.workspace, ts: Date.now(), data });
  }

  /** A change frame for the messages that changed (and those removed); every change raises the revision. */
  change(s: StoredSession, changed: HistoryMessage[], removed: string[] = []): void {
    const frame = changeFrame(s, this.boot, changed, removed);
    if (this.config.projection === "view") this.emit(s, "session.view", frame);
  }

  /** Appends text to a streaming part: a "message.delta" event and its delta frame. */
  delta(s: StoredSession, m: HistoryMessage, part: Part, text: string): void {
    const offset = (part.text ?? "").length;
    part.text = (part.text ?? "") + text;
    m.contentVersion += 1;
    this.emit(s, "message.delta", { messageId: m.id, partId: part.id, partType: part.kind, delta: text });
    if (this.config.projection === "view")
      this.emit(s, "session.view.delta", deltaFrame(s, this.boot, m, part.id, part.kind, offset, text));
  }

  /**
   * Older cursors stop working. With `view` the projection starts a new epoch as well, named by a
   * reset frame, so clients load the view afresh.
   */
  newEpoch(s: StoredSession, view: boolean): void {
    s.historyEpoch += 1;
    if (!view) return;
    s.epoch += 1;
    if (this.config.projection === "view") this.emit(s, "session.view", resetFrame(s, this.boot));
  }

  /** "session.created" or "session.updated" with the session's record. */
  listed(s: StoredSession, type: "session.created" | "session.updated"): void {
    this.emit(s, type, summary(s));
  }

  add(s: StoredSession): StoredSession {
    this.sessions.set(s.id, s);
    this.save(s);
    this.listed(s, "session.created");
    return s;
  }

  remove(s: StoredSession): void {
    this.sessions.delete(s.id);
    if (this.dir) fs.rmSync(this.file(s.id), { force: true });
    this.emit(s, "session.deleted", { id: s.id });
  }

  save(s: StoredSession): void {
    if (!this.dir || !this.sessions.has(s.id)) return;
    fs.mkdirSync(this.dir, { recursive: true });
    const file = this.file(s.id);
    const tmp = `${file}.tmp-${process.pid}`;
    fs.writeFileSync(tmp, JSON.stringify(s));
    fs.renameSync(tmp, file);
  }

  private file(id: string): string {
    return path.join(this.dir as string, `${encodeURIComponent(id)}.json`);
  }

  /** The stored sessions, or nothing when there is no data folder or it was never written. */
  private load(): StoredSession[] | undefined {
    if (!this.dir || !fs.existsSync(this.dir)) return undefined;
    const sessions: StoredSession[] = [];
    for (const name of fs.readdirSync(this.dir)) {
      if (!name.endsWith(".json")) continue;
      try {
        const s = JSON.parse(fs.readFileSync(path.join(this.dir, name), "utf8")) as StoredSession;
        // A turn that was running when the stand-in stopped ended with it.
        if (s.status === "busy") {
          s.status = "idle";
          s.turnStartedAt = null;
          s.lastTerminal = { reason: "error", at: s.updatedAt };
          for (const m of s.messages) delete m.streaming;
        }
        sessions.push(s);
      } catch {
        // a damaged file: that session is gone, the others stay
      }
    }
    return sessions;
  }
}
