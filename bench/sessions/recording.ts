// The bench's data, recorded when the bench runs from the stand-in engine in this process: sessions
// of N generated messages made through its control side, their history as the interface pages it
// (in either projection), and one turn on each as the session's own stream carries it. Everything is
// kept as JSON text: one flat string costs the collector nothing while the figures are measured,
// where parsed pages of 10,000 messages would be traced over and over. Nothing is kept after the run.
import { createEngine } from "../../tools/standin/src/roles/engine";
import type { Step } from "../../tools/standin/src/roles/engineScripts";
import { listen } from "../../tools/standin/src/sseReader";
import { joinPages } from "../../web/src/sessions/loading";

type Json = Record<string, unknown>;
export type Projection = "view" | "events";

export interface Recording {
  sessionId: string;
  size: number;
  /** The history before the turn, every page joined into one (as the store joins a re-paging). */
  whole: string;
  /** The newest page before the turn, as a gap sync reads it. */
  lastPage: string;
  /** The turn's events as the session's stream sent them, each its JSON text. */
  events: string[];
}

const LAST_PAGE = 30;
const OLDER_PAGE = 200;

export async function startRecorder() {
  const engine = createEngine({});
  const base = `http://127.0.0.1:${await engine.service.listen(0)}`;

  const get = async (route: string): Promise<Json> => {
    const answer = await fetch(base + route);
    if (!answer.ok) throw new Error(`GET ${route}: ${answer.status} ${await answer.text()}`);
    return (await answer.json()) as Json;
  };

  async function history(id: string): Promise<{ whole: string; lastPage: string }> {
    const route = `/agent/sessions/${encodeURIComponent(id)}/messages?view=1`;
    const pages = [await get(`${route}&limit=${LAST_PAGE}`)];
    for (let cursor = pages[0].nextCursor; typeof cursor === "string" && cursor;) {
      const older = await get(`${route}&limit=${OLDER_PAGE}&cursor=${encodeURIComponent(cursor)}`);
      if (older.nextCursor === cursor) throw new Error(`session ${id}: the history's cursor did not advance`);
      pages.push(older);
      cursor = older.nextCursor;
    }
    return { whole: JSON.stringify(joinPages(pages)), lastPage: JSON.stringify(pages[0]) };
  }

  return {
    /** A session of `size` messages in `projection`, and the events of one turn playing `steps`. */
    async record(size: number, projection: Projection, steps: Step[]): Promise<Recording> {
      const sessions = engine.sessions;
      sessions.configure({ projection, paceMs: 0 });
      const sessionId = sessions.createSession({ messages: size }).id as string;
      const { whole, lastPage } = await history(sessionId);
      sessions.setNextScript(sessionId, steps);
      const stream = await listen(`${base}/agent/sessions/${encodeURIComponent(sessionId)}/events`);
      const prompt = await fetch(`${base}/agent/sessions/${encodeURIComponent(sessionId)}/prompt`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({ text: "bench" }),
      });
      if (!prompt.ok) throw new Error(`prompt: ${prompt.status} ${await prompt.text()}`);
      const idle = (data: string) => {
        const event = JSON.parse(data) as { type: string; data: { status?: string } };
        return event.type === "session.status" && event.data.status === "idle";
      };
      let read = 0;
      let ended = false;
      await stream.until(() => {
        for (; read < stream.frames.length && !ended; read++) ended = idle(stream.frames[read].data);
        return ended;
      });
      stream.close();
      const events = stream.frames.map((f) => f.data);
      return { sessionId, size, whole, lastPage, events };
    },
    async close() {
      engine.events.close();
      await engine.service.close();
    },
  };
}
